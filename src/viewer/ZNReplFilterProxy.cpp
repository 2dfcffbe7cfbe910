#include "ZNReplFilterProxy.h"

#include "ZNReplTableModel.h"

#include <QSet>

TZNReplFilterProxy::TZNReplFilterProxy(TZNReplTableModel *ASource, QObject *AParent)
    : QSortFilterProxyModel(AParent), FSource(ASource)
{
    setSortRole(TZNReplTableModel::ValueRole);
    setDynamicSortFilter(true);
}

void TZNReplFilterProxy::Attach()
{
    if (IsAttached())
        return;
    setSourceModel(FSource);
    sort(FSortColumn, FSortOrder);
}

void TZNReplFilterProxy::Detach() { setSourceModel(nullptr); }

void TZNReplFilterProxy::SetSort(int AColumn, Qt::SortOrder AOrder)
{
    FSortColumn = AColumn;
    FSortOrder = AOrder;
    if (IsAttached())
        sort(AColumn, AOrder);
}

void TZNReplFilterProxy::SetCriteria(const TZNFilterCriteria &ACriteria)
{
    FCriteria = ACriteria;
    if (IsAttached())
        invalidateRowsFilter();
    emit FilterChanged();
}

bool TZNReplFilterProxy::filterAcceptsRow(int ASourceRow, const QModelIndex &) const
{
    if (!IsFiltering())
        return true;
    return FCriteria.Matches([&](int AColumn) {
        const QString text = FSource->index(ASourceRow, AColumn).data().toString();
        return std::make_pair(text, !FSource->Text(ASourceRow, AColumn).isEmpty());
    });
}

QStringList TZNReplFilterProxy::DistinctValues(int AColumn) const
{
    QSet<QString> texts;
    for (int row = 0; row < FSource->rowCount(); ++row) {
        const QString text = FSource->index(row, AColumn).data().toString();
        if (!text.isEmpty())
            texts.insert(text);
    }
    QStringList values(texts.begin(), texts.end());
    values.sort();
    return values;
}
