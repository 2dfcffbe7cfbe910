#pragma once

#include "ZNFindMatches.h"
#include "ZNThread.h"

// Runs ZNFindMatches off the window's thread; Terminate cancels it. The rows
// are read in the end notification.
class TZNFindMatchesThread : public TZNThread
{
    Q_OBJECT
public:
    TZNFindMatchesThread(TZNLineSnapshot ASnapshot, TZNFindPattern APattern)
        : FSnapshot(std::move(ASnapshot)), FPattern(std::move(APattern))
    {
    }

    const TZNLineSnapshot &Snapshot() const { return FSnapshot; }
    const TZNFindPattern &Pattern() const { return FPattern; }
    qint64 Done() const { return FDone.load(std::memory_order_relaxed); }
    // The matching rows of the snapshot, ascending; valid once the thread has
    // ended without being told to stop.
    const std::vector<int> &Rows() const { return FRows; }

protected:
    void Execute() override
    {
        FRows = ZNFindMatches(FSnapshot, FPattern, &TerminatedFlag(), &FDone, QThread::idealThreadCount());
    }

private:
    TZNLineSnapshot FSnapshot;
    TZNFindPattern FPattern;
    std::atomic<qint64> FDone{0};
    std::vector<int> FRows;
};
