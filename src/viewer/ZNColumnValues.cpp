/*
 * Gathers the distinct values of one column on a worker thread and reports them through Ready.
 * Each Collect overload builds a thread over its data, either a record store snapshot or the
 * replication rows, plus a closure that reads the thread's result, and passes both to Start. Start
 * cancels any earlier request, keeps the column and rectangle, shows a busy cursor and starts the
 * thread at low priority. Ended acts only for the thread still awaited. Each busy cursor set in
 * Start is restored once, by Cancel or by Ended.
 */
#include "ZNColumnValues.h"

#include "ZNDistinctValuesThread.h"
#include "ZNRecordStore.h"
#include "ZNReplFilterer.h"
#include "ZNReplTableModel.h"

#include <QApplication>

namespace {

// Runs the replication table's distinct-value pass over rows it owns, using the system collation
// and the thread's terminate flag.
class TReplValuesThread : public TZNThread
{
public:
    TReplValuesThread(TZNReplRows ARows, int AColumn) : FRows(std::move(ARows)), FColumn(AColumn) {}
    const QStringList &Values() const { return FValues; }

protected:
    void Execute() override
    {
        FValues = ZNReplDistinctValues(FRows, FColumn, TZNCollation::System(), &TerminatedFlag(),
                                       QThread::idealThreadCount());
    }

private:
    TZNReplRows FRows;
    int FColumn;
    QStringList FValues;
};

} // namespace

TZNColumnValues::~TZNColumnValues() { Cancel(); }

void TZNColumnValues::Collect(const TZNRecordStore &AStore, TLogColumn AColumn, const QRect &ASectionRect)
{
    auto *thread = new TZNDistinctValuesThread(AStore.Snapshot(), AColumn, AStore.CodePage(), AStore.Collation());
    Start(thread, AColumn, [thread] { return thread->Values(); }, ASectionRect);
}

void TZNColumnValues::Collect(const TZNReplTableModel &AModel, int AColumn, const QRect &ASectionRect)
{
    auto *thread = new TReplValuesThread(ZNReplRowsOf(AModel), AColumn);
    Start(thread, AColumn, [thread] { return thread->Values(); }, ASectionRect);
}

void TZNColumnValues::Start(TZNThread *AThread, int AColumn, std::function<QStringList()> AValues,
                            const QRect &ASectionRect)
{
    Cancel();
    FSectionRect = ASectionRect;
    FColumn = AColumn;
    FValues = std::move(AValues);
    // The thread deletes itself once it ends; FThread is a QPointer, so it reads null after that.
    AThread->SetFreeOnTerminate(true);
    // Each ending thread is reported to Ended, which ignores any thread other than the one in
    // FThread.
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
    // A cancelled or superseded thread emits nothing; Cancel has already restored the cursor.
    if (AThread != FThread || AThread->Terminated())
        return;
    FThread = nullptr;
    QApplication::restoreOverrideCursor();
    // A run that failed restores the cursor but emits no Ready.
    if (AThread->FailureText().isEmpty())
        emit Ready(FColumn, FValues(), FSectionRect);
}
