#include "tables/ZNColumnValues.h"

#include "ZNDistinctValuesThread.h"
#include "ZNRecordStore.h"

#include <QApplication>

TZNColumnValues::~TZNColumnValues() { Cancel(); }

void TZNColumnValues::Collect(const TZNRecordStore &AStore, TLogColumn AColumn, const QRect &ASectionRect)
{
    auto *thread = new TZNDistinctValuesThread(AStore.Snapshot(), AColumn, AStore.CodePage(), AStore.Collation());
    Collect(thread, AColumn, [thread] { return thread->Values(); }, ASectionRect);
}

void TZNColumnValues::Collect(TZNThread *AThread, int AColumn, std::function<QStringList()> AValues,
                            const QRect &ASectionRect)
{
    Cancel();
    FSectionRect = ASectionRect;
    FColumn = AColumn;
    FValues = std::move(AValues);
    AThread->SetFreeOnTerminate(true);
    AThread->SetOnTerminate(this, [this](TZNThread *AEnded) { Ended(AEnded); });
    FThread = AThread;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    AThread->start(QThread::LowPriority);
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
    if (AThread->FailureText().isEmpty())
        emit Ready(FColumn, FValues(), FSectionRect);
}
