#pragma once

#include "ZNRecordSink.h"

#include <QDeadlineTimer>

#include <deque>

class TZNReadStringsFromEndThread;

// Moves lines from a reader's queue into a record sink the way the plain table
// takes them: empty lines are skipped, the monitor's batch end marker closes a
// batch, its provisional markers place and update the unfinished last line. Lines are taken from the queue all at once, under its lock, and
// inserted afterwards, in runs, so that a long drain can be spread over time
// slices. Used by the window, the command-line tool and the tests alike.
// Not thread-safe: the consumer's thread only.
class TZNLogDrain
{
public:
    // Takes every line queued by AReader; ANewRecords for a monitor.
    void Take(TZNReadStringsFromEndThread &AReader, bool ANewRecords);
    // Queues lines as if a reader had handed them over (for the tests);
    // APlaces, when given, entry for entry with ALines.
    void Add(std::deque<QByteArray> ALines, bool ANewRecords, std::deque<TZNLinePlace> APlaces = {});

    bool HasPending() const { return !FPending.empty(); }
    // Lines and markers taken and not inserted yet.
    qsizetype PendingCount() const
    {
        qsizetype count = 0;
        for (const TBatch &batch : FPending)
            count += qsizetype(batch.Lines.size());
        return count;
    }
    // Inserts pending lines until all are in or ADeadline has passed, at most
    // ARunLength lines per call of the sink. Returns the count of records.
    qsizetype InsertInto(TZNRecordSink &ASink, QDeadlineTimer ADeadline = QDeadlineTimer(QDeadlineTimer::Forever),
                         qsizetype ARunLength = 4096);
    void Clear()
    {
        FPending.clear();
        FProvisional = TProvisional::None;
    }

private:
    struct TBatch
    {
        std::deque<QByteArray> Lines;
        // Entry for entry with Lines, or empty when no line has a place.
        std::deque<TZNLinePlace> Places;
        bool NewRecords = false;
    };
    enum class TProvisional { None, Insert, Update, Final };

    std::deque<TBatch> FPending;
    std::vector<QByteArray> FRun;
    std::vector<TZNLinePlace> FRunPlaces;
    // A provisional marker whose line has not been taken yet.
    TProvisional FProvisional = TProvisional::None;
};
