#pragma once

#include "ZNTimeline.h"

#include <QObject>
#include <QPointer>

class QTimer;
class TZNLogTableModel;
class TZNThread;
class TZNTimelineStrip;
class TZNTimelineThread;

// Keeps the strip's counts up to date with the plain table's records: the
// whole table is counted on a worker thread (again after older records were
// read in), records appended on top are counted at once, each batch in time
// proportional to its size.
class TZNTimelineCounter : public QObject
{
    Q_OBJECT
public:
    // While records keep arriving, the table is counted again this often at most.
    static constexpr int RecountDelayMs = 500;

    TZNTimelineCounter(TZNLogTableModel &AModel, TZNTimelineStrip &AStrip, QObject *AParent = nullptr);
    ~TZNTimelineCounter() override;

    // Whether the strip shows every record of the table.
    bool IsCurrent() const;
    // Counts the whole table again now, on a worker.
    void Recount();
    // The earliest and latest moments of some rows (those on screen); nothing
    // when none has a readable time.
    std::optional<std::pair<qint64, qint64>> SpanOf(const std::vector<int> &ARows) const;

private:
    void Inserted(int AFirst, int ALast);
    void ScheduleRecount();
    void Counted(TZNThread *AThread);
    void Show();

    TZNLogTableModel &FModel;
    TZNTimelineStrip &FStrip;
    QTimer *FRecountTimer;
    QPointer<TZNTimelineThread> FThread;
    // The last whole count, and the records appended on top since its snapshot.
    TZNTimeline FCounted;
    TZNTimeline FAppended;
    bool FDirty = false;
};
