/*
 * Holds the replication table's rows as events and parses them only when their values are needed.
 * Record is the single path to a row's values: it returns the row's own values when the row holds
 * them, and otherwise parses the event into a 1024-slot cache indexed by row number modulo 1024.
 * Text, Value, DisplayText and data all go through Record. ReplDisplayText turns raw text into
 * what a cell shows, and it is static so worker threads can call it. setData copies the record
 * into the row before changing it, and the append methods only add rows at the end.
 */
#include "replication/ZNReplTableModel.h"

using namespace Qt::StringLiterals;

TZNReplTableModel::TZNReplTableModel(const TZNRegionalSettings &ASettings, QObject *AParent)
    : QAbstractTableModel(AParent), FSettings(ASettings)
{
}

int TZNReplTableModel::rowCount(const QModelIndex &AParent) const
{
    // A table model has no children, so a valid parent has no rows.
    return AParent.isValid() ? 0 : int(FRows.size());
}

int TZNReplTableModel::columnCount(const QModelIndex &AParent) const
{
    return AParent.isValid() ? 0 : ZN_REPL_PARAM_COUNT;
}

const TZNReplRecord &TZNReplTableModel::Record(int ARow) const
{
    // ARow must be in range; it is not checked here.
    const TRow &row = FRows[size_t(ARow)];
    if (row.Values)
        return *row.Values;
    // A screen of rows, a hint's walk upward or a run of sort comparisons
    // asks for the same few rows again and again.
    constexpr size_t CacheSize = 1024;
    // The cache is allocated on first use, and again after Clear empties it.
    if (FParsed.empty())
        FParsed.resize(CacheSize);
    // The slot is chosen by row modulo 1024, so rows 5 and 1029 share slot 5. A reference returned
    // for one of them holds the other row's values once that row is parsed.
    TParsed &parsed = FParsed[size_t(ARow) % CacheSize];
    if (parsed.Row != ARow) {
        parsed.Record = row.Event.Parse(FSettings);
        parsed.Row = ARow;
    }
    return parsed.Record;
}

QVariant TZNReplTableModel::Value(int ARow, int AColumn) const
{
    // The typed value is read from the raw text, not from the shortened display text.
    return ReplColumnValue(FSettings, AColumn, Record(ARow)[size_t(AColumn)]);
}

QString TZNReplTableModel::DisplayText(int ARow, int AColumn) const
{
    return ReplDisplayText(FSettings, AColumn, Text(ARow, AColumn));
}

QString TZNReplTableModel::ReplDisplayText(const TZNRegionalSettings &ASettings, int AColumn, const QString &AText)
{
    // Empty text shows as empty for every column type.
    if (AText.isEmpty())
        return {};
    const TReplColumnInfo::TType type = ReplColumnInfo(AColumn).Type;
    if (type != TReplColumnInfo::Text) {
        // A value that reads is shown in the regional form; one that does not
        // keeps its text.
        const QVariant value = ReplColumnValue(ASettings, AColumn, AText);
        if (value.isValid()) {
            switch (type) {
            case TReplColumnInfo::Number:
                return ASettings.FormatNumber(value.toDouble());
            case TReplColumnInfo::Integer:
                return QString::number(value.toLongLong());
            case TReplColumnInfo::Date:
                return ASettings.FormatDate(value.toDate());
            case TReplColumnInfo::Time:
                return ASettings.FormatTime(value.toTime());
            case TReplColumnInfo::Text:
                break;
            }
        }
    }
    // Cells show one line: an event's text may have many.
    QString shown = AText.left(DisplayLength + 1);
    // Only CR LF pairs become spaces, and this happens before the length test, which then sees the
    // shortened text.
    shown.replace(u"\r\n"_s, u" "_s);
    if (shown.size() > DisplayLength)
        shown = shown.left(DisplayLength) + QChar(0x2026);
    return shown;
}

QVariant TZNReplTableModel::data(const QModelIndex &AIndex, int ARole) const
{
    if (!checkIndex(AIndex, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = AIndex.row();
    const int column = AIndex.column();
    switch (ARole) {
    case Qt::DisplayRole:
        return DisplayText(row, column);
    case Qt::EditRole:
        return Text(row, column);
    case Qt::ToolTipRole: {
        const QString text = DisplayText(row, column);
        // Texts shorter than 60 characters give no hint.
        return text.size() < 60 ? QVariant() : QVariant(text);
    }
    // The full-text role and the edit role both give the uncut raw text.
    case FullTextRole:
        return Text(row, column);
    case ValueRole:
        return Value(row, column);
    case Qt::TextAlignmentRole: {
        const TReplColumnInfo::TType type = ReplColumnInfo(column).Type;
        // Numeric columns are right-aligned; every other column keeps the default alignment.
        if (type == TReplColumnInfo::Number || type == TReplColumnInfo::Integer)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    default:
        return {};
    }
}

bool TZNReplTableModel::setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole)
{
    // Only the edit role on an editable column is accepted; anything else returns false and
    // changes nothing.
    if (ARole != Qt::EditRole || !checkIndex(AIndex, CheckIndexOption::IndexIsValid)
        || !ReplColumnInfo(AIndex.column()).Editable)
        return false;
    TRow &row = FRows[size_t(AIndex.row())];
    // The first edit copies the whole record into the row. Later edits and GivenValues then use
    // the row's own values rather than a cache slot that another row may take over.
    if (!row.Values)
        row.Values = std::make_unique<TZNReplRecord>(Record(AIndex.row()));
    (*row.Values)[size_t(AIndex.column())] = AValue.toString();
    // TZNReplFinder listens for this signal and records the row as edited while a search runs.
    emit dataChanged(AIndex, AIndex);
    return true;
}

Qt::ItemFlags TZNReplTableModel::flags(const QModelIndex &AIndex) const
{
    if (!AIndex.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (ReplColumnInfo(AIndex.column()).Editable)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant TZNReplTableModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const
{
    // Only horizontal display-role headers inside the column range come from the column info;
    // everything else goes to the base class.
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole || ASection < 0 || ASection >= ZN_REPL_PARAM_COUNT)
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    return QString::fromUtf16(ReplColumnInfo(ASection).Caption);
}

void TZNReplTableModel::Append(std::deque<TZNReplEvent> &AEvents, qsizetype ACount)
{
    // A count larger than the deque is clamped to the deque's size, and a count of zero or less
    // adds nothing and emits no signals.
    const qsizetype count = std::min<qsizetype>(ACount, qsizetype(AEvents.size()));
    if (count <= 0)
        return;
    const int first = int(FRows.size());
    beginInsertRows({}, first, first + int(count) - 1);
    for (qsizetype i = 0; i < count; ++i) {
        // Each event is moved out of the front and then popped, so AEvents keeps only what was not
        // taken; rows made from events start with no values.
        FRows.push_back({std::move(AEvents.front()), nullptr});
        AEvents.pop_front();
    }
    endInsertRows();
}

void TZNReplTableModel::AppendRecords(const QList<TZNReplRecord> &ARecords)
{
    if (ARecords.isEmpty())
        return;
    const int first = int(FRows.size());
    beginInsertRows({}, first, first + int(ARecords.size()) - 1);
    for (const TZNReplRecord &record : ARecords)
        FRows.push_back({{}, std::make_unique<TZNReplRecord>(record)});
    endInsertRows();
}

void TZNReplTableModel::Clear()
{
    beginResetModel();
    FRows.clear();
    // shrink_to_fit releases the deque's memory after a large log.
    FRows.shrink_to_fit();
    // The cache is keyed by row number, and the next log reuses the same numbers, so the cache
    // must be emptied too.
    FParsed.clear();
    endResetModel();
}
