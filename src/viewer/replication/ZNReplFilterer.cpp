/*
 * Tests replication rows against filter criteria off the window's thread and collects a column's
 * distinct display texts. The rows are split into contiguous ranges across std::jthread helpers
 * plus the calling thread. Each row is taken from the Given map if it is there, or else parsed
 * from its event. TZNReplFilterThread runs the match over the model's rows, and TZNReplFilterer
 * starts it, reports its progress and hands the marks to the proxy. A model reset cancels any run.
 */
#include "replication/ZNReplFilterer.h"

#include "replication/ZNReplFilterProxy.h"
#include "replication/ZNReplTableModel.h"
#include "ZNThread.h"

#include <QSet>

#include <thread>

std::vector<quint8> ZNReplFilterMatches(const TZNReplRows &ARows, const TZNFilterCriteria &ACriteria,
                                        const std::atomic<bool> *ACancel, std::atomic<qint64> *ADone,
                                        int AThreads)
{
    const int count = int(ARows.Events.size());
    std::vector<quint8> marks(static_cast<size_t>(count), 0);
    const auto test = [&](int AFirst, int AEnd) {
        for (int row = AFirst; row < AEnd; ++row) {
            // The cancel flag is read once every 1024 rows, keeping the atomic load off most
            // iterations. A stopped range leaves its remaining marks at 0.
            if (ACancel && (row & 1023) == 0 && ACancel->load(std::memory_order_relaxed))
                return;
            const auto given = ARows.Given.constFind(row);
            const TZNReplRecord record =
                given != ARows.Given.cend() ? *given : ARows.Events[size_t(row)].Parse(ARows.Settings);
            const bool passes = ACriteria.Matches([&](int AColumn) {
                // The whole event, not the one line its cell shows.
                if (AColumn == TZNFilterCriteria::WholeLine || AColumn == replOriginalRecordColumn)
                    return std::make_pair(record[replOriginalRecordColumn], true);
                const QString &text = record[size_t(AColumn)];
                // Criteria see the display text, but presence is judged on the raw value: an empty
                // raw value counts as no value.
                return std::make_pair(TZNReplTableModel::ReplDisplayText(ARows.Settings, AColumn, text),
                                      !text.isEmpty());
            });
            marks[size_t(row)] = passes ? 1 : 2;
            // Progress grows by 1024 each time the row index reaches 1023 modulo 1024, so a
            // partial final block is never counted and Done can stay below the total.
            if (ADone && (row & 1023) == 1023)
                ADone->fetch_add(1024, std::memory_order_relaxed);
        }
    };
    // About one thread per 4096 rows, at most AThreads and at least one: 10000 rows with 8 allowed
    // give 2 threads, split at row 5000.
    const int threads = qBound(1, AThreads, qMax(1, count / 4096));
    {
        // Leaving this block joins every jthread, so the marks are complete before they are read.
        std::vector<std::jthread> helpers;
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(test, int(qint64(count) * t / threads), int(qint64(count) * (t + 1) / threads));
        test(0, int(qint64(count) / threads));
    }
    // A cancelled run returns an empty vector rather than partial marks.
    if (ACancel && ACancel->load())
        return {};
    return marks;
}

QStringList ZNReplDistinctValues(const TZNReplRows &ARows, int AColumn, const TZNCollation &ACollation,
                                 const std::atomic<bool> *ACancel, int AThreads)
{
    const int count = int(ARows.Events.size());
    const int threads = qBound(1, AThreads, qMax(1, count / 4096));
    std::vector<QSet<QString>> parts(static_cast<size_t>(threads));
    const auto collect = [&](int APart) {
        for (int row = int(qint64(count) * APart / threads); row < int(qint64(count) * (APart + 1) / threads); ++row) {
            if (ACancel && (row & 1023) == 0 && ACancel->load(std::memory_order_relaxed))
                return;
            const auto given = ARows.Given.constFind(row);
            const QString text = given != ARows.Given.cend()
                                     ? (*given)[size_t(AColumn)]
                                     : ARows.Events[size_t(row)].Parse(ARows.Settings)[size_t(AColumn)];
            // Empty raw values are left out. Each thread fills its own set, so no locking is
            // needed until the sets are merged after the join.
            if (!text.isEmpty())
                parts[size_t(APart)].insert(TZNReplTableModel::ReplDisplayText(ARows.Settings, AColumn, text));
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(collect, t);
        collect(0);
    }
    if (ACancel && ACancel->load())
        return {};
    for (size_t t = 1; t < parts.size(); ++t)
        parts[0].unite(parts[t]);
    QStringList values(parts[0].cbegin(), parts[0].cend());
    // The merged values come back ordered by the given collation.
    ACollation.Sort(values);
    return values;
}

TZNReplFilterThread::TZNReplFilterThread(TZNReplRows ARows, TZNFilterCriteria ACriteria)
    : FRows(std::move(ARows)), FCriteria(std::move(ACriteria))
{
}

void TZNReplFilterThread::Execute()
{
    FMarks = ZNReplFilterMatches(FRows, FCriteria, &TerminatedFlag(), &FDone, QThread::idealThreadCount());
}

TZNReplFilterer::TZNReplFilterer(TZNReplTableModel &AModel, TZNReplFilterProxy &AProxy, QStatusBar *AStatusBar,
                                 QObject *AParent)
    : TZNFilterJob(AProxy, AtOnceBelow, AStatusBar, AParent), FModel(AModel), FProxy(AProxy)
{
    // The rows of another log: whatever was being tested is of no use.
    connect(&FModel, &QAbstractItemModel::modelAboutToBeReset, this, &TZNReplFilterer::Cancel);
}

int TZNReplFilterer::RowCount() const
{
    return FModel.rowCount();
}

void TZNReplFilterer::TestAll(const TZNFilterCriteria &ACriteria)
{
    auto *thread = new TZNReplFilterThread(ZNReplRowsOf(FModel), ACriteria);
    // Progress is rows done over the rows taken, with at least 1 as the divisor for an empty
    // table.
    Run(thread, [thread] { return double(thread->Done()) / qMax(1, thread->Count()); });
}

int TZNReplFilterer::TestedRows(TZNThread *AThread) const
{
    return static_cast<TZNReplFilterThread *>(AThread)->Count();
}

const TZNFilterCriteria &TZNReplFilterer::TestedCriteria(TZNThread *AThread) const
{
    return static_cast<TZNReplFilterThread *>(AThread)->Criteria();
}

void TZNReplFilterer::TakeResults(TZNThread *AThread)
{
    // Rows are only ever appended: those tested keep their numbers.
    FProxy.TakeFilterMarks(std::move(static_cast<TZNReplFilterThread *>(AThread)->Marks()));
}
