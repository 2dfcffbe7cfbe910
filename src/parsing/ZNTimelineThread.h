#pragma once

#include "ZNLineSnapshot.h"
#include "ZNThread.h"
#include "ZNTimeline.h"

// Counts the records of a snapshot per bucket of time off the window's
// thread (see TZNTimeline); Terminate cancels it. The counts are read in the
// end notification.
class TZNTimelineThread : public TZNThread
{
    Q_OBJECT
public:
    TZNTimelineThread(TZNLineSnapshot ASnapshot, int AWidth) : FSnapshot(std::move(ASnapshot)), FTimeline(AWidth) {}

    const TZNLineSnapshot &Snapshot() const { return FSnapshot; }
    // Valid once the thread has ended without being told to stop.
    const TZNTimeline &Timeline() const { return FTimeline; }

protected:
    void Execute() override
    {
        FSnapshot.ForEachLine(
            0, FSnapshot.Count(),
            [this](int, QByteArrayView ALine) {
                QByteArrayView exception;
                if (const std::optional<qint64> moment = TZNTimeline::MomentOfLine(FSnapshot.Parser(), ALine, &exception))
                    FTimeline.AddRecord(*moment, exception);
                else
                    FTimeline.AddUnreadable();
            },
            &TerminatedFlag());
    }

private:
    TZNLineSnapshot FSnapshot;
    TZNTimeline FTimeline;
};
