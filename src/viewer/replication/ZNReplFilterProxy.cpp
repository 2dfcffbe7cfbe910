/*
 * Filters and sorts the replication table for the shown-rows proxy base. Filtering first uses
 * marks found by a worker (1 passes, 2 fails, 0 untested) and otherwise tests the row's texts. A
 * model reset drops marks and keys, and a dataChanged zeroes the marks of the changed rows.
 * Sorting a text column compares collation ranks, falling back to comparing texts for rows added
 * later; other columns compare numeric keys cached per row. Keys handed over by workers are kept
 * while the sort column stays the same.
 */
#include "replication/ZNReplFilterProxy.h"

#include "replication/ZNReplTableModel.h"

#include <QHash>
#include <QSet>

#include <limits>

TZNReplFilterProxy::TZNReplFilterProxy(TZNReplTableModel *ASource, QObject *AParent)
    : TZNShownRowsProxy(ASource, AParent), FSource(ASource)
{
    // The keys of the rows of another log, or of changed rows, are of no use.
    connect(ASource, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        ForgetKeys();
        FFilterMarks.clear();
    });
    connect(ASource, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &ATopLeft, const QModelIndex &ABottomRight) {
                // Any change may alter a sort value, so all keys are dropped, not only those of
                // the changed rows.
                ForgetKeys();
                // A changed row is tested again by its texts.
                for (int row = ATopLeft.row(); row <= ABottomRight.row() && size_t(row) < FFilterMarks.size(); ++row)
                    FFilterMarks[size_t(row)] = 0;
            });
}

void TZNReplFilterProxy::CriteriaChanged(bool AMarksReady)
{
    // Marks found for earlier criteria would give wrong answers, so they are dropped unless fresh
    // ones are ready.
    if (!AMarksReady)
        FFilterMarks.clear();
}

void TZNReplFilterProxy::ForgetKeys()
{
    FSortKeys.clear();
    FSortRanks.clear();
    FKeysColumn = -1;
}

void TZNReplFilterProxy::TakeSortKeys(int AColumn, std::vector<quint32> ARanks, std::vector<double> AKeys)
{
    FSortRanks = std::move(ARanks);
    FSortKeys = std::move(AKeys);
    FKeysColumn = AColumn;
}

void TZNReplFilterProxy::PrepareSort()
{
    const int column = SortColumnSet();
    // Keys taken from workers: rows that came since compare by their values.
    if (column >= 0 && column == FKeysColumn)
        return;
    ForgetKeys();
    FKeysColumn = column;
    // A text column ranks every row now. A typed column computes its keys up to the last row at
    // once, since SortKey fills every row before the one asked for.
    if (column >= 0 && ReplColumnInfo(column).Type == TReplColumnInfo::Text)
        PrepareSortRanks();
    else if (column >= 0 && FSource->rowCount() > 0)
        SortKey(FSource->rowCount() - 1);
}

bool TZNReplFilterProxy::Accepts(int ARow) const
{
    // Tested already, off the window's thread.
    if (size_t(ARow) < FFilterMarks.size() && FFilterMarks[size_t(ARow)] != 0)
        return FFilterMarks[size_t(ARow)] == 1;
    return Criteria().Matches([&](int AColumn) {
        // The whole event, not the one line its cell shows.
        if (AColumn == TZNFilterCriteria::WholeLine || AColumn == replOriginalRecordColumn)
            return std::make_pair(FSource->Text(ARow, replOriginalRecordColumn), true);
        const QString text = FSource->index(ARow, AColumn).data().toString();
        return std::make_pair(text, FSource->HasText(ARow, AColumn));
    });
}

double ZNReplSortKey(const QVariant &AValue)
{
    // An invalid value sorts first as minus infinity. Dates become Julian day numbers and times
    // become milliseconds since midnight, so 00:01 keys as 60000.
    if (!AValue.isValid())
        return -std::numeric_limits<double>::infinity();
    switch (AValue.typeId()) {
    case QMetaType::QDate:
        return double(AValue.toDate().toJulianDay());
    case QMetaType::QTime:
        return AValue.toTime().msecsSinceStartOfDay();
    default:
        return AValue.toDouble();
    }
}

double TZNReplFilterProxy::SortKey(int ASourceRow) const
{
    // Keys are filled in row order up to the row asked for, so a call for row 9 on an empty cache
    // reads rows 0 to 9.
    while (int(FSortKeys.size()) <= ASourceRow)
        FSortKeys.push_back(ZNReplSortKey(FSource->Value(int(FSortKeys.size()), SortColumnSet())));
    return FSortKeys[size_t(ASourceRow)];
}

QString TZNReplFilterProxy::SortText(int ASourceRow) const
{
    return FSource->Text(ASourceRow, SortColumnSet());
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
        const QString text = SortText(row);
        // Identical texts share an id: texts A, B, A get ids 0, 1, 0, so the collation ranks only
        // two strings.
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

int TZNReplFilterProxy::Compare(int ARow1, int ARow2) const
{
    if (ReplColumnInfo(SortColumnSet()).Type == TReplColumnInfo::Text) {
        const size_t left = size_t(ARow1), right = size_t(ARow2);
        if (FSortRanks.empty())
            PrepareSortRanks();
        // Rows that came after the ranks were made compare as texts.
        if (left < FSortRanks.size() && right < FSortRanks.size())
            return FSortRanks[left] == FSortRanks[right] ? 0 : (FSortRanks[left] < FSortRanks[right] ? -1 : 1);
        // Either row lies past the ranks, so this pair is compared by its collated texts.
        return FCollation.Compare(SortText(ARow1), SortText(ARow2));
    }
    const double left = SortKey(ARow1), right = SortKey(ARow2);
    return left == right ? 0 : (left < right ? -1 : 1);
}
