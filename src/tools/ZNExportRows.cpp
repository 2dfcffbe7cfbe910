/*
 * Turns store rows, plain lines or replication events into typed workbook cells, one row per call
 * of a TZNExportRows::Next closure. The building functions run on the caller's thread and capture
 * what the rows need in shared state: line references, bookmarks and edits copied from the store,
 * or the replication rows themselves. The closure reads and parses each line or event only when
 * asked, on the export's thread. Plain lines go through TPlainCells, which parses a line at most
 * once and decodes each field's bytes. Replication values go through ZNReplCell, which keeps
 * numbers, dates and times as numbers.
 */
#include "ZNExportRows.h"

#include "ZNLineParser.h"
#include "ZNRecordStore.h"
#include "ZNReplColumns.h"

#include <QHash>

std::optional<double> ZNSerialDay(QDate ADate)
{
    // An invalid date, or one before 1900, gives no serial day, and ZNReplCell then keeps the cell
    // as text.
    if (!ADate.isValid() || ADate.year() < 1900)
        return std::nullopt;
    const qint64 days = TZNRegionalSettings::ZeroDate().daysTo(ADate);
    // Spreadsheets count a 29 February 1900 that never was: their days before
    // 1 March 1900 are one lower.
    return double(ADate < QDate(1900, 3, 1) ? days - 1 : days);
}

TZNExportCell ZNReplCell(const TZNRegionalSettings &ASettings, int AColumn, const QString &AText)
{
    const QVariant value = ReplColumnValue(ASettings, AColumn, AText);
    // The column's own reading decides the type. A date with no serial day, and any type not
    // listed here, falls through to the original text.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
        return {TZNExportCell::Number, value.toDouble(), {}};
    case QMetaType::QDate:
        if (const std::optional<double> day = ZNSerialDay(value.toDate()))
            return {TZNExportCell::Date, *day, {}};
        break;
    case QMetaType::QTime:
        // A time is the fraction of a day: 12:00:00 is 43,200,000 ms, so 0.5.
        return {TZNExportCell::Time, value.toTime().msecsSinceStartOfDay() / 86400000.0, {}};
    default:
        break;
    }
    return TZNExportCell::FromText(AText);
}

TZNExportColumn ZNExportColumn(TLogColumn AColumn)
{
    // The captions are the ones the column tables hold in UTF-16, so the workbook's headers match
    // the tables on screen.
    const TLogColumnInfo &info = LogColumnInfo(AColumn);
    return {QString::fromUtf16(info.Caption)};
}

TZNExportColumn ZNReplExportColumn(int AColumn)
{
    const TReplColumnInfo &info = ReplColumnInfo(AColumn);
    return {QString::fromUtf16(info.Caption)};
}

namespace {

std::vector<TZNExportColumn> Captions(const std::vector<TLogColumn> &AColumns)
{
    std::vector<TZNExportColumn> columns;
    for (TLogColumn column : AColumns)
        columns.push_back(ZNExportColumn(column));
    return columns;
}

// Takes a plain line apart on the export's thread.
class TPlainCells
{
public:
    // One TPlainCells serves a whole export: FParser and FFields are reused for every line, so
    // Fill must not run on two threads at once.
    TPlainCells(std::vector<TLogColumn> AColumns, TZNCodePage ACodePage)
        : FColumns(std::move(AColumns)), FCodePage(std::move(ACodePage))
    {
    }
    void Fill(const QByteArray &ALine, std::vector<TZNExportCell> &ACells)
    {
        // Every cell starts Empty, so the bookmark column and any field the line lacks stay empty
        // unless set later.
        ACells.assign(FColumns.size(), {});
        bool parsed = false;
        for (size_t i = 0; i < FColumns.size(); ++i) {
            const TLogColumn column = FColumns[i];
            // A bookmark is not part of the line; the closures that call Fill set that column
            // afterwards.
            if (column == BookmarkColumn)
                continue;
            // The whole line is decoded as it stands, without being parsed.
            if (column == OriginalRecordColumn) {
                ACells[i] = TZNExportCell::FromText(FCodePage.ToUnicode(ALine));
                continue;
            }
            // The parse is lazy. An export of only bookmark and original-record columns never
            // parses a line, and other exports parse each line only once, however many columns
            // they take.
            if (!parsed) {
                FParser.Parse(ALine, FFields);
                parsed = true;
            }
            const TZNSpan span = FFields.Spans[column];
            // An absent field, or one of length zero, leaves the cell Empty rather than holding an
            // empty text.
            if (span.HasValue() && span.Length > 0)
                ACells[i] = TZNExportCell::FromText(FCodePage.ToUnicode(QByteArrayView(ALine).sliced(span.Offset, span.Length)));
        }
    }
    const std::vector<TLogColumn> &Columns() const { return FColumns; }

private:
    std::vector<TLogColumn> FColumns;
    TZNCodePage FCodePage;
    TZNLineParser FParser;
    TZNRecordFields FFields;
};

} // namespace

TZNExportRows ZNPlainExportRows(const TZNRecordStore &AStore, const std::vector<int> &ARows,
                                const std::vector<TLogColumn> &AColumns)
{
    // Everything the closure needs is copied now, because the store may change before the export
    // thread gets to each row.
    struct TSnapshot
    {
        std::vector<TZNLineRef> Lines;
        std::vector<bool> Bookmarks;
        // Edited values, by position in Lines and column.
        QHash<quint64, QString> Edits;
        size_t Next = 0;
    };
    auto snapshot = std::make_shared<TSnapshot>();
    snapshot->Lines.reserve(ARows.size());
    // Bookmarks are copied only when their column is exported. Otherwise Bookmarks stays empty,
    // and the closure never indexes it because no column asks for it.
    const bool bookmarks = std::find(AColumns.begin(), AColumns.end(), BookmarkColumn) != AColumns.end();
    for (int row : ARows) {
        // The row's position in the snapshot, not its row number in the store, is what the edit
        // keys are built on.
        const quint64 position = snapshot->Lines.size();
        snapshot->Lines.push_back(AStore.LineRef(row));
        if (bookmarks)
            snapshot->Bookmarks.push_back(AStore.Bookmark(row));
        if (AStore.IsEdited(row)) {
            for (TLogColumn column : AColumns) {
                // Only the editable columns of an edited row are copied; the bookmark column comes
                // from Bookmarks instead.
                if (LogColumnInfo(column).Editable && column != BookmarkColumn)
                    snapshot->Edits.insert((position << 8) | quint64(column), AStore.Text(row, column));
            }
        }
    }
    // std::function needs a copyable callable, so the parser and the snapshot are held through
    // shared pointers.
    auto cells = std::make_shared<TPlainCells>(AColumns, AStore.CodePage());
    TZNExportRows rows;
    rows.Columns = Captions(AColumns);
    rows.Count = qint64(ARows.size());
    rows.Next = [snapshot, cells](std::vector<TZNExportCell> &ACells) {
        TSnapshot &s = *snapshot;
        // Once past the last line, every further call returns false.
        if (s.Next >= s.Lines.size())
            return false;
        const size_t position = s.Next++;
        // Read here, on the export's thread; not needed again afterwards.
        const QByteArray line = std::exchange(s.Lines[position], TZNLineRef()).Read();
        cells->Fill(line, ACells);
        const std::vector<TLogColumn> &columns = cells->Columns();
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i] == BookmarkColumn) {
                ACells[i] = {TZNExportCell::Boolean, s.Bookmarks[position] ? 1.0 : 0.0, {}};
            } else if (!s.Edits.isEmpty()) {
                // The same packing as the insert: position above the low 8 bits, column in them;
                // position 3, column 5 gives 3 * 256 + 5 = 773.
                const auto edit = s.Edits.constFind((quint64(position) << 8) | quint64(columns[i]));
                if (edit != s.Edits.cend())
                    ACells[i] = TZNExportCell::FromText(*edit);
            }
        }
        return true;
    };
    return rows;
}

// Count is passed through as given, so it may be -1 when the caller does not know how many lines
// will come.
TZNExportRows ZNPlainExportRows(std::function<bool(QByteArray &)> ANextLine, qint64 ACount,
                                const std::vector<TLogColumn> &AColumns, const TZNCodePage &ACodePage)
{
    auto cells = std::make_shared<TPlainCells>(AColumns, ACodePage);
    TZNExportRows rows;
    rows.Columns = Captions(AColumns);
    rows.Count = ACount;
    rows.Next = [cells, next = std::move(ANextLine)](std::vector<TZNExportCell> &ACells) {
        QByteArray line;
        if (!next(line))
            return false;
        cells->Fill(line, ACells);
        for (size_t i = 0; i < cells->Columns().size(); ++i) {
            if (cells->Columns()[i] == BookmarkColumn)
                ACells[i] = {TZNExportCell::Boolean, 0, {}};
        }
        return true;
    };
    return rows;
}

TZNExportRows ZNReplExportRows(std::vector<TZNReplExportRow> ARows, const std::vector<int> &AColumns,
                               const TZNRegionalSettings &ASettings, const TZNCodePage &ACodePage)
{
    struct TState
    {
        std::vector<TZNReplExportRow> Rows;
        std::vector<int> Columns;
        TZNRegionalSettings Settings;
        TZNCodePage CodePage;
        size_t Next = 0;
    };
    // The rows are moved in. Columns, settings and code page are copied, so the closure depends on
    // none of the caller's objects.
    auto state = std::make_shared<TState>(TState{std::move(ARows), AColumns, ASettings, ACodePage});
    TZNExportRows rows;
    for (int column : AColumns)
        rows.Columns.push_back(ZNReplExportColumn(column));
    // Here the number of rows is known in advance, unlike the event-by-event form.
    rows.Count = qint64(state->Rows.size());
    rows.Next = [state](std::vector<TZNExportCell> &ACells) {
        TState &s = *state;
        if (s.Next >= s.Rows.size())
            return false;
        // Each row is moved out as it is taken, so its event and values are freed once written.
        TZNReplExportRow row = std::exchange(s.Rows[s.Next++], {});
        // Values the row already holds, given or edited, win over a fresh parse of the event.
        const TZNReplRecord record = row.Values ? *row.Values : row.Event.Parse(s.Settings, s.CodePage);
        ACells.resize(s.Columns.size());
        for (size_t i = 0; i < s.Columns.size(); ++i)
            ACells[i] = ZNReplCell(s.Settings, s.Columns[i], record[size_t(s.Columns[i])]);
        return true;
    };
    return rows;
}

TZNExportRows ZNReplExportRows(std::function<bool(TZNReplEvent &)> ANextEvent, const std::vector<int> &AColumns,
                               const TZNRegionalSettings &ASettings, const TZNCodePage &ACodePage)
{
    // Count stays -1: how many events ANextEvent will give is not known beforehand.
    TZNExportRows rows;
    for (int column : AColumns)
        rows.Columns.push_back(ZNReplExportColumn(column));
    // The columns, settings and code page are captured by value, because the caller's references
    // need not outlive the export thread's work.
    rows.Next = [next = std::move(ANextEvent), AColumns, ASettings, ACodePage](std::vector<TZNExportCell> &ACells) {
        TZNReplEvent event;
        if (!next(event))
            return false;
        const TZNReplRecord record = event.Parse(ASettings, ACodePage);
        ACells.resize(AColumns.size());
        for (size_t i = 0; i < AColumns.size(); ++i)
            ACells[i] = ZNReplCell(ASettings, AColumns[i], record[size_t(AColumns[i])]);
        return true;
    };
    return rows;
}
