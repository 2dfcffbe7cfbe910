/*
 * Filters and sorts the record model for the plain table. A row passes while the criteria are off,
 * by its filter mark when one was computed off the window's thread, or otherwise by testing its
 * texts on the spot. Sorting compares the store's texts, except in the bookmark column, which
 * compares bookmark values. Attach sets the source and re-applies the kept sort; SetSort stores
 * the sort and applies it only while attached. SetCriteria discards old marks unless the caller
 * says they were made for these criteria.
 */
#include "ZNLogFilterProxy.h"

#include "ZNLogTableModel.h"

#include "ZNDistinctValues.h"

#include <QThread>

TZNLogFilterProxy::TZNLogFilterProxy(TZNLogTableModel *ASource, QObject *AParent)
    : QSortFilterProxyModel(AParent), FSource(ASource)
{
    // Dynamic filtering re-tests and re-places rows as the source inserts or changes them.
    setDynamicSortFilter(true);
}

void TZNLogFilterProxy::Attach()
{
    if (IsAttached())
        return;
    setSourceModel(FSource);
    FSource->PrepareSort(FSortColumn);
    sort(FSortColumn, FSortOrder);
}

void TZNLogFilterProxy::Detach()
{
    setSourceModel(nullptr);
}

void TZNLogFilterProxy::SetSort(int AColumn, Qt::SortOrder AOrder)
{
    FSortColumn = AColumn;
    FSortOrder = AOrder;
    if (IsAttached()) {
        FSource->PrepareSort(AColumn);
        sort(AColumn, AOrder);
    }
}

void TZNLogFilterProxy::SetCriteria(const TZNFilterCriteria &ACriteria, bool AMarksReady)
{
    // Marks left from an earlier test would otherwise decide rows under the new criteria in
    // filterAcceptsRow.
    if (!AMarksReady)
        FSource->ClearFilterMarks();
    FCriteria = ACriteria;
    // A big table switches in one step: removing rows range by range from
    // a sorted table costs the view a pass over every row for each range.
    if (IsAttached()) {
        if (AMarksReady)
            invalidate();
        else
            invalidateRowsFilter();
    }
    emit FilterChanged();
}

bool TZNLogFilterProxy::filterAcceptsRow(int ASourceRow, const QModelIndex &) const
{
    if (!IsFiltering())
        return true;
    const TZNRecordStore &store = FSource->Store();
    // Tested already, off the window's thread.
    if (const int mark = store.FilterMark(ASourceRow))
        return mark == 1;
    return FCriteria.Matches([&](int AColumn) {
        const auto column = static_cast<TLogColumn>(AColumn);
        // For each column the criteria ask about, the lambda gives the row's text and whether it
        // has a value at all.
        return std::make_pair(store.Text(ASourceRow, column), store.HasValue(ASourceRow, column));
    });
}

bool TZNLogFilterProxy::lessThan(const QModelIndex &ALeft, const QModelIndex &ARight) const
{
    const auto column = static_cast<TLogColumn>(ALeft.column());
    if (column == BookmarkColumn)
        return FSource->Bookmark(ALeft.row()) < FSource->Bookmark(ARight.row());
    return FSource->Store().Compare(ALeft.row(), ARight.row(), column) < 0;
}

QStringList TZNLogFilterProxy::DistinctValues(int AColumn) const
{
    const TZNRecordStore &store = FSource->Store();
    // Runs on the caller's thread with no terminate flag, so it cannot be stopped once started.
    return ZNDistinctValues(store.Snapshot(), static_cast<TLogColumn>(AColumn), store.CodePage(), store.Collation(),
                            nullptr, QThread::idealThreadCount());
}
