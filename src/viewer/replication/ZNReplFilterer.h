#pragma once

#include "jobs/ZNFilterJob.h"
#include "jobs/ZNLogFilter.h"
#include "replication/ZNReplSorter.h"
#include "ZNThread.h"

class TZNReplFilterProxy;
class TZNReplTableModel;

// Tests every row of ARows against ACriteria on the texts their cells show,
// on AThreads threads: 1 passes, 2 does not. ADone counts the rows tested.
// Empty when ACancel stopped it.
std::vector<quint8> ZNReplFilterMatches(const TZNReplRows &ARows, const TZNFilterCriteria &ACriteria,
                                        const std::atomic<bool> *ACancel, std::atomic<qint64> *ADone,
                                        int AThreads);

// The distinct non-empty texts the cells of AColumn show among ARows, in
// the order of ACollation, found on AThreads threads. Empty when ACancel
// stopped it.
QStringList ZNReplDistinctValues(const TZNReplRows &ARows, int AColumn, const TZNCollation &ACollation,
                                 const std::atomic<bool> *ACancel, int AThreads);

// ZNReplFilterMatches on a worker.
class TZNReplFilterThread : public TZNThread
{
public:
    TZNReplFilterThread(TZNReplRows ARows, TZNFilterCriteria ACriteria);

    int Count() const { return int(FRows.Events.size()); }
    qint64 Done() const { return FDone.load(std::memory_order_relaxed); }
    const TZNFilterCriteria &Criteria() const { return FCriteria; }
    // Per row, as ZNReplFilterMatches gives them.
    std::vector<quint8> &Marks() { return FMarks; }

protected:
    void Execute() override;

private:
    TZNReplRows FRows;
    TZNFilterCriteria FCriteria;
    std::atomic<qint64> FDone{0};
    std::vector<quint8> FMarks;
};

// New criteria on the replication table (see TZNFilterJob): the rows are
// taken apart and tested on workers, and the results handed to the proxy.
class TZNReplFilterer : public TZNFilterJob
{
    Q_OBJECT
public:
    static constexpr int AtOnceBelow = 50000;

    TZNReplFilterer(TZNReplTableModel &AModel, TZNReplFilterProxy &AProxy, QStatusBar *AStatusBar,
                    QObject *AParent = nullptr);

protected:
    int RowCount() const override;
    void TestAll(const TZNFilterCriteria &ACriteria) override;
    int TestedRows(TZNThread *AThread) const override;
    const TZNFilterCriteria &TestedCriteria(TZNThread *AThread) const override;
    void TakeResults(TZNThread *AThread) override;

private:
    TZNReplTableModel &FModel;
    TZNReplFilterProxy &FProxy;
};
