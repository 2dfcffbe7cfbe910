/*
 * Presents the record store as a flat Qt table model and forwards the record sink's inserts,
 * provisional-record updates and clears to the store. Each of these is bracketed by the matching
 * begin/end insert, remove or reset calls, so attached views and proxies stay in step. Display
 * text is cut to DisplayLength with an ellipsis, while the edit and full-text roles return the
 * whole text. A bookmark is a check state in the bookmark column and makes the whole row bold. The
 * new-record callback fires only after its rows are in the model.
 */
#include "plain/ZNLogTableModel.h"

#include <QFont>

TZNLogTableModel::TZNLogTableModel(QObject *AParent) : QAbstractTableModel(AParent) {}

int TZNLogTableModel::rowCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : FStore.Count();
}

int TZNLogTableModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : ZN_LOG_COLUMN_COUNT;
}

QVariant TZNLogTableModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (!checkIndex(AIndex, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = AIndex.row();
    const auto column = static_cast<TLogColumn>(AIndex.column());
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole: {
        if (column == BookmarkColumn)
            return ARole == Qt::EditRole ? QVariant(FStore.Bookmark(row)) : QVariant();
        if (ARole == Qt::EditRole)
            return FStore.Text(row, column);
        // Cells show one line; cut long texts before decoding them.
        QString text = FStore.Text(row, column, DisplayLength + 1);
        if (text.size() > DisplayLength)
            text = text.left(DisplayLength) + QChar(0x2026);
        // A text under 60 characters gets no tooltip.
        if (ARole == Qt::ToolTipRole && text.size() < 60)
            return {};
        return text;
    }
    case FullTextRole:
        return column == BookmarkColumn ? QVariant() : QVariant(FStore.Text(row, column));
    case HasValueRole:
        return FStore.HasValue(row, column);
    case Qt::CheckStateRole:
        if (column == BookmarkColumn)
            return FStore.Bookmark(row) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::FontRole:
        if (FStore.Bookmark(row)) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    default:
        return {};
    }
}

bool TZNLogTableModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole)
{
    if (!checkIndex(AIndex, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    const int row = AIndex.row();
    const auto column = static_cast<TLogColumn>(AIndex.column());
    if (column == BookmarkColumn) {
        if (ARole != Qt::CheckStateRole && ARole != Qt::EditRole)
            return false;
        // For a check state only Checked counts as set; the edit role takes a plain bool. The
        // toggle runs only on a real change, yet an unchanged flag still returns true.
        const bool value = ARole == Qt::CheckStateRole ? AValue.value<Qt::CheckState>() == Qt::Checked : AValue.toBool();
        if (value != FStore.Bookmark(row))
            ToggleBookmark(row);
        return true;
    }
    // The store may refuse an edit, and then no signal is emitted.
    if (ARole != Qt::EditRole || !FStore.SetText(row, column, AValue.toString()))
        return false;
    emit dataChanged(AIndex, AIndex, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

Qt::ItemFlags TZNLogTableModel::flags(const QModelIndex &AIndex) const
{
    // The root's flags are asked for too (by views, and through proxies).
    if (!AIndex.isValid() || !checkIndex(AIndex, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const auto column = static_cast<TLogColumn>(AIndex.column());
    if (column == BookmarkColumn)
        result |= Qt::ItemIsUserCheckable;
    else if (LogColumnInfo(column).Editable)
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant TZNLogTableModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    if (AOrientation != Qt::Horizontal || ASection < 0 || ASection >= ZN_LOG_COLUMN_COUNT)
        return {};
    if (ARole == Qt::DisplayRole)
        return QString::fromUtf16(LogColumnInfo(static_cast<TLogColumn>(ASection)).Caption);
    return {};
}

void TZNLogTableModel::InsertNewRecords(std::span<QByteArray> ALines, bool ANewRecords)
{
    InsertNewRecordsAt(ALines, {}, ANewRecords);
}

void TZNLogTableModel::InsertNewRecordsAt(std::span<QByteArray> ALines, std::span<TZNLinePlace> APlaces,
                                          bool ANewRecords)
{
    if (ALines.empty())
        return;
    // The store picks the first row from ANewRecords. The range is computed before the store
    // changes, because beginInsertRows must come before the insertion.
    const int first = FStore.InsertionRow(ANewRecords);
    const int last = first + int(ALines.size()) - 1;
    beginInsertRows({}, first, last);
    if (APlaces.empty())
        FStore.InsertNewRecords(ALines, ANewRecords);
    else
        FStore.InsertNewRecordsAt(ALines, APlaces, ANewRecords);
    endInsertRows();
    // The callback runs per row after endInsertRows, so it sees the rows already in the model:
    // three lines inserted at row 0 call it for 0, 1 and 2.
    if (ANewRecords && FOnNewRecord) {
        for (int row = first; row <= last; ++row)
            FOnNewRecord(row);
    }
}

void TZNLogTableModel::InsertProvisionalRecord(QByteArray ALine)
{
    const int row = FStore.InsertionRow(true);
    beginInsertRows({}, row, row);
    FStore.InsertProvisionalRecord(std::move(ALine));
    endInsertRows();
    if (FOnNewRecord)
        FOnNewRecord(row);
}

void TZNLogTableModel::ReplaceProvisionalRecord(QByteArray ALine, bool AFinal)
{
    const int row = FStore.ProvisionalRow();
    // With no provisional row, the store's replace adds a row, so it is announced as an insertion;
    // neither the callback nor RecordReplaced follows on this path.
    if (row < 0) {
        // Nothing to replace: the store inserts the line as a new record.
        const int at = FStore.InsertionRow(true);
        beginInsertRows({}, at, at);
        FStore.ReplaceProvisionalRecord(std::move(ALine), AFinal);
        endInsertRows();
        return;
    }
    FStore.ReplaceProvisionalRecord(std::move(ALine), AFinal);
    // The row changed in place, so every column may show new text.
    emit dataChanged(index(row, 0), index(row, ZN_LOG_COLUMN_COUNT - 1));
    emit RecordReplaced(row);
}

void TZNLogTableModel::DropProvisionalRecord()
{
    const int row = FStore.ProvisionalRow();
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    FStore.DropProvisionalRecord();
    endRemoveRows();
}

void TZNLogTableModel::Clear()
{
    beginResetModel();
    FStore.Clear();
    endResetModel();
}

void TZNLogTableModel::ToggleBookmark(int ARow)
{
    // The whole row is refreshed because the font role makes every cell bold.
    FStore.SetBookmark(ARow, !FStore.Bookmark(ARow));
    emit dataChanged(index(ARow, 0), index(ARow, ZN_LOG_COLUMN_COUNT - 1),
                     {Qt::FontRole, Qt::CheckStateRole, Qt::EditRole});
}
