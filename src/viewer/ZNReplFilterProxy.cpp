/*
 * Filters and sorts the replication table's rows, reading cells from TZNReplTableModel. A row is
 * accepted when the criteria match each cell's shown text and whether that cell has text. Sorting
 * reads per-row caches that are filled lazily in source-row order: numbers for typed columns, and
 * for text columns, collation ranks computed once over all rows. ForgetKeys empties the caches
 * when the source resets or changes data, and PrepareSort rebuilds them before a sort.
 */
#include "ZNReplFilterProxy.h"

#include "ZNReplTableModel.h"

#include <QHash>
#include <QSet>

#include <limits>

TZNReplFilterProxy::TZNReplFilterProxy(TZNReplTableModel *ASource, QObject *AParent)
    : TZNShownRowsProxy(ASource, AParent), FSource(ASource)
{
    // The keys of the rows of another log, or of changed rows, are of no use.
    connect(ASource, &QAbstractItemModel::modelAboutToBeReset, this, &TZNReplFilterProxy::ForgetKeys);
    // Any edited cell may change a key, so every cache is dropped rather than one entry.
    connect(ASource, &QAbstractItemModel::dataChanged, this, &TZNReplFilterProxy::ForgetKeys);
}

void TZNReplFilterProxy::ForgetKeys()
{
    FSortKeys.clear();
    FSortTexts.clear();
    FSortRanks.clear();
}

void TZNReplFilterProxy::PrepareSort()
{
    // A text column gets its ranks now. Otherwise, asking for the last row's key fills the keys of
    // every row.
    ForgetKeys();
    if (SortColumnSet() >= 0 && ReplColumnInfo(SortColumnSet()).Type == TReplColumnInfo::Text)
        PrepareSortRanks();
    else if (SortColumnSet() >= 0 && FSource->rowCount() > 0)
        SortKey(FSource->rowCount() - 1);
}

bool TZNReplFilterProxy::Accepts(int ARow) const
{
    return Criteria().Matches([&](int AColumn) {
        const QString text = FSource->index(ARow, AColumn).data().toString();
        return std::make_pair(text, FSource->HasText(ARow, AColumn));
    });
}

double TZNReplFilterProxy::SortKey(int ASourceRow) const
{
    // The cache grows up to ASourceRow: asking for row 5 on an empty cache reads rows 0 through 5.
    while (int(FSortKeys.size()) <= ASourceRow) {
        const QVariant value = FSource->Value(int(FSortKeys.size()), SortColumnSet());
        // A missing value becomes minus infinity, so it sorts first in ascending order.
        double key = -std::numeric_limits<double>::infinity();
        if (value.isValid()) {
            switch (value.typeId()) {
            case QMetaType::QDate:
                // Dates become Julian day numbers and times become milliseconds since midnight, so
                // both compare as plain numbers.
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
        FSortTexts.push_back(FSource->Text(int(FSortTexts.size()), SortColumnSet()));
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
        // Texts "b", "a", "b" get ids 0, 1, 0, and distinct becomes ["b", "a"].
        auto slot = ids.find(text);
        if (slot == ids.end()) {
            slot = ids.insert(text, quint32(distinct.size()));
            distinct.append(text);
        }
        idOfRow.push_back(*slot);
    }
    // rankOfId is indexed by id; with ranks [1, 0], the rows above get ranks 1, 0, 1.
    const std::vector<quint32> rankOfId = FCollation.Ranks(distinct);
    FSortRanks.resize(idOfRow.size());
    for (size_t row = 0; row < idOfRow.size(); ++row)
        FSortRanks[row] = rankOfId[idOfRow[row]];
}

int TZNReplFilterProxy::Compare(int ARow1, int ARow2) const
{
    if (ReplColumnInfo(SortColumnSet()).Type == TReplColumnInfo::Text) {
        const size_t left = size_t(ARow1), right = size_t(ARow2);
        // Ranks are built on first use if PrepareSort did not build them.
        if (FSortRanks.empty())
            PrepareSortRanks();
        // Rows that came after the ranks were made compare as texts.
        if (left < FSortRanks.size() && right < FSortRanks.size())
            return FSortRanks[left] == FSortRanks[right] ? 0 : (FSortRanks[left] < FSortRanks[right] ? -1 : 1);
        // Rows beyond the ranked ones compare their texts through the collation.
        return FCollation.Compare(SortText(ARow1), SortText(ARow2));
    }
    const double left = SortKey(ARow1), right = SortKey(ARow2);
    // The result is three-way: -1, 0 or 1, the same as the text comparison.
    return left == right ? 0 : (left < right ? -1 : 1);
}

QStringList TZNReplFilterProxy::DistinctValues(int AColumn) const
{
    QSet<QString> texts;
    // Scans every source row, not only the accepted ones; empty texts are skipped and the set
    // drops repeats.
    for (int row = 0; row < FSource->rowCount(); ++row) {
        const QString text = FSource->index(row, AColumn).data().toString();
        if (!text.isEmpty())
            texts.insert(text);
    }
    QStringList values(texts.begin(), texts.end());
    FCollation.Sort(values);
    return values;
}
