#include "ZNLogFilterProxy.h"

#include "ZNLogTableModel.h"

#include <QSet>

TZNLogFilterProxy::TZNLogFilterProxy(TZNLogTableModel *ASource, QObject *AParent)
    : QSortFilterProxyModel(AParent), FSource(ASource)
{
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

void TZNLogFilterProxy::SetCriteria(const TZNFilterCriteria &ACriteria)
{
    FCriteria = ACriteria;
    if (IsAttached())
        invalidateRowsFilter();
    emit FilterChanged();
}

bool TZNLogFilterProxy::filterAcceptsRow(int ASourceRow, const QModelIndex &) const
{
    if (!IsFiltering())
        return true;
    const TZNRecordStore &store = FSource->Store();
    return FCriteria.Matches([&](int AColumn) {
        const auto column = static_cast<TLogColumn>(AColumn);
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
    const auto column = static_cast<TLogColumn>(AColumn);
    if (column == BookmarkColumn)
        return {};
    // Records are told apart by their bytes; only the distinct texts are
    // decoded. Edited cells (rare) are decoded as they are.
    QSet<QByteArray> raw;
    QSet<QString> texts;
    for (int row = 0; row < store.Count(); ++row) {
        if (store.IsEdited(row))
            continue;
        const QByteArray bytes = store.RawText(row, column);
        // A copy: the text shares its whole line's memory.
        if (!bytes.isEmpty() && !raw.contains(bytes))
            raw.insert(QByteArray(bytes.constData(), bytes.size()));
    }
    for (const QByteArray &bytes : raw)
        texts.insert(store.CodePage().ToUnicode(bytes));
    for (int row = 0; row < store.Count(); ++row) {
        if (store.IsEdited(row)) {
            const QString text = store.Text(row, column);
            if (!text.isEmpty())
                texts.insert(text);
        }
    }
    QStringList values(texts.begin(), texts.end());
    store.Collation().Sort(values);
    return values;
}
