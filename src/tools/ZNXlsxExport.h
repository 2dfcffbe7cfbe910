#pragma once

#include "ZNExportRows.h"

#include <atomic>
#include <functional>

// How a workbook export went.
struct TZNExportResult
{
    bool Written = false;   // the workbook stands at its name
    bool Cancelled = false; // nothing was written, on request
    QString Error;          // why nothing was written
    QString PivotError;     // written, but without its pivot table: why
    QString Advice;         // what the user can do about Error or PivotError
    qint64 Rows = 0;
    int Sheets = 0;
    // Texts longer than a cell holds, cut: how many, and where the first is.
    qint64 CutCells = 0;
    QString FirstCut;

    // What the user is told of the cut texts; empty when none was cut.
    QString CutNote() const;
};

// The stages of an export, in order.
enum class TZNExportStage : int {
    Rows,      // the rows go onto the sheets
    Packing,   // the sheets are packed into the workbook
    Pivot,     // the pivot table's parts are added
    Replacing, // the finished workbook takes the target's place
};

// Shared by a running export and whoever follows or cancels it.
struct TZNExportControl
{
    std::atomic<qint64> Done{0}; // rows written
    std::atomic<TZNExportStage> Stage{TZNExportStage::Rows};
    // When set, the export stops at the next look, at any stage.
    const std::atomic<bool> *Cancel = nullptr;
    // Called on the export's thread as each stage begins.
    std::function<void(TZNExportStage)> OnStage;

    bool Cancelled() const { return Cancel && Cancel->load(std::memory_order_relaxed); }
};

// Writes a table to an .xlsx workbook: captions in row 1, one row per record,
// values in their types; a table longer than a sheet goes on over further
// sheets. With APivot (the replication table), a pivot table and a chart of
// it go on a sheet of their own in front. Written beside the target and
// renamed over it when complete: a failed or cancelled export leaves any
// existing file as it was.
class TZNXlsxExport
{
public:
    // Rows on a sheet, the captions' row included.
    static constexpr qint64 SheetRows = 1048576;
    // Cells hold at most this many characters.
    static constexpr qsizetype CellLength = 32767;

    // The name with its extension replaced by (or, without one, followed by) ".xlsx".
    static QString WorkbookName(const QString &AFileName);
    // A text as a cell holds it: the characters XML cannot carry (and texts
    // that look like their escapes) escaped the spreadsheet's way, and cut,
    // with "…", to the cell's length; ACut says whether it was cut.
    static QString CellText(const QString &AText, bool *ACut = nullptr);

    // AControl, when given, follows the export and may cancel it.
    static TZNExportResult Write(TZNExportRows &ARows, const QString &AFileName, bool APivot,
                                 TZNExportControl *AControl = nullptr, qint64 ASheetRows = SheetRows);
};
