#pragma once

#include "jobs/ZNLogFilter.h"
#include "ZNCodePage.h"
#include "ZNLineSnapshot.h"
#include "ZNThread.h"

#include <atomic>
#include <vector>

// Tests every record of ASnapshot against ACriteria on AThreads threads (the
// calling one among them): 1 passes, 2 does not, as TZNRecordStore keeps
// them. ADone, when given, counts the records tested. Empty when ACancel
// stopped it.
std::vector<quint8> ZNFilterMatches(const TZNLineSnapshot &ASnapshot, const TZNFilterCriteria &ACriteria,
                                    const TZNCodePage &ACodePage, const std::atomic<bool> *ACancel = nullptr,
                                    std::atomic<qint64> *ADone = nullptr, int AThreads = 1);

// Runs ZNFilterMatches off the window's thread; Terminate cancels it. The
// results are read in the end notification.
class TZNFilterMatchesThread : public TZNThread
{
    Q_OBJECT
public:
    TZNFilterMatchesThread(TZNLineSnapshot ASnapshot, TZNFilterCriteria ACriteria, TZNCodePage ACodePage)
        : FSnapshot(std::move(ASnapshot)), FCriteria(std::move(ACriteria)), FCodePage(std::move(ACodePage))
    {
    }

    const TZNLineSnapshot &Snapshot() const { return FSnapshot; }
    const TZNFilterCriteria &Criteria() const { return FCriteria; }
    qint64 Done() const { return FDone.load(std::memory_order_relaxed); }
    // Valid once the thread has ended without being told to stop.
    const std::vector<quint8> &Marks() const { return FMarks; }

protected:
    void Execute() override
    {
        FMarks = ZNFilterMatches(FSnapshot, FCriteria, FCodePage, &TerminatedFlag(), &FDone,
                                 QThread::idealThreadCount());
    }

private:
    TZNLineSnapshot FSnapshot;
    TZNFilterCriteria FCriteria;
    TZNCodePage FCodePage;
    std::atomic<qint64> FDone{0};
    std::vector<quint8> FMarks;
};
