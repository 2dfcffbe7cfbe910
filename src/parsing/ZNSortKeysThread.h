#pragma once

#include "ZNMemoryRelease.h"
#include "ZNSortKeys.h"
#include "ZNThread.h"

#include <optional>
#include <utility>

// Finds the sort keys of a column (see ZNSortKeys) off the window's thread,
// and with AOrder the rows in that order too (see ZNSortOrder); Terminate
// cancels it. The results are read in the end notification.
class TZNSortKeysThread : public TZNThread
{
    Q_OBJECT
public:
    TZNSortKeysThread(TZNLineSnapshot ASnapshot, TLogColumn AColumn, TZNCodePage ACodePage, TZNCollation ACollation,
                      std::optional<Qt::SortOrder> AOrder = {})
        : FSnapshot(std::move(ASnapshot)), FColumn(AColumn), FCodePage(std::move(ACodePage)),
          FCollation(std::move(ACollation)), FOrder(AOrder)
    {
    }

    TLogColumn Column() const { return FColumn; }
    const TZNLineSnapshot &Snapshot() const { return FSnapshot; }
    // The share of the work done, 0 .. 1: reading the records, then ranking
    // their distinct texts.
    double Progress() const
    {
        constexpr double readShare = 0.6;
        const qint64 texts = FProgress.Texts.load(std::memory_order_relaxed);
        if (texts == 0)
            return readShare * double(FProgress.Read.load(std::memory_order_relaxed)) / qMax(1, FSnapshot.Count());
        return readShare
               + (1 - readShare) * double(FProgress.Ranked.load(std::memory_order_relaxed)) / double(texts);
    }
    // Valid once the thread has ended without being told to stop.
    const std::vector<TZNSortKey> &Keys() const { return FKeys; }
    const std::vector<int> &Rows() const { return FRows; }
    std::vector<int> TakeRows() { return std::exchange(FRows, {}); }
    // Lets the snapshot and the keys go once they are taken: the window
    // orders its rows after, and on a big log that is a peak of its own.
    void ReleaseInputs()
    {
        FSnapshot = {};
        ZNFreeContainer(FKeys);
    }

protected:
    void Execute() override
    {
        FKeys = ZNSortKeys(FSnapshot, FColumn, FCodePage, FCollation, &TerminatedFlag(), &FProgress,
                           QThread::idealThreadCount());
        if (FOrder && !TerminatedFlag().load())
            FRows = ZNSortOrder(FKeys, *FOrder);
    }

private:
    TZNLineSnapshot FSnapshot;
    TLogColumn FColumn;
    TZNCodePage FCodePage;
    TZNCollation FCollation;
    TZNSortProgress FProgress;
    std::optional<Qt::SortOrder> FOrder;
    std::vector<TZNSortKey> FKeys;
    std::vector<int> FRows;
};
