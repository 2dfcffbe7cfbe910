#pragma once

#include "ZNSortKeys.h"
#include "ZNThread.h"

// Finds the sort keys of a column (see ZNSortKeys) off the window's thread;
// Terminate cancels it. The keys are read in the end notification.
class TZNSortKeysThread : public TZNThread
{
    Q_OBJECT
public:
    TZNSortKeysThread(TZNLineSnapshot ASnapshot, TLogColumn AColumn, TZNCodePage ACodePage, TZNCollation ACollation)
        : FSnapshot(std::move(ASnapshot)), FColumn(AColumn), FCodePage(std::move(ACodePage)),
          FCollation(std::move(ACollation))
    {
    }

    TLogColumn Column() const { return FColumn; }
    const TZNLineSnapshot &Snapshot() const { return FSnapshot; }
    qint64 Done() const { return FDone.load(std::memory_order_relaxed); }
    // Valid once the thread has ended without being told to stop.
    const std::vector<TZNSortKey> &Keys() const { return FKeys; }

protected:
    void Execute() override
    {
        FKeys = ZNSortKeys(FSnapshot, FColumn, FCodePage, FCollation, &TerminatedFlag(), &FDone,
                           QThread::idealThreadCount());
    }

private:
    TZNLineSnapshot FSnapshot;
    TLogColumn FColumn;
    TZNCodePage FCodePage;
    TZNCollation FCollation;
    std::atomic<qint64> FDone{0};
    std::vector<TZNSortKey> FKeys;
};
