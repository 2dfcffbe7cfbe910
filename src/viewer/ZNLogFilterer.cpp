#include "ZNLogFilterer.h"

#include "ZNFilterMatches.h"
#include "ZNLogFilterProxy.h"
#include "ZNLogTableModel.h"

#include <QStatusBar>
#include <QTimer>

using namespace Qt::StringLiterals;

TZNLogFilterer::TZNLogFilterer(TZNLogTableModel &AModel, TZNLogFilterProxy &AProxy, QStatusBar *AStatusBar,
                               QObject *AParent)
    : QObject(AParent), FModel(AModel), FProxy(AProxy), FStatusBar(AStatusBar), FProgressTimer(new QTimer(this))
{
    FProgressTimer->setInterval(200);
    connect(FProgressTimer, &QTimer::timeout, this, &TZNLogFilterer::ShowProgress);
}

TZNLogFilterer::~TZNLogFilterer() { Cancel(); }

void TZNLogFilterer::Request(const TZNFilterCriteria &ACriteria)
{
    Cancel();
    if (!ACriteria.IsActive() || ACriteria.IsEmpty() || FModel.Store().Count() < AtOnceBelow) {
        FProxy.SetCriteria(ACriteria);
        return;
    }
    const TZNRecordStore &store = FModel.Store();
    auto *thread = new TZNFilterMatchesThread(store.Snapshot(), ACriteria, store.CodePage());
    thread->SetFreeOnTerminate(true);
    thread->SetOnTerminate(this, [this](TZNThread *AThread) { Ended(AThread); });
    FThread = thread;
    ShowProgress();
    FProgressTimer->start();
    thread->start(QThread::LowPriority);
}

void TZNLogFilterer::Cancel()
{
    if (!FThread)
        return;
    // Its end notification finds it no longer the one awaited.
    FThread->Terminate();
    FThread = nullptr;
    FProgressTimer->stop();
    if (FStatusBar)
        FStatusBar->clearMessage();
}

void TZNLogFilterer::ShowProgress()
{
    if (!FThread || !FStatusBar)
        return;
    const int count = FThread->Snapshot().Count();
    const qint64 percent = count > 0 ? FThread->Done() * 100 / count : 100;
    FStatusBar->showMessage(u"Фильтрация: %1%"_s.arg(qMin<qint64>(percent, 100)));
}

void TZNLogFilterer::Ended(TZNThread *AThread)
{
    if (AThread != FThread || AThread->Terminated())
        return;
    FThread = nullptr;
    FProgressTimer->stop();
    if (FStatusBar)
        FStatusBar->clearMessage();
    auto *thread = static_cast<TZNFilterMatchesThread *>(AThread);
    if (!thread->FailureText().isEmpty())
        return;
    FModel.ApplyFilterMarks(thread->Snapshot(), thread->Marks());
    FProxy.SetCriteria(thread->Criteria(), true);
}
