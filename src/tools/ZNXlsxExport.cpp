#include "ZNXlsxExport.h"

#include "ZNReplPivot.h"
#include "ZNReplPivotChart.h"
#include "ZNStagingFile.h"
#include "ZNWorkbookPackage.h"

#include <QDir>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <optional>

using namespace Qt::StringLiterals;

QString TZNXlsxExport::WorkbookName(const QString &AFileName)
{
    const qsizetype slash = std::max(AFileName.lastIndexOf(u'/'), AFileName.lastIndexOf(u'\\'));
    const qsizetype dot = AFileName.lastIndexOf(u'.');
    return (dot > slash ? AFileName.left(dot) : AFileName) + u".xlsx"_s;
}

QString TZNXlsxExport::CellText(const QString &AText, bool *ACut)
{
    if (ACut)
        *ACut = false;
    bool plain = AText.size() <= CellLength;
    for (qsizetype i = 0; plain && i < AText.size(); ++i) {
        const char16_t c = AText[i].unicode();
        plain = (c >= 0x20 || c == u'\t' || c == u'\n' || c == u'\r') && c != 0xFFFE && c != 0xFFFF
                && !(c == u'_' && i + 1 < AText.size() && AText[i + 1] == u'x');
    }
    if (plain)
        return AText;

    // A text that reads as an escape keeps its underscore escaped, or the
    // spreadsheet would show the character it names.
    const auto escapeLike = [&](qsizetype AAt) {
        if (AAt + 6 >= AText.size() || AText[AAt + 1] != u'x' || AText[AAt + 6] != u'_')
            return false;
        for (qsizetype i = AAt + 2; i < AAt + 6; ++i) {
            if (!isxdigit(AText[i].toLatin1()) || AText[i].unicode() > 0x7F)
                return false;
        }
        return true;
    };
    // The cell's limit holds for the escaped text, so the cut is made in it,
    // between whole escapes and whole characters. Escaping only lengthens a
    // text: more than a cell's length of it is never looked at.
    QString out;
    out.reserve(std::min(AText.size() + 16, CellLength));
    qsizetype roomForEllipsis = 0; // the longest whole start that leaves room for "…"
    bool cut = false;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t u = AText[i].unicode();
        const qsizetype before = out.size();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF) {
            out += u"_x"_s + QString::number(u, 16).toUpper().rightJustified(4, u'0') + u'_';
        } else if (u == u'_' && escapeLike(i)) {
            out += u"_x005F_"_s;
        } else {
            out += AText[i];
            if (AText[i].isHighSurrogate() && i + 1 < AText.size() && AText[i + 1].isLowSurrogate())
                out += AText[++i];
        }
        if (out.size() > CellLength) {
            out.truncate(before);
            cut = true;
            break;
        }
        if (out.size() <= CellLength - 1)
            roomForEllipsis = out.size();
    }
    if (cut) {
        out.truncate(roomForEllipsis);
        out += QChar(0x2026);
        if (ACut)
            *ACut = true;
    }
    return out;
}

namespace {

// The system's reason when there is one (a full disk), else the library's.
QString NativeError(lxw_error AError, int AErrno = 0)
{
    QString text = AErrno != 0 ? qt_error_string(AErrno) : QString::fromUtf8(lxw_strerror(AError));
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString SheetName(int ANumber) { return ANumber == 1 ? u"Данные"_s : u"Данные (%1)"_s.arg(ANumber); }
const QString PivotSheetName = u"Сводная таблица"_s;

QString TooLongForThePivot(qint64 ASheetRows, QString &AAdvice)
{
    AAdvice = u"Отберите фильтром не больше %1 записей и повторите экспорт."_s.arg(ASheetRows - 1);
    return u"Сводная таблица не построена: записей больше, чем помещается на один лист (%1)."_s.arg(ASheetRows - 1);
}

// Why the workbook could not be written, in words the user can act on: by
// the system's reason where there is one, else AOther.
void Failed(TZNExportResult &AResult, const QString &AFileName, int AErrno, const QString &AOther)
{
    const QString name = QDir::toNativeSeparators(AFileName);
    const QString folder = QDir::toNativeSeparators(QFileInfo(AFileName).absolutePath());
    switch (AErrno) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        AResult.Error = u"На диске не хватает места для книги «%1»."_s.arg(name);
        AResult.Advice = u"Освободите место на диске или сохраните книгу на другой диск."_s;
        return;
    case EACCES:
    case EPERM:
#ifdef EROFS
    case EROFS:
#endif
        AResult.Error = u"Нет права записи в папку «%1»."_s.arg(folder);
        AResult.Advice = u"Сохраните книгу в другую папку."_s;
        return;
    case ENOENT:
        AResult.Error = u"Папка «%1» не существует."_s.arg(folder);
        AResult.Advice = u"Выберите существующую папку."_s;
        return;
    default:
        break;
    }
    AResult.Error = AOther;
    AResult.Advice = u"Проверьте папку и место на диске и повторите экспорт."_s;
}

// The workbook as libxlsxwriter builds it, freed without being written unless
// Close is called.
class TWorkbook
{
public:
    TWorkbook(const QString &AFileName, bool ABig)
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.use_zip64 = ABig ? LXW_TRUE : LXW_FALSE;
        FBook = workbook_new_opt(QFile::encodeName(AFileName).constData(), &options);
    }
    ~TWorkbook()
    {
        if (FBook)
            lxw_workbook_free(FBook);
    }
    lxw_workbook *operator->() const { return FBook; }
    lxw_workbook *Get() const { return FBook; }
    lxw_error Close() { return workbook_close(std::exchange(FBook, nullptr)); }

private:
    lxw_workbook *FBook = nullptr;
};

class TSheetWriter
{
public:
    TSheetWriter(lxw_workbook *ABook, const std::vector<TZNExportColumn> &AColumns)
        : FBook(ABook), FColumns(AColumns), FWidths(AColumns.size(), 0)
    {
        // Bold captions are a little wider than the digits widths are counted in.
        for (size_t i = 0; i < FColumns.size(); ++i)
            FWidths[i] = FColumns[i].Caption.size() * 1.15;
        FCaption = workbook_add_format(ABook);
        format_set_bold(FCaption);
        // The built-in forms that show in the reader's own regional forms.
        FDate = workbook_add_format(ABook);
        format_set_num_format_index(FDate, 14);
        FTime = workbook_add_format(ABook);
        format_set_num_format_index(FTime, 21);
    }

    lxw_worksheet *AddSheet(int ANumber)
    {
        const QString name = SheetName(ANumber);
        lxw_worksheet *sheet = workbook_add_worksheet(FBook, name.toUtf8().constData());
        if (!sheet)
            return nullptr;
        FSheets.push_back(sheet);
        for (size_t i = 0; i < FColumns.size(); ++i) {
            worksheet_write_string(sheet, 0, lxw_col_t(i), TZNXlsxExport::CellText(FColumns[i].Caption).toUtf8().constData(), FCaption);
        }
        worksheet_freeze_panes(sheet, 1, 0);
        return sheet;
    }

    lxw_error Write(lxw_worksheet *ASheet, lxw_row_t ARow, lxw_col_t AColumn, const TZNExportCell &ACell)
    {
        switch (ACell.Kind) {
        case TZNExportCell::Empty:
            return LXW_NO_ERROR;
        case TZNExportCell::Text:
            // Always a string: a text that begins with "=" is not a formula.
            return worksheet_write_string(ASheet, ARow, AColumn, ACell.String.toUtf8().constData(), nullptr);
        case TZNExportCell::Number:
            return worksheet_write_number(ASheet, ARow, AColumn, ACell.Value, nullptr);
        case TZNExportCell::Date:
            return worksheet_write_number(ASheet, ARow, AColumn, ACell.Value, FDate);
        case TZNExportCell::Time:
            return worksheet_write_number(ASheet, ARow, AColumn, ACell.Value, FTime);
        case TZNExportCell::Boolean:
            return worksheet_write_boolean(ASheet, ARow, AColumn, ACell.Value != 0, nullptr);
        }
        return LXW_NO_ERROR;
    }

    // Widens a column to show a value whole, up to a bound.
    void Measure(size_t AColumn, const TZNExportCell &ACell)
    {
        double width = 0;
        switch (ACell.Kind) {
        case TZNExportCell::Empty:
            return;
        case TZNExportCell::Text: {
            // Its first line: a text of many lines is read in its cell, not across the sheet.
            const qsizetype end = ACell.String.indexOf(u'\n');
            // Letters are wider than the digits a width counts.
            width = double(std::min(end < 0 ? ACell.String.size() : end, qsizetype(MaxWidth))) * 1.1;
            break;
        }
        case TZNExportCell::Number:
            width = QString::number(ACell.Value, 'g', 11).size();
            break;
        case TZNExportCell::Date:
            width = 10; // 16.01.2017
            break;
        case TZNExportCell::Time:
            width = 8; // 17:36:17
            break;
        case TZNExportCell::Boolean:
            width = 6; // ИСТИНА
            break;
        }
        FWidths[AColumn] = std::max(FWidths[AColumn], width);
    }

    // Sizes every sheet's columns to what they hold; in constant-memory
    // mode the widths are written when the sheets are packed.
    void SetWidths()
    {
        for (lxw_worksheet *sheet : FSheets) {
            for (size_t i = 0; i < FWidths.size(); ++i)
                worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), std::clamp(FWidths[i] + 2, 4.0, double(MaxWidth)), nullptr);
        }
    }

private:
    lxw_workbook *FBook;
    // Wider columns print as pages of their own; longer texts wrap in the reader.
    static constexpr int MaxWidth = 60;

    const std::vector<TZNExportColumn> &FColumns;
    std::vector<double> FWidths; // in the widths of a digit
    std::vector<lxw_worksheet *> FSheets;
    lxw_format *FCaption;
    lxw_format *FDate;
    lxw_format *FTime;
};

// The pivot's sheet: its columns as wide as the pivot's labels and sums.
// Printed on landscape pages, first across, then down: the pivot's columns
// and the free one beside them at a scale at which they fit the page's
// width, then, past a page break, the chart whole on a page of its own, then
// the pivot's further rows under its captions. The pivot and its chart are
// added to the packed workbook.
void SetUpPivotSheet(lxw_worksheet *ASheet, const TZNReplPivot &APivot)
{
    const auto widths = APivot.ColumnWidths();
    // As the spreadsheet draws widths, in digits of its default font, and a
    // column of the default width.
    double pixels = 64;
    for (size_t i = 0; i < widths.size(); ++i) {
        worksheet_set_column(ASheet, lxw_col_t(i), lxw_col_t(i), widths[i], nullptr);
        pixels += widths[i] * 7 + 5;
    }
    worksheet_set_landscape(ASheet);
    worksheet_set_paper(ASheet, 9); // A4
    // A4's width less the default margins of 0.7", in pixels of 1/96", with
    // room for fonts a little wider than the default (as LibreOffice's are).
    const double printable = (297 / 25.4 - 2 * 0.7) * 96 * 0.9;
    worksheet_set_print_scale(ASheet, uint16_t(std::clamp(int(printable / pixels * 100), 10, 100)));
    lxw_col_t breaks[] = {TZNReplPivotChart::Column, 0};
    worksheet_set_v_pagebreaks(ASheet, breaks);
    worksheet_print_across(ASheet);
    worksheet_repeat_rows(ASheet, TZNReplPivot::TopRow - 1, TZNReplPivot::CaptionRow - 1);
}

} // namespace

QString TZNExportResult::CutNote() const
{
    if (CutCells == 0)
        return {};
    return u"Тексты длиннее 32 767 символов (столько вмещает ячейка) обрезаны, ячеек: %1; первая: %2."_s.arg(CutCells).arg(FirstCut);
}

TZNExportResult TZNXlsxExport::Write(TZNExportRows &ARows, const QString &AFileName, bool APivot,
                                     TZNExportControl *AControl, qint64 ASheetRows)
{
    TZNExportResult result;
    TZNExportControl noControl;
    TZNExportControl &control = AControl ? *AControl : noControl;
    const auto enter = [&](TZNExportStage AStage) {
        control.Stage.store(AStage, std::memory_order_relaxed);
        if (control.OnStage)
            control.OnStage(AStage);
    };
    // Looked at between the stages and within each: a cancelled export writes
    // nothing and replaces nothing, however far it had come.
    const auto cancelled = [&] {
        if (control.Cancelled())
            result.Cancelled = true;
        return result.Cancelled;
    };
    enter(TZNExportStage::Rows);
    const QFileInfo target(AFileName);
    const QString folder = target.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        Failed(result, AFileName, ENOENT, {});
        return result;
    }
    // What killed exports left here before.
    TZNStagingFile::RemoveStale(folder);
    // Written beside the target, on the same disk, and put in its place when
    // complete.
    TZNStagingFile staging;
    if (!staging.Create(AFileName)) {
        Failed(result, AFileName, staging.Errno(),
               u"Не удалось записать в папку «%1»: %2."_s.arg(QDir::toNativeSeparators(folder), staging.ErrorString()));
        return result;
    }
    std::optional<TZNReplPivot> pivot;
    if (APivot) {
        pivot.emplace(ARows.Columns);
        if (!pivot->Error().isEmpty()) {
            result.PivotError = pivot->Error();
            result.Advice = pivot->Advice();
            pivot.reset();
        } else if (ARows.Count > ASheetRows - 1) {
            result.PivotError = TooLongForThePivot(ASheetRows, result.Advice);
            pivot.reset();
        } else if (ARows.Count == 0) {
            // Nothing to sum.
            pivot.reset();
        } else if (!pivot->Begin(ARows.Count)) {
            result.PivotError = pivot->Error();
            pivot.reset();
        }
    }

    // The pivot is added to the packed sheets as they are copied into the
    // workbook; where the workbook cannot be written from a file of its own,
    // it is added in place.
    TZNStagingFile sheetsFile;
    const bool pivotIntoStaging = pivot.has_value() && staging.Handle() >= 0;
    if (pivotIntoStaging && !sheetsFile.Create(AFileName)) {
        Failed(result, AFileName, sheetsFile.Errno(),
               u"Не удалось записать в папку «%1»: %2."_s.arg(QDir::toNativeSeparators(folder), sheetsFile.ErrorString()));
        return result;
    }
    TWorkbook book(pivotIntoStaging ? sheetsFile.Path() : staging.Path(), ARows.Count < 0 || ARows.Count > 100000);
    if (!book.Get()) {
        result.Error = u"Не удалось начать книгу «%1»."_s.arg(QDir::toNativeSeparators(AFileName));
        return result;
    }
    TSheetWriter writer(book.Get(), ARows.Columns);
    // Where the pivot goes: in front of the data, as the spreadsheet's own
    // wizard places it.
    lxw_worksheet *pivotSheet = pivot ? workbook_add_worksheet(book.Get(), PivotSheetName.toUtf8().constData()) : nullptr;
    int sheets = 1;
    lxw_worksheet *sheet = writer.AddSheet(sheets);
    lxw_row_t row = 1;
    std::vector<TZNExportCell> cells;
    while (ARows.Next(cells)) {
        if ((result.Rows & 255) == 0 && cancelled())
            return result;
        if (row >= ASheetRows) {
            sheet = writer.AddSheet(++sheets);
            row = 1;
            // Rows not counted beforehand turn out too many for the pivot's
            // one sheet: its sheet says so.
            if (pivot) {
                result.PivotError = TooLongForThePivot(ASheetRows, result.Advice);
                worksheet_write_string(pivotSheet, 0, 0, result.PivotError.toUtf8().constData(), nullptr);
                pivot.reset();
            }
        }
        for (size_t i = 0; i < cells.size() && i < ARows.Columns.size(); ++i) {
            TZNExportCell &cell = cells[i];
            if (cell.Kind == TZNExportCell::Text) {
                bool cut = false;
                cell.String = CellText(cell.String, &cut);
                if (cut && result.CutCells++ == 0)
                    result.FirstCut = u"лист «%1», строка %2, столбец «%3»"_s.arg(SheetName(sheets)).arg(row + 1).arg(ARows.Columns[i].Caption);
            }
            writer.Measure(i, cell);
            if (const lxw_error error = writer.Write(sheet, row, lxw_col_t(i), cell); error != LXW_NO_ERROR) {
                Failed(result, AFileName, errno,
                       u"Не удалось записать книгу «%1»: %2."_s.arg(QDir::toNativeSeparators(AFileName), NativeError(error)));
                return result;
            }
        }
        if (pivot)
            pivot->Add(cells);
        ++row;
        ++result.Rows;
        control.Done.store(result.Rows, std::memory_order_relaxed);
    }
    if (cancelled())
        return result;
    // Nothing to sum.
    if (pivot && result.Rows == 0)
        pivot.reset();
    if (pivot) {
        worksheet_activate(pivotSheet);
        SetUpPivotSheet(pivotSheet, *pivot);
    }
    writer.SetWidths();
    enter(TZNExportStage::Packing);
    if (cancelled())
        return result;
    errno = 0;
    const lxw_error closed = book.Close();
    const int written = errno;
    if (cancelled())
        return result;
    if (const lxw_error error = closed; error != LXW_NO_ERROR) {
        Failed(result, AFileName, written,
               u"Не удалось записать книгу «%1»: %2."_s.arg(QDir::toNativeSeparators(AFileName), NativeError(error, written)));
        return result;
    }
    if (pivot) {
        enter(TZNExportStage::Pivot);
        TZNWorkbookPackage package;
        package.SetCancel(control.Cancel);
        const bool opened = pivotIntoStaging ? package.Open(sheetsFile.Path(), staging.Handle()) : package.Open(staging.Path());
        if (!opened) {
            Failed(result, AFileName, package.Errno(),
                   u"Не удалось дописать книгу «%1»: %2."_s.arg(QDir::toNativeSeparators(AFileName), package.Error()));
            return result;
        }
        if (!pivot->AddTo(package, {SheetName(1), PivotSheetName, u"xl/worksheets/sheet1.xml"_s, target.fileName()})) {
            result.PivotError = pivot->Error();
            pivot.reset();
        } else if (cancelled()) {
            return result;
        } else if (!package.Commit()) {
            if (!cancelled())
                Failed(result, AFileName, package.Errno(),
                       u"Не удалось дописать книгу «%1»: %2."_s.arg(QDir::toNativeSeparators(AFileName), package.Error()));
            return result;
        }
    }

    // The pivot was given up after the sheets had gone to a file of their
    // own: they are copied as they are.
    if (pivotIntoStaging && !pivot && !staging.CopyFrom(sheetsFile, control.Cancel)) {
        if (!cancelled())
            Failed(result, AFileName, staging.Errno(),
                   u"Не удалось записать книгу «%1»: %2."_s.arg(QDir::toNativeSeparators(AFileName), staging.ErrorString()));
        return result;
    }

    enter(TZNExportStage::Replacing);
    if (cancelled())
        return result;
    // A new file gets the usual permissions, a replaced one keeps its own.
    const QFile::Permissions permissions = target.exists() ? QFile::permissions(AFileName)
                                                           : QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser
                                                                 | QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther;
    if (!staging.Commit(AFileName, permissions)) {
        Failed(result, AFileName, staging.Errno(),
               u"Не удалось записать книгу «%1»: %2."_s.arg(QDir::toNativeSeparators(AFileName), staging.ErrorString()));
        return result;
    }
    result.Written = true;
    result.Sheets = sheets;
    return result;
}
