#pragma once

#include "ZNLogFilter.h"

#include <QSortFilterProxyModel>

class TZNLogTableModel;

// What the plain table shows of its records while it is filtered or sorted:
// filtered by the criteria of the filter box, sorted textually by a clicked
// column. Unsorted and unfiltered, the table shows the records' model itself:
// keeping a mapping of a million rows up to date on every insertion would
// cost the window its responsiveness for nothing.
class TZNLogFilterProxy : public QSortFilterProxyModel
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

    const TZNFilterCriteria &Criteria() const { return FCriteria; }
    // AMarksReady: the records were tested against ACriteria off the window's
    // thread, and their marks are in the store (see TZNLogFilterer).
    void SetCriteria(const TZNFilterCriteria &ACriteria, bool AMarksReady = false);
    // Whether the criteria take effect: present and switched on.
    bool IsFiltering() const { return FCriteria.IsActive() && !FCriteria.IsEmpty(); }
    // The distinct non-empty texts of a column among all records, sorted.
    QStringList DistinctValues(int AColumn) const;

signals:
    void FilterChanged();

protected:
    bool filterAcceptsRow(int ASourceRow, const QModelIndex &ASourceParent) const override;
    bool lessThan(const QModelIndex &ALeft, const QModelIndex &ARight) const override;

private:
    TZNLogTableModel *FSource;
    TZNFilterCriteria FCriteria;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};
