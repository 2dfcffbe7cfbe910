/*
 * Runs one job's work at a time: a worker thread, or a snapshot taken in shares that then starts
 * one. Each new Run or RunOnSnapshot first cancels the previous one. While the work is under way,
 * a 200 ms timer calls the progress callback and shows the result in the status bar. When a thread
 * ends, Finished is called only if it is still the awaited thread, was not terminated and reported
 * no failure.
 */
#include "jobs/ZNWorkerJob.h"

#include "jobs/ZNSnapshotTaker.h"
#include "ZNThread.h"

#include <QStatusBar>
#include <QTimer>

using namespace Qt::StringLiterals;

TZNWorkerJob::TZNWorkerJob(QStatusBar *AStatusBar, QString ACaption, QObject *AParent)
    : QObject(AParent), FStatusBar(AStatusBar), FCaption(std::move(ACaption)), FProgressTimer(new QTimer(this)),
      FTaker(new TZNSnapshotTaker(this))
{
    FProgressTimer->setInterval(200);
    connect(FProgressTimer, &QTimer::timeout, this, &TZNWorkerJob::ShowProgress);
}

bool TZNWorkerJob::IsRunning() const { return !FThread.isNull() || FTaker->IsTaking(); }

TZNWorkerJob::~TZNWorkerJob() { Cancel(); }

void TZNWorkerJob::Run(TZNThread *AThread, std::function<double()> AProgress)
{
    Cancel();
    AThread->SetFreeOnTerminate(true);
    AThread->SetOnTerminate(this, [this](TZNThread *AEnded) { Ended(AEnded); });
    FThread = AThread;
    FProgress = std::move(AProgress);
    // Shows the first figure at once instead of waiting for the timer's first tick.
    ShowProgress();
    FProgressTimer->start();
    AThread->start(QThread::LowPriority);
}

void TZNWorkerJob::RunOnSnapshot(const TZNRecordStore &AStore, std::function<void(TZNLineSnapshot)> AStart)
{
    Cancel();
    FTaker->Take(AStore, std::move(AStart));
    ShowProgress();
}

void TZNWorkerJob::Cancel()
{
    // While a snapshot is still being taken, no thread has started yet, so Stopped only has to
    // drop the taking.
    if (FTaker->IsTaking()) {
        Stopped();
        return;
    }
    if (!FThread)
        return;
    // Its end notification finds it no longer the one awaited.
    FThread->Terminate();
    Stopped();
}

void TZNWorkerJob::Stopped()
{
    FThread = nullptr;
    FProgress = {};
    FProgressTimer->stop();
    FTaker->Cancel();
    if (FStatusBar)
        FStatusBar->clearMessage();
}

void TZNWorkerJob::ShowProgress()
{
    if (!IsRunning() || !FStatusBar)
        return;
    // Clamped to 0 .. 1, then truncated: a progress of 0.537 shows as 53%. With no callback, as
    // while the snapshot is being taken, it shows 0%.
    const int percent = int(qBound(0.0, FProgress ? FProgress() : 0.0, 1.0) * 100);
    FStatusBar->showMessage(u"%1: %2%"_s.arg(FCaption).arg(percent));
}

void TZNWorkerJob::Ended(TZNThread *AThread)
{
    // A thread that was cancelled or replaced still ends later; its results are ignored here.
    if (AThread != FThread || AThread->Terminated())
        return;
    Stopped();
    if (AThread->FailureText().isEmpty())
        Finished(AThread);
}
