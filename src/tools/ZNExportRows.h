#pragma once

#include "ZNCodePage.h"
#include "ZNLogColumns.h"
#include "ZNRegionalSettings.h"
#include "ZNReplLogParser.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class TZNRecordStore;

// One value of a workbook row, in the type it is written with.
struct TZNExportCell
{
    enum TKind : quint8 { Empty, Text, Number, Date, Time, Boolean };
    TKind Kind = Empty;
    // Number: the value. Date and Time: the spreadsheet's serial day (days
    // since 30 December 1899, the time as the fraction). Boolean: 0 or 1.
    double Value = 0;
    QString String;

    static TZNExportCell FromText(QString AText)
    {
        return AText.isEmpty() ? TZNExportCell() : TZNExportCell{Text, 0, std::move(AText)};
    }
};

// A column of the workbook; it is as wide as its values need.
struct TZNExportColumn
{
    QString Caption;
};

// The rows of a table to write, one after another, with their columns. Built
// on the window's thread, read once by the export's.
struct TZNExportRows
{
    std::vector<TZNExportColumn> Columns;
    // How many rows Next gives; -1 when not known beforehand.
    qint64 Count = -1;
    // Fills the next row's cells, one per column; false after the last row.
    std::function<bool(std::vector<TZNExportCell> &)> Next;
};

// The serial day of a date, as spreadsheets count it (with their fictitious
// 29 February 1900); nothing before 1900, which they cannot show.
std::optional<double> ZNSerialDay(QDate ADate);

// A replication value as a typed cell: a text that does not read in its
// column's type stays text.
TZNExportCell ZNReplCell(const TZNRegionalSettings &ASettings, int AColumn, const QString &AText);

// The plain table's rows: ARows of the store in this order, with the columns
// AColumns. Lines are taken by reference (read from the log as they are
// written), edits and bookmarks copied: the store may change meanwhile.
TZNExportRows ZNPlainExportRows(const TZNRecordStore &AStore, const std::vector<int> &ARows,
                                const std::vector<TLogColumn> &AColumns);
// The same from lines given one by one (ANextLine false at the end), as the
// command-line tool reads them; no bookmarks, no edits.
TZNExportRows ZNPlainExportRows(std::function<bool(QByteArray &)> ANextLine, qint64 ACount,
                                const std::vector<TLogColumn> &AColumns, const TZNCodePage &ACodePage);

// One row of the replication table as the export takes it: the event, and
// the values when the row holds them already (given or edited).
struct TZNReplExportRow
{
    TZNReplEvent Event;
    std::shared_ptr<const TZNReplRecord> Values;
};
TZNExportRows ZNReplExportRows(std::vector<TZNReplExportRow> ARows, const std::vector<int> &AColumns,
                               const TZNRegionalSettings &ASettings,
                               const TZNCodePage &ACodePage = TZNCodePage::Windows1251());

// The same from events given one by one (ANextEvent false at the end), as the
// command-line tool reads them: each is taken apart as it is written and not
// kept.
TZNExportRows ZNReplExportRows(std::function<bool(TZNReplEvent &)> ANextEvent, const std::vector<int> &AColumns,
                               const TZNRegionalSettings &ASettings, const TZNCodePage &ACodePage);

// The captions of the columns, as the tables show them.
TZNExportColumn ZNExportColumn(TLogColumn AColumn);
TZNExportColumn ZNReplExportColumn(int AColumn);
