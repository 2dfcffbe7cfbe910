#pragma once

#include "ZNLogFilter.h"

#include <QAbstractProxyModel>

#include <functional>
#include <vector>

class TZNLogTableModel;

// What the plain table shows of its records while it is filtered or sorted:
// filtered by the criteria of the filter box, sorted textually by a clicked
// column (equal texts in the records' own order). Unsorted and unfiltered,
// the table shows the records' model itself: keeping a mapping of a million
// rows up to date on every insertion would cost the window for nothing.
//
// A new order or new criteria are applied in one step (a layout change), so
// that an order found on workers (SetPreparedOrder) costs the window one
// pass over the rows, not a sort. Records that arrive, and records that
// change, take their places by the same order as they come.
class TZNLogFilterProxy : public QAbstractProxyModel
{
    Q_OBJECT
public:
    explicit TZNLogFilterProxy(TZNLogTableModel *ASource, QObject *AParent = nullptr);

    // Whether the proxy is needed: the criteria take effect or a sort is set.
    bool IsNeeded() const { return IsFiltering() || FSortColumn >= 0; }
    // Follows the records' model only while it is needed.
    void Attach();
    void Detach();
    bool IsAttached() const { return sourceModel() != nullptr; }
    int SortColumnSet() const { return FSortColumn; }
    Qt::SortOrder SortOrderSet() const { return FSortOrder; }
    // A column to sort by, or -1 for the records' own order (newest first).
    void SetSort(int AColumn, Qt::SortOrder AOrder);
    // Record rows in the order of a sort by AColumn in AOrder, found off the
    // window's thread; rows left out are placed by comparing. Taken by the
    // next SetSort or Attach for that sort, before any record arrives.
    void SetPreparedOrder(int AColumn, Qt::SortOrder AOrder, std::vector<int> ARows);

    const TZNFilterCriteria &Criteria() const { return FCriteria; }
    // AMarksReady: the records were tested against ACriteria off the window's
    // thread, and their marks are in the store (see TZNLogFilterer).
    void SetCriteria(const TZNFilterCriteria &ACriteria, bool AMarksReady = false);
    // Whether the criteria take effect: present and switched on.
    bool IsFiltering() const { return FCriteria.IsActive() && !FCriteria.IsEmpty(); }
    // The distinct non-empty texts of a column among all records, sorted.
    QStringList DistinctValues(int AColumn) const;

    QModelIndex mapToSource(const QModelIndex &AProxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &ASourceIndex) const override;
    QModelIndex index(int ARow, int AColumn, const QModelIndex &AParent = {}) const override;
    QModelIndex parent(const QModelIndex &AChild) const override;
    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

signals:
    void FilterChanged();

private:
    bool Accepts(int ARow) const;
    // Whether record ARow1 comes before ARow2 in the sort set.
    bool Before(int ARow1, int ARow2) const;
    // Orders every record again (FOrder) and returns the rows to show.
    std::vector<int> Rebuild();
    // Shows AShown (record rows in order) in one step; FOrder is set first.
    void SwitchTo(std::vector<int> AShown);
    void ShowFiltered();
    void SourceRowsInserted(const QModelIndex &AParent, int AFirst, int ALast);
    void SourceDataChanged(const QModelIndex &ATopLeft, const QModelIndex &ABottomRight, const QList<int> &ARoles);
    void SourceReset();
    // Places ARows (record rows, in order) into AInto, which is in order.
    static std::vector<std::pair<int, int>> Places(const std::vector<int> &AInto, const std::vector<int> &ARows,
                                                   const std::function<bool(int, int)> &ABefore);
    void Replace(int ARow, const QList<int> &ARoles);
    // The shown row of each record row, -1 when filtered out.
    const std::vector<int> &ShownRows() const;

    TZNLogTableModel *FSource;
    TZNFilterCriteria FCriteria;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
    // Every record row in the sort order; empty while unsorted.
    std::vector<int> FOrder;
    // The record rows shown, in order.
    std::vector<int> FShown;
    // Inverse of FShown, made again when asked for after a change.
    mutable std::vector<int> FShownRows;
    mutable bool FShownRowsValid = false;
    int FPreparedColumn = -1;
    Qt::SortOrder FPreparedOrder = Qt::AscendingOrder;
    std::vector<int> FPrepared;
    QList<QMetaObject::Connection> FConnections;
};
