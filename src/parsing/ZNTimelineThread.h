#pragma once

#include "ZNLineSnapshot.h"
#include "ZNThread.h"
#include "ZNTimeline.h"

#include <QThread>

#include <exception>
#include <thread>
#include <vector>

// Counts the records of a snapshot per bucket of time off the window's
// thread (see TZNTimeline), its shares on as many threads as the machine
// has, merged at the end; Terminate cancels it. The counts are read in the
// end notification.
class TZNTimelineThread : public TZNThread
{
    Q_OBJECT
public:
    TZNTimelineThread(TZNLineSnapshot ASnapshot, int AWidth)
        : FSnapshot(std::move(ASnapshot)), FWidth(AWidth), FTimeline(AWidth)
    {
    }

    const TZNLineSnapshot &Snapshot() const { return FSnapshot; }
    // Valid once the thread has ended without being told to stop.
    const TZNTimeline &Timeline() const { return FTimeline; }

protected:
    void Execute() override
    {
        const int count = FSnapshot.Count();
        const int threads = qBound(1, QThread::idealThreadCount(), qMax(1, count / 4096));
        const std::vector<TZNTimeline>::size_type shares = size_t(threads);
        std::vector<TZNTimeline> parts(shares, TZNTimeline{FWidth});
        const auto countPart = [&](int APart) {
            TZNTimeline &timeline = parts[size_t(APart)];
            FSnapshot.ForEachLine(
                int(qint64(count) * APart / threads), int(qint64(count) * (APart + 1) / threads),
                [&](int, QByteArrayView ALine) {
                    QByteArrayView exception;
                    if (const std::optional<qint64> moment = TZNTimeline::MomentOfLine(FSnapshot.Parser(), ALine, &exception))
                        timeline.AddRecord(*moment, exception);
                    else
                        timeline.AddUnreadable();
                },
                &TerminatedFlag());
        };
        // A failure on a helper (out of memory) is this thread's, not the program's end.
        std::vector<std::exception_ptr> failures(shares);
        {
            std::vector<std::jthread> helpers;
            for (int part = 1; part < threads; ++part)
                helpers.emplace_back([&, part] {
                    try {
                        countPart(part);
                    } catch (...) {
                        failures[size_t(part)] = std::current_exception();
                    }
                });
            countPart(0);
        }
        for (const std::exception_ptr &failure : failures) {
            if (failure)
                std::rethrow_exception(failure);
        }
        if (Terminated())
            return;
        FTimeline = std::move(parts[0]);
        for (size_t part = 1; part < parts.size(); ++part)
            FTimeline.Merge(parts[part]);
    }

private:
    TZNLineSnapshot FSnapshot;
    int FWidth;
    TZNTimeline FTimeline;
};
