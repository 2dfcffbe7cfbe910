#pragma once

#include "ZNLineSnapshot.h"
#include "ZNThread.h"
#include "ZNTimeline.h"

#include <algorithm>

// Finds a snapshot's rows by their time off the window's thread: the rows
// of a span of time, latest first, or every row with a readable time,
// nearest to a moment first. Rows of equal rank keep their order. Terminate
// cancels it; the rows are read in the end notification.
class TZNMomentRowsThread : public TZNThread
{
    Q_OBJECT
public:
    // The rows whose moment lies in [AFrom, ATo).
    static TZNMomentRowsThread *InSpan(TZNLineSnapshot ASnapshot, qint64 AFrom, qint64 ATo)
    {
        return new TZNMomentRowsThread(std::move(ASnapshot), AFrom, ATo, false);
    }
    static TZNMomentRowsThread *Nearest(TZNLineSnapshot ASnapshot, qint64 AMoment)
    {
        return new TZNMomentRowsThread(std::move(ASnapshot), AMoment, AMoment, true);
    }

    const TZNLineSnapshot &Snapshot() const { return FSnapshot; }
    // Rows of the snapshot, best first.
    const std::vector<int> &Rows() const { return FRows; }

protected:
    void Execute() override
    {
        std::vector<std::pair<qint64, int>> ranked;
        const bool completed = FSnapshot.ForEachLine(
            0, FSnapshot.Count(),
            [&](int ARow, QByteArrayView ALine) {
                const std::optional<qint64> moment = TZNTimeline::MomentOfLine(FSnapshot.Parser(), ALine);
                if (!moment)
                    return;
                if (FNearest)
                    ranked.emplace_back(qAbs(*moment - FFrom), ARow);
                else if (*moment >= FFrom && *moment < FTo)
                    ranked.emplace_back(-*moment, ARow);
            },
            &TerminatedFlag());
        if (!completed)
            return;
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto &A, const auto &B) { return A.first < B.first; });
        FRows.reserve(ranked.size());
        for (const auto &[rank, row] : ranked)
            FRows.push_back(row);
    }

private:
    TZNMomentRowsThread(TZNLineSnapshot ASnapshot, qint64 AFrom, qint64 ATo, bool ANearest)
        : FSnapshot(std::move(ASnapshot)), FFrom(AFrom), FTo(ATo), FNearest(ANearest)
    {
    }

    TZNLineSnapshot FSnapshot;
    qint64 FFrom;
    qint64 FTo;
    bool FNearest;
    std::vector<int> FRows;
};
