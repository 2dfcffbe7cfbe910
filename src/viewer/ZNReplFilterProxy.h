#pragma once

#include "ZNCollation.h"
#include "ZNLogFilter.h"

#include <QSortFilterProxyModel>

#include <vector>

class TZNReplTableModel;

// What the replication table shows while it is filtered or sorted: rows that
// meet the filter box's criteria (on the texts the cells show), sorted by the
// typed values of a clicked column. It follows the rows only while it is
// shown, so that appending to an unsorted, unfiltered table costs nothing.
class TZNReplFilterProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit TZNReplFilterProxy(TZNReplTableModel *ASource, QObject *AParent = nullptr);

    bool IsNeeded() const { return IsFiltering() || FSortColumn >= 0; }
    void Attach();
    void Detach();
    bool IsAttached() const { return sourceModel() != nullptr; }
    int SortColumnSet() const { return FSortColumn; }
    Qt::SortOrder SortOrderSet() const { return FSortOrder; }
    // A column to sort by, or -1 for the file's order.
    void SetSort(int AColumn, Qt::SortOrder AOrder);

    const TZNFilterCriteria &Criteria() const { return FCriteria; }
    void SetCriteria(const TZNFilterCriteria &ACriteria);
    bool IsFiltering() const { return FCriteria.IsActive() && !FCriteria.IsEmpty(); }
    // The distinct non-empty texts a column shows, sorted.
    QStringList DistinctValues(int AColumn) const;

signals:
    void FilterChanged();

protected:
    bool filterAcceptsRow(int ASourceRow, const QModelIndex &ASourceParent) const override;
    bool lessThan(const QModelIndex &ALeft, const QModelIndex &ARight) const override;

private:
    // A typed column's values as numbers, read once per row: a sort reads
    // each value many times. Cells without a readable value come first.
    double SortKey(int ASourceRow) const;
    const QString &SortText(int ASourceRow) const;
    void PrepareSortRanks() const;

    TZNReplTableModel *FSource;
    mutable std::vector<double> FSortKeys;   // for FSortColumn, rows in order
    mutable std::vector<QString> FSortTexts; // the same for text columns
    mutable std::vector<quint32> FSortRanks; // their places in the collation
    TZNCollation FCollation = TZNCollation::System();
    TZNFilterCriteria FCriteria;
    int FSortColumn = -1;
    Qt::SortOrder FSortOrder = Qt::AscendingOrder;
};
