#include "ZNReplFilterProxy.h"

#include "ZNReplTableModel.h"

#include <QHash>
#include <QSet>

#include <limits>

TZNReplFilterProxy::TZNReplFilterProxy(TZNReplTableModel *ASource, QObject *AParent)
    : QSortFilterProxyModel(AParent), FSource(ASource)
{
    setSortRole(TZNReplTableModel::ValueRole);
    setDynamicSortFilter(true);
    // The keys of the rows of another log are of no use.
    const auto forgetKeys = [this] {
        FSortKeys.clear();
        FSortTexts.clear();
        FSortRanks.clear();
    };
    connect(ASource, &QAbstractItemModel::modelAboutToBeReset, this, forgetKeys);
    connect(ASource, &QAbstractItemModel::dataChanged, this, forgetKeys);
}

void TZNReplFilterProxy::Attach()
{
    if (IsAttached())
        return;
    FSortKeys.clear();
    FSortTexts.clear();
    FSortRanks.clear();
    setSourceModel(FSource);
    sort(FSortColumn, FSortOrder);
}

void TZNReplFilterProxy::Detach() { setSourceModel(nullptr); }

void TZNReplFilterProxy::SetSort(int AColumn, Qt::SortOrder AOrder)
{
    FSortColumn = AColumn;
    FSortOrder = AOrder;
    FSortKeys.clear();
    FSortTexts.clear();
    FSortRanks.clear();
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
        return std::make_pair(text, FSource->HasText(ASourceRow, AColumn));
    });
}

double TZNReplFilterProxy::SortKey(int ASourceRow) const
{
    while (int(FSortKeys.size()) <= ASourceRow) {
        const QVariant value = FSource->Value(int(FSortKeys.size()), FSortColumn);
        double key = -std::numeric_limits<double>::infinity();
        if (value.isValid()) {
            switch (value.typeId()) {
            case QMetaType::QDate:
                key = double(value.toDate().toJulianDay());
                break;
            case QMetaType::QTime:
                key = value.toTime().msecsSinceStartOfDay();
                break;
            default:
                key = value.toDouble();
                break;
            }
        }
        FSortKeys.push_back(key);
    }
    return FSortKeys[size_t(ASourceRow)];
}

const QString &TZNReplFilterProxy::SortText(int ASourceRow) const
{
    while (int(FSortTexts.size()) <= ASourceRow)
        FSortTexts.push_back(FSource->Text(int(FSortTexts.size()), FSortColumn));
    return FSortTexts[size_t(ASourceRow)];
}

void TZNReplFilterProxy::PrepareSortRanks() const
{
    // Each distinct text is prepared for the collation once; the rows of a
    // sort then compare numbers.
    QHash<QString, quint32> ids;
    QStringList distinct;
    std::vector<quint32> idOfRow;
    const int rows = FSource->rowCount();
    idOfRow.reserve(size_t(rows));
    for (int row = 0; row < rows; ++row) {
        const QString &text = SortText(row);
        auto slot = ids.find(text);
        if (slot == ids.end()) {
            slot = ids.insert(text, quint32(distinct.size()));
            distinct.append(text);
        }
        idOfRow.push_back(*slot);
    }
    const std::vector<quint32> rankOfId = FCollation.Ranks(distinct);
    FSortRanks.resize(idOfRow.size());
    for (size_t row = 0; row < idOfRow.size(); ++row)
        FSortRanks[row] = rankOfId[idOfRow[row]];
}

bool TZNReplFilterProxy::lessThan(const QModelIndex &ALeft, const QModelIndex &ARight) const
{
    if (ReplColumnInfo(ALeft.column()).Type == TReplColumnInfo::Text) {
        const size_t left = size_t(ALeft.row()), right = size_t(ARight.row());
        if (FSortRanks.empty())
            PrepareSortRanks();
        // Rows that came after the ranks were made compare as texts.
        if (left < FSortRanks.size() && right < FSortRanks.size())
            return FSortRanks[left] < FSortRanks[right];
        return FCollation.Compare(SortText(ALeft.row()), SortText(ARight.row())) < 0;
    }
    return SortKey(ALeft.row()) < SortKey(ARight.row());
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
    FCollation.Sort(values);
    return values;
}
