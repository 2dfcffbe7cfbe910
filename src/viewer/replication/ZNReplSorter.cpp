/*
 * Prepares sorts of the replication table away from the window thread. ZNReplRowsOf takes a
 * snapshot of the model. ZNReplSort splits the rows among threads to pull out each row's cell text
 * or numeric key, then orders the rows by collation rank for text columns, or by a stable sort on
 * the keys for other columns. TReplSortThread runs ZNReplSort with the system collation.
 * TZNReplSorter starts that thread for large tables and cancels it when the model resets; when the
 * thread finishes, the sorter hands keys and order to the proxy before emitting Ready.
 */
#include "replication/ZNReplSorter.h"

#include "replication/ZNReplFilterProxy.h"
#include "replication/ZNReplTableModel.h"
#include "ZNReplColumns.h"
#include "ZNSortKeys.h"
#include "ZNThread.h"

#include <algorithm>
#include <numeric>
#include <thread>


TZNReplRows ZNReplRowsOf(const TZNReplTableModel &AModel)
{
    // Given values are keyed by row number, so only rows that hold values cost a record copy;
    // every other row carries just its event.
    TZNReplRows rows{{}, {}, AModel.Settings()};
    rows.Events.reserve(size_t(AModel.rowCount()));
    for (int row = 0; row < AModel.rowCount(); ++row) {
        rows.Events.push_back(AModel.Event(row));
        if (const TZNReplRecord *given = AModel.GivenValues(row))
            rows.Given.insert(row, *given);
    }
    return rows;
}

TZNReplSortResult ZNReplSort(const TZNReplRows &ARows, int AColumn, Qt::SortOrder AOrder,
                             const TZNCollation &ACollation, const std::atomic<bool> *ACancel,
                             std::atomic<qint64> *ADone, int AThreads)
{
    const int count = int(ARows.Events.size());
    // A text column keeps its strings for ranking, and any other column keeps only a double key,
    // so only one of the two vectors is sized to the rows.
    const bool text = ReplColumnInfo(AColumn).Type == TReplColumnInfo::Text;
    std::vector<QString> texts(size_t(text ? count : 0));
    std::vector<double> keys(size_t(text ? 0 : count));
    const auto takeApart = [&](int AFirst, int AEnd) {
        for (int row = AFirst; row < AEnd; ++row) {
            // The cancel flag is read once every 1024 rows to keep the loop cheap; a stopped share
            // simply returns, and the whole result is dropped below.
            if (ACancel && (row & 1023) == 0 && ACancel->load(std::memory_order_relaxed))
                return;
            // A row with given or edited values uses them; otherwise its event is parsed here, on
            // the worker thread.
            const auto given = ARows.Given.constFind(row);
            const QString value = given != ARows.Given.cend()
                                      ? (*given)[size_t(AColumn)]
                                      : ARows.Events[size_t(row)].Parse(ARows.Settings)[size_t(AColumn)];
            if (text)
                texts[size_t(row)] = value;
            else
                keys[size_t(row)] = ZNReplSortKey(ReplColumnValue(ARows.Settings, AColumn, value));
            // Progress is added in steps of 1024 at the last row of each 1024-row block. Each such
            // row lies in exactly one share, so a block is counted once; a final partial block is
            // not counted.
            if (ADone && (row & 1023) == 1023)
                ADone->fetch_add(1024, std::memory_order_relaxed);
        }
    };
    // Each thread gets at least 4096 rows. With 20000 rows and 8 requested threads, 20000 / 4096 =
    // 4 threads are used; below 8192 rows, all the work runs on the calling thread.
    const int threads = qBound(1, AThreads, qMax(1, count / 4096));
    {
        // The jthreads join when this block closes, so texts and keys are complete after it.
        std::vector<std::jthread> helpers;
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(takeApart, int(qint64(count) * t / threads), int(qint64(count) * (t + 1) / threads));
        takeApart(0, int(qint64(count) / threads));
    }
    // Any share may have stopped early, so a cancel discards everything.
    if (ACancel && ACancel->load())
        return {};
    TZNReplSortResult result;
    if (text) {
        // Each distinct text ranked once; then a counting sort by rank.
        QHash<QString, quint32> ids;
        QStringList distinct;
        std::vector<quint32> idOfRow(static_cast<size_t>(count));
        // Ids are given in order of first appearance: the texts "b", "a", "b" give ids 0, 1, 0 and
        // distinct ["b", "a"].
        for (int row = 0; row < count; ++row) {
            auto slot = ids.constFind(texts[size_t(row)]);
            if (slot == ids.cend()) {
                slot = ids.insert(texts[size_t(row)], quint32(distinct.size()));
                distinct.append(texts[size_t(row)]);
            }
            idOfRow[size_t(row)] = *slot;
        }
        // Collation ranks are found once per distinct text, so the collation work grows with the
        // number of distinct values, not rows.
        const std::vector<quint32> rankOfId = ACollation.Ranks(distinct, AThreads);
        result.Ranks.resize(size_t(count));
        std::vector<TZNSortKey> sortKeys(static_cast<size_t>(count));
        for (size_t row = 0; row < size_t(count); ++row) {
            result.Ranks[row] = rankOfId[idOfRow[row]];
            // Ranks stay zero-based in the result, while the sort key holds rank + 1.
            sortKeys[row].Rank = result.Ranks[row] + 1;
        }
        result.Rows = ZNSortOrder(sortKeys, AOrder);
    } else {
        result.Rows.resize(size_t(count));
        std::iota(result.Rows.begin(), result.Rows.end(), 0);
        // A descending sort compares with > instead of reversing an ascending order, so equal keys
        // keep their row order in both directions.
        std::stable_sort(result.Rows.begin(), result.Rows.end(), [&](int A, int B) {
            return AOrder == Qt::AscendingOrder ? keys[size_t(A)] < keys[size_t(B)] : keys[size_t(A)] > keys[size_t(B)];
        });
        // Only one of Ranks and Keys is filled: Keys for other columns, Ranks for text columns.
        result.Keys = std::move(keys);
    }
    return result;
}

namespace {

class TReplSortThread : public TZNThread
{
public:
    TReplSortThread(TZNReplRows ARows, int AColumn, Qt::SortOrder AOrder)
        : FRows(std::move(ARows)), FColumn(AColumn), FOrder(AOrder)
    {
    }

    int Count() const { return int(FRows.Events.size()); }
    qint64 Done() const { return FDone.load(std::memory_order_relaxed); }
    TZNReplSortResult &Result() { return FResult; }

protected:
    void Execute() override
    {
        // The thread's terminated flag serves as the cancel flag, so terminating the thread stops
        // the takeApart loops.
        FResult = ZNReplSort(FRows, FColumn, FOrder, TZNCollation::System(), &TerminatedFlag(), &FDone,
                             QThread::idealThreadCount());
    }

private:
    TZNReplRows FRows;
    int FColumn;
    Qt::SortOrder FOrder;
    std::atomic<qint64> FDone{0};
    TZNReplSortResult FResult;
};

} // namespace

TZNReplSorter::TZNReplSorter(TZNReplTableModel &AModel, TZNReplFilterProxy &AProxy, QStatusBar *AStatusBar,
                             QObject *AParent)
    : TZNSortJob(AStatusBar, AParent), FModel(AModel), FProxy(AProxy)
{
    // The rows of another log: whatever was being prepared is of no use.
    connect(&FModel, &QAbstractItemModel::modelAboutToBeReset, this, &TZNReplSorter::Cancel);
}

void TZNReplSorter::Request(int AColumn, Qt::SortOrder AOrder)
{
    // Any preparation still running is cancelled first.
    Cancel();
    // A negative column or fewer than AtOnceBelow rows is passed straight to Ready without a
    // worker: 49999 rows go this way, 50000 go to a worker.
    if (AColumn < 0 || FModel.rowCount() < AtOnceBelow) {
        emit Ready(AColumn, AOrder);
        return;
    }
    // Finished reads these back through Column() and Order().
    SetRequested(AColumn, AOrder);
    auto *thread = new TReplSortThread(ZNReplRowsOf(FModel), AColumn, AOrder);
    Run(thread, [thread] { return double(thread->Done()) / qMax(1, thread->Count()); });
}

void TZNReplSorter::Finished(TZNThread *AThread)
{
    auto *thread = static_cast<TReplSortThread *>(AThread);
    // If too many rows have arrived since the snapshot, the sort is prepared again from a fresh
    // snapshot.
    if (ArrivedTooMany(thread->Count(), FModel.rowCount())) {
        Request(Column(), Order());
        return;
    }
    TZNReplSortResult &result = thread->Result();
    // Rows are only ever appended: those of the snapshot keep their numbers.
    FProxy.TakeSortKeys(Column(), std::move(result.Ranks), std::move(result.Keys));
    // Keys are given to the proxy before the order, and Ready follows once both are in place.
    FProxy.SetPreparedOrder(Column(), Order(), std::move(result.Rows));
    emit Ready(Column(), Order());
}
