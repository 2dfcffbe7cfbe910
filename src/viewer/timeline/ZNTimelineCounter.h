#pragma once

#include "ZNTimeline.h"

#include <QObject>
#include <QPointer>

class QTimer;
class TZNLogTableModel;
class TZNThread;
class TZNTimelineStrip;
class TZNTimelineThread;

// Keeps the strip's counts up to date with the plain table's records. Older
// records read in at the end are counted on a worker, a batch at a time, and
// merged; records appended on top are counted at once, in time proportional
// to the batch; the whole table is counted again only when the strip's
// width changes or a record goes.
class TZNTimelineCounter : public QObject
{
    Q_OBJECT
public:
    // Records arriving meanwhile are counted together, this often at most.
    static constexpr int CountDelayMs = 500;
    // The most rows one worker counts: their snapshot is taken on the window
    // thread, and a table may hold tens of millions.
    static constexpr int RowsAtOnce = 1 << 19;

    TZNTimelineCounter(TZNLogTableModel &AModel, TZNTimelineStrip &AStrip, QObject *AParent = nullptr);
    ~TZNTimelineCounter() override;

    // Fewer rows a worker, for tests.
    void SetRowsAtOnce(int ARows) { FRowsAtOnce = ARows; }
    // Whether the strip shows every record of the table.
    bool IsCurrent() const;
    // Counts the whole table again now, on a worker.
    void Recount();
    // A row's moment, read from its date and time fields alone (a line may
    // be megabytes long).
    std::optional<qint64> MomentOf(int ARow) const;
    // The earliest and latest moments of some rows (those on screen); nothing
    // when none has a readable time.
    std::optional<std::pair<qint64, qint64>> SpanOf(const std::vector<int> &ARows) const;

private:
    void Inserted(int AFirst, int ALast);
    void Replaced(int ARow);
    // Adds a record on top at once.
    void CountNow(int ARow);
    void Schedule(bool AWhole);
    void CountPending();
    void Counted(TZNThread *AThread);
    void Show();

    TZNLogTableModel &FModel;
    TZNTimelineStrip &FStrip;
    QTimer *FCountTimer;
    QPointer<TZNTimelineThread> FThread;
    TZNTimeline FCounted;
    // A pass over the whole table, share by share: the row it goes on from,
    // -1 when none is under way; what its shares counted; and the records
    // counted at once meanwhile, added to them at its end.
    int FWholeNext = -1;
    TZNTimeline FWholeCounted;
    TZNTimeline FDuringWhole;
    // Rows at the table's end not counted yet; the whole table wants counting.
    int FPendingTail = 0;
    int FRowsAtOnce = RowsAtOnce;
    // The worker under way left rows at the end waiting.
    bool FTailLeft = false;
    bool FWholePending = false;
    // The unfinished last line is counted once it is finished.
    bool FProvisionalSkipped = false;
};
