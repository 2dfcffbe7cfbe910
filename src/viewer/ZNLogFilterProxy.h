#pragma once

#include "ZNLogFilter.h"

#include <QSortFilterProxyModel>

class TZNLogTableModel;

// What the plain table shows of its records: filtered by the criteria of the
// filter box, sorted textually by a clicked column.
class TZNLogFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit TZNLogFilterProxy(TZNLogTableModel *ASource, QObject *AParent = nullptr);

    const TZNFilterCriteria &Criteria() const { return FCriteria; }
    void SetCriteria(const TZNFilterCriteria &ACriteria);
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
};
