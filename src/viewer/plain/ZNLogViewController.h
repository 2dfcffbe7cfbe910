#pragma once

#include "tables/ZNTableController.h"
#include "ZNLogDrain.h"
#include "ZNReadStringsFromEndThread.h"

#include <QPointer>

class TZNLogFilterProxy;
class TZNLogFilterer;
class TZNLogSorter;
class TZNLogTableModel;

// The plain table: records drained from the log's readers, newest on top;
// a user watching the newest record keeps watching the newest.
class TZNLogViewController : public TZNTableController
{
    Q_OBJECT
public:
    // Records inserted with one model signal; small enough that a run never
    // holds the event loop long past its time slice.
    static constexpr qsizetype DrainRunLength = 1024;
    // Lines read ahead of the table, in the drain and in the reader's queue:
    // a reader faster than the table waits, so that the log's text is never
    // held in memory at once.
    static constexpr qsizetype MaxPendingLines = 16384;

    TZNLogViewController(TZNLogTableModel *AModel, TZNLogFilterProxy *AProxy, TZNLogTableView *AView,
                         TZNFilterBox *AFilterBox, TZNFindBar *AFindBar, QStatusBar *AStatusBar,
                         QObject *AParent = nullptr);

    TZNLogTableModel *Model() const { return FModel; }
    TZNLogFilterProxy *Proxy() const { return FProxy; }
    TZNLogSorter *LogSorter() const { return FLogSorter; }
    TZNLogFilterer *Filterer() const { return FFilterer; }

    // Takes the lines a reader has ready, unless enough wait already;
    // ANewRecords: appended to the log since it was opened.
    void Take(TZNReadStringsFromEndThread &AReader, bool ANewRecords);
    // The reader of the log's existing lines, held back while the table
    // catches up; its lines are taken as the drain goes on. None: lines
    // are taken only from what waits.
    void SetReader(TZNReadStringsFromEndThread *AReader) { FReader = AReader; }
    void Clear() override;
    bool HasPending() const override { return FDrain.HasPending(); }
    void DrainSlice(QDeadlineTimer ADeadline) override;

protected:
    void CollectValues(int AColumn, const QRect &AGlobalSectionRect) override;

private:
    bool IsNewestOrNoneFocused() const;

    TZNLogTableModel *FModel;
    TZNLogFilterProxy *FProxy;
    TZNLogSorter *FLogSorter;
    TZNLogFilterer *FFilterer;
    TZNLogDrain FDrain;
    QPointer<TZNReadStringsFromEndThread> FReader;
};
