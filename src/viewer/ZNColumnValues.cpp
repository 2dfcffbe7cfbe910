#include "ZNColumnValues.h"

#include "ZNDistinctValuesThread.h"
#include "ZNRecordStore.h"

#include <QApplication>

TZNColumnValues::~TZNColumnValues() { Cancel(); }

void TZNColumnValues::Collect(const TZNRecordStore &AStore, TLogColumn AColumn, const QRect &ASectionRect)
{
    Cancel();
    FSectionRect = ASectionRect;
    auto *thread = new TZNDistinctValuesThread(AStore.Snapshot(), AColumn, AStore.CodePage(), AStore.Collation());
    thread->SetFreeOnTerminate(true);
    thread->SetOnTerminate(this, [this](TZNThread *AThread) { Ended(AThread); });
    FThread = thread;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    thread->start(QThread::LowPriority);
}

void TZNColumnValues::Cancel()
{
    if (!FThread)
        return;
    // Its end notification finds it no longer the one awaited.
    FThread->Terminate();
    FThread = nullptr;
    QApplication::restoreOverrideCursor();
}

void TZNColumnValues::Ended(TZNThread *AThread)
{
    if (AThread != FThread || AThread->Terminated())
        return;
    FThread = nullptr;
    QApplication::restoreOverrideCursor();
    auto *thread = static_cast<TZNDistinctValuesThread *>(AThread);
    if (thread->FailureText().isEmpty())
        emit Ready(thread->Column(), thread->Values(), FSectionRect);
}
