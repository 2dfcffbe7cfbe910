#pragma once

#include "jobs/ZNWorkerJob.h"
#include "ZNFindMatches.h"

#include <QList>
#include <QModelIndex>

#include <functional>
#include <optional>
#include <vector>

class QAbstractItemModel;
class QTableView;
class QTimer;

// The find bar's search over one table. The rows are searched on worker
// threads ("Поиск: N%"); rows that arrive or change later are searched as
// they come, so a log being tailed stays searched. Next and previous go from
// the focused row through the rows shown, wrapping round; a step asked for
// while the search is under way is taken when it ends. What a row is and how
// it is searched is the table's own (derived classes).
class TZNFinder : public TZNWorkerJob
{
    Q_OBJECT
public:
    // Arrivals in one batch up to this many are searched on the window's
    // thread; a bigger batch (a log being read in) is searched again on workers.
    static constexpr int ArrivalsSearchedAtOnce = 2000;
    static constexpr int ResearchDelayMs = 1000;

    // AModel holds the rows; AView shows them (through a proxy or not);
    // ASourceRow gives the row of AModel of one of the view's indexes.
    TZNFinder(QAbstractItemModel &AModel, QTableView *AView, std::function<int(const QModelIndex &)> ASourceRow,
              QStatusBar *AStatusBar, QObject *AParent = nullptr);

    // Searches for AQuery; an empty text ends the search.
    void Request(const TZNFindQuery &AQuery);
    void End();
    // A valid query is being searched for or was found.
    bool IsActive() const { return FPattern.has_value(); }
    bool IsSearching() const { return IsRunning() || FPendingSearch; }
    const TZNFindPattern *Pattern() const { return FPattern ? &*FPattern : nullptr; }
    // Rows that hold a match, among those searched so far.
    int Count() const { return FCount; }
    // The same among the rows the view shows (a filter may hide some).
    int ShownCount() const;
    // Whether row ARow holds a match; searched now when it has not been.
    bool Matches(int ARow) const;
    // Moves the focus to the next (previous) shown row that holds a match.
    void Step(bool AForward);
    // Where a cell's text holds matches, for highlighting; none in a column not searched.
    QList<std::pair<qsizetype, qsizetype>> Spans(int AColumn, const QString &AText) const;

signals:
    // The count, the state or the matches changed; AError: the query's fault.
    void Changed(const QString &AError = {});

protected:
    // What a worker's search found: per row searched, its row now (-1 when
    // it is gone or changed since) and whether it holds a match; Same: every
    // row searched is at its own row still, and RowOf is empty.
    struct TResults
    {
        bool Same = false;
        std::vector<int> RowOf;
        std::vector<bool> Found;
        int Row(size_t AAt) const { return Same ? int(AAt) : RowOf[AAt]; }
    };

    // The query compiled for the table's texts.
    virtual TZNFindPattern Compile(const TZNFindQuery &AQuery) const = 0;
    // Starts a worker that searches every row for APattern (Run).
    virtual void SearchAll(const TZNFindPattern &APattern) = 0;
    // What the worker AThread, started by SearchAll, found.
    virtual TResults Results(TZNThread *AThread) = 0;
    // Whether row ARow holds a match, searched on the window's thread.
    virtual bool Test(const TZNFindPattern &APattern, int ARow) const = 0;

    void Finished(TZNThread *AThread) override;

private:
    static constexpr quint8 Unknown = 0;
    static constexpr quint8 Match = 1;
    static constexpr quint8 NoMatch = 2;

    void Search();
    void RowsInserted(int AFirst, int ALast);
    void RowsRemoved(int AFirst, int ALast);
    void RowsChanged(int AFirst, int ALast);
    void Reset();
    void TakeStep(bool AForward);

    QAbstractItemModel &FModel;
    QTableView *FView;
    std::function<int(const QModelIndex &)> FSourceRow;
    std::optional<TZNFindPattern> FPattern;
    // Per row of the model: Unknown, Match or NoMatch.
    mutable std::vector<quint8> FMarks;
    mutable int FCount = 0;
    mutable int FUnknown = 0;
    QTimer *FResearchTimer;
    bool FPendingSearch = false;
    std::optional<bool> FPendingStep;
};
