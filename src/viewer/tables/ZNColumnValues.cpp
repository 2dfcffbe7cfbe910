/*
 * Collects a column's distinct values for a filter drop-down. For the plain table it first takes a
 * snapshot of the record store, then hands a worker thread to the generic Collect, which starts it
 * at low priority and emits Ready when it ends. Only the latest request counts: each Collect
 * cancels the one before, and Ended ignores a thread that is not the awaited one or was
 * terminated. Each setting of the busy cursor is undone on the snapshot's arrival, on cancel, or
 * when the awaited thread ends.
 */
#include "tables/ZNColumnValues.h"

#include "jobs/ZNSnapshotTaker.h"
#include "ZNDistinctValuesThread.h"
#include "ZNRecordStore.h"

#include <QApplication>

TZNColumnValues::TZNColumnValues(QObject *AParent) : QObject(AParent), FTaker(new TZNSnapshotTaker(this)) {}

TZNColumnValues::~TZNColumnValues() { Cancel(); }

bool TZNColumnValues::IsCollecting() const { return !FThread.isNull() || FTaker->IsTaking(); }

void TZNColumnValues::Collect(const TZNRecordStore &AStore, TLogColumn AColumn, const QRect &ASectionRect)
{
    Cancel();
    // The wait cursor from the click on, through the taking of the snapshot.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The store is captured by reference and read in the callback, so it must outlive the taking
    // of the snapshot.
    FTaker->Take(AStore, [this, &AStore, AColumn, ASectionRect](TZNLineSnapshot ASnapshot) {
        QApplication::restoreOverrideCursor();
        auto *thread =
            new TZNDistinctValuesThread(std::move(ASnapshot), AColumn, AStore.CodePage(), AStore.Collation());
        Collect(thread, AColumn, [thread] { return thread->Values(); }, ASectionRect);
    });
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
    if (FTaker->IsTaking()) {
        FTaker->Cancel();
        QApplication::restoreOverrideCursor();
    }
    if (!FThread)
        return;
    // Its end notification finds it no longer the one awaited.
    FThread->Terminate();
    FThread = nullptr;
    QApplication::restoreOverrideCursor();
}

void TZNColumnValues::Ended(TZNThread *AThread)
{
    // A late notification from a cancelled thread returns here: FThread is already null or another
    // thread, and Cancel has already restored the cursor.
    if (AThread != FThread || AThread->Terminated())
        return;
    FThread = nullptr;
    QApplication::restoreOverrideCursor();
    // A failed collection ends without Ready, so no drop-down opens.
    if (AThread->FailureText().isEmpty())
        emit Ready(FColumn, FValues(), FSectionRect);
}
