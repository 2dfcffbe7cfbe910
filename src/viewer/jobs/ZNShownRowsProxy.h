#pragma once

#include "jobs/ZNLogFilter.h"

#include <QAbstractProxyModel>

#include <functional>
#include <vector>

// What a table shows of its rows while it is filtered or sorted: the rows
// that meet the filter box's criteria, sorted by a clicked column (equal
// values in the rows' own order). Unsorted and unfiltered, a table shows its
// rows' model itself: keeping a mapping of a million rows up to date on every
// insertion would cost the window for nothing.
//
// A new order or new criteria are applied in one step (a layout change), so
// that an order found on workers (SetPreparedOrder) costs the window one
// pass over the rows, not a sort. Rows that arrive, and rows that change,
// take their places by the same order as they come, and rows that go leave
// their places. The rows' model inserts rows, changes them, removes a few
// (the provisional record cut away from its log) and is reset.
class TZNShownRowsProxy : public QAbstractProxyModel
{
    Q_OBJECT
public:
    explicit TZNShownRowsProxy(QAbstractItemModel *ASource, QObject *AParent = nullptr);

    // Whether the proxy is needed: the criteria take effect or a sort is set.
    bool IsNeeded() const { return IsFiltering() || FSortColumn >= 0; }
    // Follows the rows' model only while it is needed.
    void Attach();
    void Detach();
    bool IsAttached() const { return sourceModel() != nullptr; }
    int SortColumnSet() const { return FSortColumn; }
    Qt::SortOrder SortOrderSet() const { return FSortOrder; }
    // A column to sort by, or -1 for the rows' own order.
    void SetSort(int AColumn, Qt::SortOrder AOrder);
    // Rows in the order of a sort by AColumn in AOrder, found off the
    // window's thread; rows left out are placed by comparing. Taken by the
    // next SetSort or Attach for that sort, before any row arrives.
    // AWhole: ARows are known to hold every row once, and are not checked.
    void SetPreparedOrder(int AColumn, Qt::SortOrder AOrder, std::vector<int> ARows, bool AWhole = false);

    const TZNFilterCriteria &Criteria() const { return FCriteria; }
    // AMarksReady: the rows were tested against ACriteria off the window's
    // thread, and the results are where Accepts finds them.
    void SetCriteria(const TZNFilterCriteria &ACriteria, bool AMarksReady = false);
    // Whether the criteria take effect: present and switched on.
    bool IsFiltering() const { return FCriteria.IsActive() && !FCriteria.IsEmpty(); }

    QModelIndex mapToSource(const QModelIndex &AProxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &ASourceIndex) const override;
    QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent = {}) const override;
    QModelIndex parent(const QModelIndex &AChild) const override;
    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

signals:
    void FilterChanged();

protected:
    // Whether row ARow meets the criteria (IsFiltering is true).
    virtual bool Accepts(int ARow) const = 0;
    // Calls APass(row) for each of the rows 0 .. ACount - 1 that meet the
    // criteria, in order; by default one Accepts a row. A derived proxy may
    // go over its rows in one pass instead of finding each anew.
    virtual void ForEachPassing(int ACount, const std::function<void(int ARow)> &APass) const;
    // Orders two rows by the sort column: negative, zero or positive.
    virtual int Compare(int ARow1, int ARow2) const = 0;
    // Readies the rows for comparisons by the sort column, before a sort.
    virtual void PrepareSort() {}
    // Rows AFirst .. ALast arrived and are to be tested: a derived proxy may
    // test them together, where Accepts finds the results.
    virtual void PrepareArrivals(int AFirst, int ALast) { Q_UNUSED(AFirst); Q_UNUSED(ALast); }
    // New criteria are set; AMarksReady as in SetCriteria.
    virtual void CriteriaChanged(bool AMarksReady) { Q_UNUSED(AMarksReady); }

private:
    // Whether row ARow1 comes before ARow2 in the sort set.
    bool Before(int ARow1, int ARow2) const;
    // Orders every row again (FOrder) and returns the rows to show;
    // AKeepFilter: the criteria and the rows have not changed since FShown
    // was made, so the rows that pass are those shown.
    std::vector<int> Rebuild(bool AKeepFilter = false);
    // The rows of FOrder (or all rows, unsorted) that pass; see Rebuild.
    std::vector<int> Filtered(bool AKeepFilter);
    // Shows AShown (rows in order) in one step; FOrder is set first.
    void SwitchTo(std::vector<int> AShown);
    void ShowFiltered();
    void SourceRowsInserted(const QModelIndex &AParent, int AFirst, int ALast);
    // The rows shown go while the rows' model still holds them; the others
    // are numbered anew once they have moved up.
    void SourceRowsAboutToBeRemoved(const QModelIndex &AParent, int AFirst, int ALast);
    void SourceRowsRemoved(const QModelIndex &AParent, int AFirst, int ALast);
    void SourceDataChanged(const QModelIndex &ATopLeft, const QModelIndex &ABottomRight, const QList<int> &ARoles);
    void SourceReset();
    // Places ARows (in order) into AInto, which is in order.
    static std::vector<std::pair<int, int>> Places(const std::vector<int> &AInto, const std::vector<int> &ARows,
                                                   const std::function<bool(int, int)> &ABefore);
    void Replace(int ARow, const QList<int> &ARoles);
    // The shown row of each row, -1 when filtered out.
    const std::vector<int> &ShownRows() const;

    QAbstractItemModel *FSource;
    TZNFilterCriteria FCriteria;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    // Every row in the sort order while filtering; empty while unsorted or
    // unfiltered (then the rows shown are every row, in that order).
    std::vector<int> FOrder;
    // The rows shown, in order.
    std::vector<int> FShown;
    // Inverse of FShown, made again when asked for after a change: a row or
    // two (the focused one) are looked for in FShown instead, as making it
    // for tens of millions of rows costs more than a few scans.
    mutable std::vector<int> FShownRows;
    mutable bool FShownRowsValid = false;
    mutable int FScans = 0;
    static constexpr int ScansBeforeInverse = 8;
    void InvalidateShownRows()
    {
        FShownRowsValid = false;
        FScans = 0;
    }
    int FPreparedColumn = -1;
    Qt::SortOrder FPreparedOrder = Qt::AscendingOrder;
    std::vector<int> FPrepared;
    bool FPreparedWhole = false;
    QList<QMetaObject::Connection> FConnections;
};
