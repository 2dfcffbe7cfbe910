// The workbook export: cells in their types, sheets that continue a long
// table, the replication pivot and its chart, and what is left behind when an
// export fails or is cancelled. Where they are installed, openpyxl reads the
// workbooks back, and LibreOffice too, recomputing the pivot.

#include "ZNReplColumns.h"
#include "ZNReplPivot.h"
#include "ZNReplPivotChart.h"
#include "ZNRecordStore.h"
#include "ZNWorkbookReader.h"
#include "ZNXlsxExport.h"

#include <QDir>
#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/file.h>
#endif

using namespace Qt::StringLiterals;

// Registers the cell and stage types so QFETCH can carry them as test data.
Q_DECLARE_METATYPE(TZNExportCell)
Q_DECLARE_METATYPE(TZNExportStage)

namespace {

using TCells = std::vector<TZNExportCell>;

// Shorthands for a text cell and a number cell; a number leaves the third member empty.
TZNExportCell Text(const QString &AText) { return TZNExportCell::FromText(AText); }
TZNExportCell Number(double AValue) { return {TZNExportCell::Number, AValue, {}}; }

// A table of given rows; the count is told unless AUnknownCount.
TZNExportRows Table(const QStringList &ACaptions, std::vector<TCells> ARows, bool AUnknownCount = false)
{
    // Columns come from the captions in order. Count is -1 when the export learns the number of
    // rows only at the end.
    TZNExportRows rows;
    for (const QString &caption : ACaptions)
        rows.Columns.push_back({caption});
    rows.Count = AUnknownCount ? -1 : qint64(ARows.size());
    // The rows and the cursor live in shared pointers so the Next callback can be copied and still
    // hands out each row once, in order. After the last row it returns false.
    auto data = std::make_shared<std::vector<TCells>>(std::move(ARows));
    auto next = std::make_shared<size_t>(0);
    rows.Next = [data, next](TCells &ACells) {
        if (*next >= data->size())
            return false;
        ACells = (*data)[(*next)++];
        return true;
    };
    return rows;
}

// The replication table's columns as it shows them at first.
QStringList ReplCaptions()
{
    // Keeps only the columns flagged Shown, in column order. ReplCells relies on every caption it
    // sets being in this list.
    QStringList captions;
    for (int column = 0; column < ZN_REPL_PARAM_COUNT; ++column) {
        if (ReplColumnInfo(column).Shown)
            captions << QString::fromUtf16(ReplColumnInfo(column).Caption);
    }
    return captions;
}

// One replication record. An absent Time or Count leaves that cell empty, not zero.
struct TReplRow
{
    QString Record, Action, Conflict, Object;
    std::optional<double> Time, Count;
    QString Reception;
};

TCells ReplCells(const TReplRow &ARow)
{
    // Each cell goes to the position of its caption. Every row also gets the date serial 43049 (10
    // November 2017, see serialDay) and the time 0.5, half a day.
    const QStringList captions = ReplCaptions();
    TCells cells(size_t(captions.size()));
    auto set = [&](const QString &ACaption, TZNExportCell ACell) { cells[size_t(captions.indexOf(ACaption))] = std::move(ACell); };
    set(u"Запись"_s, Text(ARow.Record));
    set(u"Действие"_s, Text(ARow.Action));
    set(u"КОНФЛИКТ"_s, Text(ARow.Conflict));
    set(u"Объект"_s, Text(ARow.Object));
    set(u"Тип приёма"_s, Text(ARow.Reception));
    if (ARow.Time)
        set(u"Время"_s, Number(*ARow.Time));
    if (ARow.Count)
        set(u"Записей принято"_s, Number(*ARow.Count));
    set(u"Текущая дата"_s, {TZNExportCell::Date, 43049, {}});
    set(u"Текущее время"_s, {TZNExportCell::Time, 0.5, {}});
    return cells;
}

// Items that differ in letter case only, a blank reception among named ones.
const std::vector<TReplRow> &ReplRows()
{
    // Worked pivot: rows 5 and 6 have a blank reception and drop out. Rows 1 and 2 merge, ignoring
    // case, into ПРИНЯТО/Изменение/(пусто)/Документ with Time 0.5+1.25 = 1.75 and Count 3+2 = 5.
    // Row 4 gives 10 and 0, its Count being absent.
    static const std::vector<TReplRow> rows = {
        {u"ПРИНЯТО"_s, u"Изменение"_s, {}, u"Документ"_s, 0.5, 3, u"Одиночный"_s},
        {u"ПРИНЯТО"_s, u"изменение"_s, {}, u"ДОКУМЕНТ"_s, 1.25, 2, u"Одиночный"_s},
        {u"КОНФЛИКТ"_s, u"Изменение"_s, u"Да"_s, u"Справочник"_s, 2, 1, u"Одиночный"_s},
        {u"ДЕЙСТВИЕ"_s, u"Загрузка"_s, {}, {}, 10, std::nullopt, u"Массовый"_s},
        {u"Приём"_s, u"НАЧАЛО"_s, {}, {}, std::nullopt, std::nullopt, {}},
        {u"ПРИНЯТО"_s, u"Удаление"_s, {}, u"Документ"_s, 4, 7, {}},
    };
    return rows;
}

// Turns replication rows into an export table of the shown columns. AUnknownCount makes the count
// -1.
TZNExportRows ReplTable(const std::vector<TReplRow> &ARows = ReplRows(), bool AUnknownCount = false)
{
    std::vector<TCells> cells;
    for (const TReplRow &row : ARows)
        cells.push_back(ReplCells(row));
    return Table(ReplCaptions(), std::move(cells), AUnknownCount);
}

// Reads a workbook part as UTF-8 text for substring checks.
QString Xml(const TZNWorkbookReader &AReader, const QString &APart) { return QString::fromUtf8(AReader.Part(APart)); }

// What a chart part says of its series and axes.
struct TChartFacts
{
    // One series, with the chart group it sits in and the axis ids that group lists.
    struct TSeries
    {
        QString Group; // barChart, lineChart, ...
        QString Name;  // as cached
        QString NameRef, CategoriesRef, ValuesRef;
        QStringList Values; // as cached
        QStringList Axes;   // its group's axis ids
    };
    // An axis: its element kind, position, crossing, and whether it is deleted.
    struct TAxis
    {
        QString Kind; // catAx, valAx
        QString Position, Crosses;
        bool Deleted = false;
    };
    QList<TSeries> Series;
    QHash<QString, TAxis> Axes; // by id
    QString PivotSource;
    QString Title;
};

// Walks the chart XML once, keeping the path of open element names so each element is classed by
// its parent and ancestors. Only the facts the tests compare are kept.
TChartFacts ReadChart(const QByteArray &AXml)
{
    TChartFacts facts;
    QXmlStreamReader xml(AXml);
    QStringList path; // local names from the root down to the element read
    QString group;    // the chart group being read
    qsizetype groupStart = 0;
    // First points at the pending copy. Once the id is read it points at the entry stored in Axes,
    // so later axPos, crosses and delete change the stored entry.
    TChartFacts::TAxis *axis = nullptr;
    TChartFacts::TAxis pendingAxis; // until its id is read
    // readElementText consumes the element's end tag, so the EndElement branch never sees it. The
    // name pushed for the element is popped here instead, keeping path in step.
    const auto text = [&] {
        path.removeLast();
        return xml.readElementText(QXmlStreamReader::IncludeChildElements);
    };
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement)
            path.removeLast();
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        const QString parent = path.value(path.size() - 1);
        const QString value = xml.attributes().value(u"val"_s).toString();
        path << name;
        // A group's ser elements come before its axId elements. groupStart marks where the group's
        // series begin so each of them receives the ids.
        if (parent == u"plotArea" && name.endsWith(u"Chart")) {
            group = name;
            groupStart = facts.Series.size();
        } else if (parent == u"plotArea" && name.endsWith(u"Ax")) {
            group.clear();
            axis = &pendingAxis;
            pendingAxis = {name, {}, {}, false};
        } else if (name == u"ser" && parent == group) {
            facts.Series.append({group, {}, {}, {}, {}, {}, {}});
        } else if (name == u"axId" && parent == group) {
            for (qsizetype i = groupStart; i < facts.Series.size(); ++i)
                facts.Series[i].Axes << value;
        } else if (name == u"axId" && axis) {
            // The hash pointer stays valid until the next insert, which happens only after the
            // next axis element has pointed axis back at pendingAxis.
            facts.Axes.insert(value, pendingAxis);
            axis = &facts.Axes[value];
        } else if (axis && parent == axis->Kind && name == u"axPos") {
            axis->Position = value;
        } else if (axis && parent == axis->Kind && name == u"crosses") {
            axis->Crosses = value;
        } else if (axis && parent == axis->Kind && name == u"delete") {
            axis->Deleted = value == u"1";
        } else if (name == u"f" && path.contains(u"ser")) {
            const bool tx = path.contains(u"tx"), cat = path.contains(u"cat");
            (tx ? facts.Series.last().NameRef : cat ? facts.Series.last().CategoriesRef : facts.Series.last().ValuesRef) = text();
        } else if (name == u"v" && path.contains(u"ser") && !path.contains(u"cat")) {
            const bool tx = path.contains(u"tx");
            const QString v = text();
            if (tx)
                facts.Series.last().Name = v;
            else
                facts.Series.last().Values << v;
        } else if (name == u"name" && parent == u"pivotSource") {
            facts.PivotSource = text();
        } else if (name == u"t" && path.contains(u"title") && !path.contains(u"plotArea")) {
            facts.Title += text();
        }
    }
    return facts;
}

// Rows with a long conflict text and a long object name among short ones.
std::vector<TReplRow> WideReplRows()
{
    // Adds a seventh row with a reception, which makes a fourth combination, plus long texts for
    // the column widths.
    std::vector<TReplRow> rows = ReplRows();
    rows.push_back({u"КОНФЛИКТ"_s, u"Изменение"_s, u"Запись изменена на обоих узлах обмена, принята версия узла-отправителя"_s,
                    u"Регистр накопления взаиморасчётов с контрагентами"_s, 0.25, 1, u"Одиночный"_s});
    return rows;
}

} // namespace

// Each slot is a test; a _data slot supplies the rows for the slot of the same name.
class TestXlsxExport : public QObject
{
    Q_OBJECT
private slots:
    void workbookName_data();
    void workbookName();
    void serialDay_data();
    void serialDay();
    void cellsKeepTheirTypes_data();
    void cellsKeepTheirTypes();
    void cellTextIsCutAfterEscaping_data();
    void cellTextIsCutAfterEscaping();
    void cutTextsAreCounted();
    void columnsFitTheirContents();
    void longTableContinuesOnFurtherSheets();
    void plainRowsAreASnapshot();
    void pivotPartsAndFields();
    void pivotWithoutBlankReception();
    void pivotNeedsItsColumns_data();
    void pivotNeedsItsColumns();
    void pivotAndChartSummary();
    void pivotSheetLayout();
    void pivotChartBesideThePivot();
    void pivotSheetPrints();
    void secondReaderLoadsTheWorkbook();
    void replTableTooLongForOneSheetHasNoPivot();
    void pivotOfRowsNotCountedBeforehand_data();
    void pivotOfRowsNotCountedBeforehand();
    void failuresLeaveTheFolderAsItWas_data();
    void failuresLeaveTheFolderAsItWas();
    void staleTemporariesAreRemoved();
    void cyrillicNamesAreWritten_data();
    void cyrillicNamesAreWritten();
    void cancelAtEveryStage_data();
    void cancelAtEveryStage();
    void libreOfficeReadsTheWorkbook();

private:
    // Folder for the workbooks of tests that need no folder of their own; it is removed with the
    // test object.
    QTemporaryDir FDir;
};

void TestXlsxExport::workbookName_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    // Only the last path segment's extension is replaced by .xlsx. A dot in a folder is ignored,
    // and a backslash separates folders too.
    QTest::newRow("other extension") << u"/d/report.txt"_s << u"/d/report.xlsx"_s;
    QTest::newRow("none") << u"/d/report"_s << u"/d/report.xlsx"_s;
    QTest::newRow("already") << u"/d/report.xlsx"_s << u"/d/report.xlsx"_s;
    QTest::newRow("last of two") << u"/d/logs.tar.gz"_s << u"/d/logs.tar.xlsx"_s;
    QTest::newRow("dot in folder only") << u"/d.v2/report"_s << u"/d.v2/report.xlsx"_s;
    QTest::newRow("windows folder") << u"C:\\d.v2\\report"_s << u"C:\\d.v2\\report.xlsx"_s;
}

void TestXlsxExport::workbookName()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(TZNXlsxExport::WorkbookName(chosen), written);
}

void TestXlsxExport::serialDay_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<double>("serial"); // -1: none
    QTest::newRow("first day") << QDate(1900, 1, 1) << 1.0;
    // The 1900 date system counts a 29 February 1900, so serial 60 is no real date and 1 March
    // 1900 is 61.
    QTest::newRow("before the false leap day") << QDate(1900, 2, 28) << 59.0;
    QTest::newRow("after it") << QDate(1900, 3, 1) << 61.0;
    QTest::newRow("2017") << QDate(2017, 11, 10) << 43049.0;
    // Dates before 1900 have no serial; -1 stands in for the empty result in the comparison.
    QTest::newRow("before 1900") << QDate(1899, 12, 31) << -1.0;
}

void TestXlsxExport::serialDay()
{
    QFETCH(QDate, date);
    QFETCH(double, serial);
    QCOMPARE(ZNSerialDay(date).value_or(-1), serial);
}

void TestXlsxExport::cellsKeepTheirTypes_data()
{
    QTest::addColumn<TZNExportCell>("cell");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("styled"); // a date or time form

    QTest::newRow("text") << Text(u"Склад №1"_s) << u"inlineStr"_s << u"Склад №1"_s << false;
    // Text that looks like a formula stays an inline string.
    QTest::newRow("formula-like text") << Text(u"=SUM(A1:A9)"_s) << u"inlineStr"_s << u"=SUM(A1:A9)"_s << false;
    // A number has no type attribute, so the reader's empty Type matches a default QString.
    QTest::newRow("number") << Number(0.027) << QString() << u"0.027"_s << false;
    QTest::newRow("date") << TZNExportCell{TZNExportCell::Date, 43049, {}} << QString() << u"43049"_s << true;
    QTest::newRow("time") << TZNExportCell{TZNExportCell::Time, 0.5, {}} << QString() << u"0.5"_s << true;
    QTest::newRow("boolean") << TZNExportCell{TZNExportCell::Boolean, 1, {}} << u"b"_s << u"1"_s << false;
    // A control character is written as its _xHHHH_ escape. Text that already looks like an escape
    // gets its leading underscore escaped as _x005F_ so a reader does not decode it.
    QTest::newRow("control character") << Text(u"a\u0001b"_s) << u"inlineStr"_s << u"a_x0001_b"_s << false;
    QTest::newRow("text like an escape") << Text(u"_x0041_"_s) << u"inlineStr"_s << u"_x005F_x0041_"_s << false;
    // A longer text is cut to 32766 characters plus an ellipsis, 32767 in all.
    QTest::newRow("longer than a cell") << Text(QString(40000, u'я')) << u"inlineStr"_s
                                        << QString(32766, u'я') + QChar(0x2026) << false;
}

void TestXlsxExport::cellsKeepTheirTypes()
{
    QFETCH(TZNExportCell, cell);
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(bool, styled);

    const QString name = FDir.filePath(u"cells.xlsx"_s);
    // One column: sheet row 0 holds the caption, row 1 the value.
    TZNExportRows rows = Table({u"Значение"_s}, {{cell}});
    const TZNExportResult result = TZNXlsxExport::Write(rows, name, false);
    QVERIFY2(result.Written, qPrintable(result.Error));

    const TZNWorkbookReader book(name);
    QVERIFY(book.IsOpen());
    const TZNWorkbookReader::TRows cells = book.Cells(book.Sheets().value(0).second);
    QCOMPARE(cells.value(0).value(0).Value, u"Значение"_s);
    const TZNWorkbookReader::TCell written = cells.value(1).value(0);
    QCOMPARE(written.Type, type);
    QCOMPARE(written.Value, value);
    // Style 0 is the default; dates and times need a style with a number format.
    QCOMPARE(written.Style != 0, styled);
}

void TestXlsxExport::cellTextIsCutAfterEscaping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("cut");
    const QString nul(1, QChar(0));
    // Each escaped character takes seven, so 40000 NULs would grow to 280000.
    QTest::newRow("control characters, seven times a cell") << QString(40000, QChar(0)) << true;
    // 32000 characters fit unescaped but escape to 224000.
    QTest::newRow("control characters that fit unescaped only") << QString(32000, QChar(1)) << true;
    // 32763 plus a seven-character escape is 32770, over 32767, so the cut must fall before the
    // escape.
    QTest::newRow("an escape across the limit") << QString(32763, u'x') + nul + u"tail"_s << true;
    // 32759 plus 7 is 32766, which fits uncut.
    QTest::newRow("an escape just within") << QString(32759, u'x') + nul << false;
    // Each escape-like text escapes to 13 characters, adding 26 to 32760.
    QTest::newRow("escape-like texts across the limit") << QString(32760, u'x') + u"_x0041__x0042_"_s << true;
    // Two candidates sharing an underscore must still read back as the text written.
    QTest::newRow("neighbouring escape-like texts") << u"_x0041_x0042_"_s << false;
    // 32765 units plus two pairs of two units is 32769, over the limit, and a pair must not be
    // split.
    QTest::newRow("a surrogate pair across the limit") << QString(32765, u'x') + u"😀😀"_s << true;
    QTest::newRow("long plain text") << QString(70000, u'x') << true;
}

// What the spreadsheet shows of a cell's text: its escapes decoded.
static QString Shown(const QString &ACell)
{
    // Decodes each _xHHHH_ in turn and copies the text between matches. An uncut cell must
    // therefore read back as its text exactly.
    static const QRegularExpression escape(u"_x([0-9A-F]{4})_"_s);
    QString shown;
    qsizetype at = 0;
    for (const QRegularExpressionMatch &match : escape.globalMatch(ACell)) {
        shown += ACell.mid(at, match.capturedStart() - at) + QChar(char16_t(match.captured(1).toUShort(nullptr, 16)));
        at = match.capturedEnd();
    }
    return shown + ACell.mid(at);
}

void TestXlsxExport::cellTextIsCutAfterEscaping()
{
    QFETCH(QString, text);
    QFETCH(bool, cut);
    bool wasCut = false;
    const QString cell = TZNXlsxExport::CellText(text, &wasCut);
    QCOMPARE(wasCut, cut);
    // Whatever the input, the cell fits the limit.
    QVERIFY(cell.size() <= TZNXlsxExport::CellLength);
    if (!cut) {
        QCOMPARE(Shown(cell), text);
        return;
    }
    // A whole start of the text, then the ellipsis: no escape or character cut in two.
    QVERIFY(cell.endsWith(QChar(0x2026)));
    const QString start = Shown(cell.chopped(1));
    QVERIFY(text.startsWith(start));
    // The cut keeps most of the room. For 40000 NULs, (32767 - 1) / 7 gives 4680 characters before
    // the ellipsis.
    QVERIFY(start.size() > 4000);
    QVERIFY(!start.back().isHighSurrogate());
    // No partial escape is left before the ellipsis.
    QVERIFY(!cell.chopped(1).contains(QRegularExpression(u"_x[0-9A-F]{0,4}$"_s)));
}

void TestXlsxExport::cutTextsAreCounted()
{
    const QString name = FDir.filePath(u"cut.xlsx"_s);
    const QString longText(40000, u'я');
    // Three cells exceed the limit: row b's message, row c's NULs and row d's first column.
    TZNExportRows rows = Table({u"Дата"_s, u"Сообщение"_s},
                               {{Text(u"a"_s), Text(u"short"_s)},
                                {Text(u"b"_s), Text(longText)},
                                {Text(u"c"_s), Text(QString(100000, QChar(0)))},
                                {Text(longText), Text(u"short"_s)}});
    const TZNExportResult result = TZNXlsxExport::Write(rows, name, false);
    QVERIFY2(result.Written, qPrintable(result.Error));
    QCOMPARE(result.CutCells, 3);
    // Sheet row 3 is the caption row plus rows a and b, so b's message is the first cut. The count
    // still includes later cuts in other columns.
    QCOMPARE(result.FirstCut, u"лист «Данные», строка 3, столбец «Сообщение»"_s);
    QVERIFY2(result.CutNote().contains(u"ячеек: 3"_s), qPrintable(result.CutNote()));
    // A workbook with nothing cut gives an empty note.
    QVERIFY(TZNXlsxExport::Write(rows = Table({u"a"_s}, {{Text(u"short"_s)}}), name, false).CutNote().isEmpty());
}

void TestXlsxExport::columnsFitTheirContents()
{
    const QString name = FDir.filePath(u"widths.xlsx"_s);
    const QString conflict = u"Конфликт версий: запись изменена на обоих узлах обмена"_s;
    TZNExportRows rows = Table({u"Дата"_s, u"Время"_s, u"Записей принято"_s, u"КОНФЛИКТ"_s, u"Сообщение"_s, u"Пусто"_s},
                               {{{TZNExportCell::Date, 43049, {}}, {TZNExportCell::Time, 0.73, {}}, Number(4096), Text(conflict),
                                 Text(QString(5000, u'я')), {}},
                                {{TZNExportCell::Date, 43050, {}}, {TZNExportCell::Time, 0.1, {}}, Number(12), Text(u"Да"_s),
                                 Text(u"коротко"_s), {}}});
    QVERIFY(TZNXlsxExport::Write(rows, name, false).Written);
    const TZNWorkbookReader book(name);
    const QByteArray sheet = book.Part(book.Sheets().value(0).second);
    // One width per col element, in column order.
    QList<double> widths;
    for (const QString &width : TZNWorkbookReader::Attributes(sheet, u"col"_s, u"width"_s))
        widths << width.toDouble();
    QCOMPARE(widths.size(), 6);
    // Dates and times print whole; a count is as wide as its caption, not
    // as the window's column; a text as its longest value, up to a bound.
    QVERIFY2(widths[0] >= 11 && widths[0] <= 14, qPrintable(QString::number(widths[0])));
    QVERIFY2(widths[1] >= 9 && widths[1] <= 12, qPrintable(QString::number(widths[1])));
    QVERIFY2(widths[2] >= 17 && widths[2] <= 22, qPrintable(QString::number(widths[2])));
    QVERIFY2(widths[3] >= conflict.size() && widths[3] <= 70, qPrintable(QString::number(widths[3])));
    QVERIFY2(widths[4] >= 55 && widths[4] <= 62, qPrintable(QString::number(widths[4])));
    QVERIFY2(widths[5] >= 4 && widths[5] <= 10, qPrintable(QString::number(widths[5])));
}

void TestXlsxExport::longTableContinuesOnFurtherSheets()
{
    // Three records a sheet; seven records, read without knowing their number.
    std::vector<TCells> data;
    for (int i = 1; i <= 7; ++i)
        data.push_back({Number(i), Text(u"r%1"_s.arg(i))});
    TZNExportRows rows = Table({u"№"_s, u"Текст"_s}, std::move(data), true);
    const QString name = FDir.filePath(u"long.xlsx"_s);
    // The last argument counts sheet rows including the caption row, so each sheet holds three
    // records: seven make sheets of 3, 3 and 1.
    const TZNExportResult result = TZNXlsxExport::Write(rows, name, false, nullptr, 4);
    QVERIFY2(result.Written, qPrintable(result.Error));
    QCOMPARE(result.Rows, 7);
    QCOMPARE(result.Sheets, 3);

    const TZNWorkbookReader book(name);
    const auto sheets = book.Sheets();
    QCOMPARE(sheets.size(), 3);
    QStringList names;
    QStringList numbers;
    for (const auto &[sheetName, part] : sheets) {
        names << sheetName;
        const TZNWorkbookReader::TRows cells = book.Cells(part);
        // Each continuation sheet repeats the captions.
        QCOMPARE(cells.value(0).value(1).Value, u"Текст"_s);
        for (qsizetype row = 1; row < cells.size(); ++row)
            numbers << cells[row].value(0).Value;
    }
    QCOMPARE(names, (QStringList{u"Данные"_s, u"Данные (2)"_s, u"Данные (3)"_s}));
    QCOMPARE(numbers, (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s}));
}

void TestXlsxExport::plainRowsAreASnapshot()
{
    TZNRecordStore store;
    std::vector<QByteArray> lines = {"10.11.2017\t12:00:00\t1\t\t\t\t\tfirst", "10.11.2017\t12:00:01\t2\t\t\t\t\tsecond",
                                     "10.11.2017\t12:00:02\t3\t\t\t\t\tthird"};
    store.InsertNewRecords(lines, false);
    // Marks row 2 and bookmarks row 0 before the rows are taken, so the export shows both.
    QVERIFY(store.SetText(2, InfoColumn, u"пометка"_s));
    store.SetBookmark(0, true);

    // Rows in the view's order, columns in the view's order.
    TZNExportRows rows = ZNPlainExportRows(store, {2, 0}, {BookmarkColumn, MessageColumn, InfoColumn, DateColumn});
    // What the window does meanwhile is not seen.
    std::vector<QByteArray> more = {"11.11.2017\t00:00:00\t9\t\t\t\t\tlater"};
    // A new record, another mark and a cleared bookmark, all made after ZNPlainExportRows
    // returned, must not reach the export.
    store.InsertNewRecords(more, true);
    QVERIFY(store.SetText(3, InfoColumn, u"другая"_s));
    store.SetBookmark(1, false);

    QStringList seen;
    TCells cells;
    while (rows.Next(cells)) {
        QCOMPARE(cells.size(), size_t(4));
        // The bookmark column exports as a boolean: row 2 unmarked (0), row 0 marked (1).
        QCOMPARE(cells[0].Kind, TZNExportCell::Boolean);
        seen << u"%1|%2|%3|%4"_s.arg(cells[0].Value).arg(cells[1].String, cells[2].String, cells[3].String);
    }
    QCOMPARE(seen, (QStringList{u"0|third|пометка|10.11.2017"_s, u"1|first||10.11.2017"_s}));
    // The bookmark column has an empty caption.
    QCOMPARE(rows.Columns[0].Caption, QString());
    QCOMPARE(rows.Columns[1].Caption, u"Сообщение"_s);
}

void TestXlsxExport::pivotPartsAndFields()
{
    const QString name = FDir.filePath(u"repl.xlsx"_s);
    TZNExportRows rows = ReplTable();
    const TZNExportResult result = TZNXlsxExport::Write(rows, name, true);
    QVERIFY2(result.Written, qPrintable(result.Error));
    QVERIFY2(result.PivotError.isEmpty(), qPrintable(result.PivotError));

    const TZNWorkbookReader book(name);
    const QStringList parts = book.Parts();
    // The pivot adds a cache definition with its records and relationships, and a table with its
    // relationships.
    for (const QString &part : {u"xl/pivotCache/pivotCacheDefinition1.xml"_s, u"xl/pivotCache/pivotCacheRecords1.xml"_s,
                                u"xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels"_s, u"xl/pivotTables/pivotTable1.xml"_s,
                                u"xl/pivotTables/_rels/pivotTable1.xml.rels"_s})
        QVERIFY2(parts.contains(part), qPrintable(part));

    // The pivot's sheet comes first; the data follow it.
    const auto sheets = book.Sheets();
    QCOMPARE(sheets.value(0).first, u"Сводная таблица"_s);
    QCOMPARE(sheets.value(1).first, u"Данные"_s);

    // Content types name each new part; the workbook lists its cache after
    // the calculation properties; relationship ids stay distinct.
    const QString types = Xml(book, u"[Content_Types].xml"_s);
    for (const QString &type : {u"pivotCacheDefinition+xml"_s, u"pivotCacheRecords+xml"_s, u"pivotTable+xml"_s})
        QVERIFY2(types.contains(u"spreadsheetml."_s + type), qPrintable(type));
    const QStringList workbookChildren = TZNWorkbookReader::Children(book.Part(u"xl/workbook.xml"_s));
    // The workbook schema fixes the order of its children, so pivotCaches must come right after
    // calcPr.
    QCOMPARE(workbookChildren.indexOf(u"pivotCaches"_s), workbookChildren.indexOf(u"calcPr"_s) + 1);
    for (const QString &rels : {u"xl/_rels/workbook.xml.rels"_s, u"xl/worksheets/_rels/sheet1.xml.rels"_s}) {
        const QStringList ids = TZNWorkbookReader::Attributes(book.Part(rels), u"Relationship"_s, u"Id"_s);
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
    }
    // The pivot table belongs to sheet1, the first sheet.
    QVERIFY(Xml(book, u"xl/worksheets/_rels/sheet1.xml.rels"_s).contains(u"../pivotTables/pivotTable1.xml"_s));

    // One cache field per column, named by its caption, in column order;
    // items only for the fields on the axes, without regard to letter case.
    const QByteArray definition = book.Part(u"xl/pivotCache/pivotCacheDefinition1.xml"_s);
    QCOMPARE(TZNWorkbookReader::Attributes(definition, u"cacheField"_s, u"name"_s), ReplCaptions());
    // The caption row plus six records make rows 1 to 7.
    QCOMPARE(TZNWorkbookReader::Attributes(definition, u"worksheetSource"_s, u"ref"_s), QStringList{u"A1:L7"_s});
    QCOMPARE(TZNWorkbookReader::Attributes(definition, u"worksheetSource"_s, u"sheet"_s), QStringList{u"Данные"_s});
    // refreshOnLoad asks the spreadsheet to recompute the cache when the workbook opens.
    QCOMPARE(TZNWorkbookReader::Attributes(definition, u"pivotCacheDefinition"_s, u"refreshOnLoad"_s), QStringList{u"1"_s});
    const QStringList itemCounts = TZNWorkbookReader::Attributes(definition, u"sharedItems"_s, u"count"_s);
    const QStringList captions = ReplCaptions();
    // Distinct items over all six rows, ignoring case. Запись 4: ПРИНЯТО, КОНФЛИКТ, ДЕЙСТВИЕ,
    // Приём. Действие 4: Изменение, Загрузка, НАЧАЛО, Удаление. КОНФЛИКТ 2: blank and Да. Объект
    // 3: Документ, Справочник, blank. Тип приёма 3: Одиночный, Массовый, blank. Fields off the
    // axes have no count, and an absent value compares as an empty string.
    const QHash<QString, QString> expectedCounts = {
        {u"Запись"_s, u"4"_s}, {u"Действие"_s, u"4"_s}, {u"КОНФЛИКТ"_s, u"2"_s}, {u"Объект"_s, u"3"_s}, {u"Тип приёма"_s, u"3"_s},
    };
    for (qsizetype i = 0; i < captions.size(); ++i)
        QCOMPARE(itemCounts.value(i), expectedCounts.value(captions[i]));
    const QStringList strings = TZNWorkbookReader::Attributes(definition, u"s"_s, u"v"_s);
    // A merged item is named by the spelling met first.
    QVERIFY(strings.contains(u"Изменение"_s));
    QVERIFY(!strings.contains(u"изменение"_s));
    QVERIFY(!strings.contains(u"ДОКУМЕНТ"_s));

    const QByteArray records = book.Part(u"xl/pivotCache/pivotCacheRecords1.xml"_s);
    // One cache record per data row.
    QCOMPARE(TZNWorkbookReader::Attributes(records, u"r"_s, u"x"_s).size(), 6);

    // The table: the page field with several items allowed and its blank
    // hidden, the row fields in order, two named sums laid out as columns.
    const QByteArray table = book.Part(u"xl/pivotTables/pivotTable1.xml"_s);
    const QStringList axes = TZNWorkbookReader::Attributes(table, u"pivotField"_s, u"axis"_s);
    QCOMPARE(axes.size(), captions.size());
    QCOMPARE(axes.value(captions.indexOf(u"Тип приёма"_s)), u"axisPage"_s);
    QCOMPARE(TZNWorkbookReader::Attributes(table, u"pivotField"_s, u"multipleItemSelectionAllowed"_s)
                 .value(captions.indexOf(u"Тип приёма"_s)),
             u"1"_s);
    const QStringList rowFields = TZNWorkbookReader::Attributes(table, u"field"_s, u"x"_s);
    // Field -2 stands for the data fields, placing the two sums as columns after the four row
    // fields.
    QCOMPARE(rowFields, (QStringList{QString::number(captions.indexOf(u"Запись"_s)), QString::number(captions.indexOf(u"Действие"_s)),
                                     QString::number(captions.indexOf(u"КОНФЛИКТ"_s)), QString::number(captions.indexOf(u"Объект"_s)),
                                     u"-2"_s}));
    QCOMPARE(TZNWorkbookReader::Attributes(table, u"pageField"_s, u"fld"_s),
             QStringList{QString::number(captions.indexOf(u"Тип приёма"_s))});
    QCOMPARE(TZNWorkbookReader::Attributes(table, u"dataField"_s, u"name"_s),
             (QStringList{u"Сумма по полю Время"_s, u"Сумма по полю Записей принято"_s}));
    QCOMPARE(TZNWorkbookReader::Attributes(table, u"dataField"_s, u"fld"_s),
             (QStringList{QString::number(captions.indexOf(u"Время"_s)), QString::number(captions.indexOf(u"Записей принято"_s))}));
    // Sums shown to two places and whole, not to their last binary digits
    // (80.9820000000002).
    QCOMPARE(TZNWorkbookReader::Attributes(table, u"dataField"_s, u"numFmtId"_s), (QStringList{u"4"_s, u"3"_s}));
    // Exactly one item is hidden: the reception field's blank.
    QCOMPARE(TZNWorkbookReader::Attributes(table, u"item"_s, u"h"_s).count(u"1"_s), 1);
}

void TestXlsxExport::pivotWithoutBlankReception()
{
    std::vector<TReplRow> rows(ReplRows().begin(), ReplRows().begin() + 4);
    const QString name = FDir.filePath(u"noblank.xlsx"_s);
    TZNExportRows table = ReplTable(rows);
    const TZNExportResult result = TZNXlsxExport::Write(table, name, true);
    QVERIFY(result.Written);
    QVERIFY(result.PivotError.isEmpty());
    const TZNWorkbookReader book(name);
    // With no blank reception there is nothing to hide.
    QCOMPARE(TZNWorkbookReader::Attributes(book.Part(u"xl/pivotTables/pivotTable1.xml"_s), u"item"_s, u"h"_s).count(u"1"_s), 0);
}

void TestXlsxExport::pivotNeedsItsColumns_data()
{
    QTest::addColumn<QString>("hidden");
    // One data row per column the pivot needs.
    for (const char16_t *caption : TZNReplPivot::Captions())
        QTest::newRow(QString::fromUtf16(caption).toUtf8().constData()) << QString::fromUtf16(caption);
}

void TestXlsxExport::pivotNeedsItsColumns()
{
    QFETCH(QString, hidden);
    QStringList captions = ReplCaptions();
    const qsizetype column = captions.indexOf(hidden);
    captions.removeAt(column);
    std::vector<TCells> data;
    for (const TReplRow &row : ReplRows()) {
        TCells cells = ReplCells(row);
        // Drops the hidden column's cell from every row so cells and captions stay aligned.
        cells.erase(cells.begin() + column);
        data.push_back(std::move(cells));
    }
    TZNExportRows rows = Table(captions, std::move(data));
    const QString name = FDir.filePath(u"hidden.xlsx"_s);
    const TZNExportResult result = TZNXlsxExport::Write(rows, name, true);

    // The data are written; the pivot is not, and the reason names the column.
    QVERIFY(result.Written);
    QVERIFY2(result.PivotError.contains(hidden), qPrintable(result.PivotError));
    const TZNWorkbookReader book(name);
    QVERIFY(!book.Parts().contains(u"xl/pivotTables/pivotTable1.xml"_s));
    QCOMPARE(book.Sheets().size(), 1);
    // The caption row plus six records.
    QCOMPARE(book.Cells(book.Sheets()[0].second).size(), 7);
}

void TestXlsxExport::pivotAndChartSummary()
{
    // Sums by record, action, conflict and object over the rows whose
    // reception is not blank, in the pivot's order.
    TZNReplPivot pivot(Table(ReplCaptions(), {}).Columns);
    QVERIFY(pivot.Error().isEmpty());
    // Begin is told the row count; Add then takes each row's cells.
    QVERIFY(pivot.Begin(qint64(ReplRows().size())));
    for (const TReplRow &row : ReplRows())
        pivot.Add(ReplCells(row));
    QStringList summary;
    for (const TZNReplPivot::TSummaryRow &row : pivot.Summary())
        summary << QStringList(row.Items.begin(), row.Items.end()).join(u'/') + u"=%1;%2"_s.arg(row.Sums[0]).arg(row.Sums[1]);
    // Ordered by record: ДЕЙСТВИЕ, КОНФЛИКТ, ПРИНЯТО. Blank fields show as (пусто), and an absent
    // count sums as 0.
    QCOMPARE(summary, (QStringList{u"ДЕЙСТВИЕ/Загрузка/(пусто)/(пусто)=10;0"_s, u"КОНФЛИКТ/Изменение/Да/Справочник=2;1"_s,
                                   u"ПРИНЯТО/Изменение/(пусто)/Документ=1.75;5"_s}));
    // From row 3: a row over the sums, the captions, a row per combination,
    // the grand total; the four row fields and the two sums side by side.
    QCOMPARE(pivot.Location(), u"A3:F8"_s);
}

void TestXlsxExport::pivotSheetLayout()
{
    const QString name = FDir.filePath(u"layout.xlsx"_s);
    const std::vector<TReplRow> rows = WideReplRows();
    TZNExportRows table = ReplTable(rows);
    QVERIFY(TZNXlsxExport::Write(table, name, true).Written);
    const TZNWorkbookReader book(name);

    // At A3, under the page field: the captions in row 4, the items from
    // row 5 (four combinations, the blank reception's left out), the grand
    // total in row 9; a field in each column, no subtotals among the items.
    const QByteArray pivot = book.Part(u"xl/pivotTables/pivotTable1.xml"_s);
    // The fourth combination, from the added row, pushes the grand total to row 9.
    QCOMPARE(TZNWorkbookReader::Attributes(pivot, u"location"_s, u"ref"_s), QStringList{u"A3:F9"_s});
    QCOMPARE(TZNWorkbookReader::Attributes(pivot, u"location"_s, u"rowPageCount"_s), QStringList{u"1"_s});
    QCOMPARE(TZNWorkbookReader::Attributes(pivot, u"location"_s, u"firstHeaderRow"_s), QStringList{u"1"_s});
    QCOMPARE(TZNWorkbookReader::Attributes(pivot, u"location"_s, u"firstDataRow"_s), QStringList{u"2"_s});
    // Offsets count from the location's top-left: captions at row 4, data from row 5, sums from
    // column E (index 4).
    QCOMPARE(TZNWorkbookReader::Attributes(pivot, u"location"_s, u"firstDataCol"_s), QStringList{u"4"_s});
    const QStringList captions = ReplCaptions();
    const QStringList axes = TZNWorkbookReader::Attributes(pivot, u"pivotField"_s, u"axis"_s);
    const QStringList compact = TZNWorkbookReader::Attributes(pivot, u"pivotField"_s, u"compact"_s);
    const QStringList outline = TZNWorkbookReader::Attributes(pivot, u"pivotField"_s, u"outline"_s);
    const QStringList subtotal = TZNWorkbookReader::Attributes(pivot, u"pivotField"_s, u"defaultSubtotal"_s);
    for (qsizetype i = 0; i < captions.size(); ++i) {
        QCOMPARE(compact.value(i), u"0"_s);
        QCOMPARE(outline.value(i), u"0"_s);
        // Only row fields carry defaultSubtotal, set to 0; the others leave it out.
        QCOMPARE(subtotal.value(i), axes.value(i) == u"axisRow" ? u"0"_s : QString());
    }

    // The pivot's columns show its labels whole: column A the page field's
    // caption, B to D their fields' longest items, E and F the sums' names.
    QList<double> widths;
    for (const QString &width : TZNWorkbookReader::Attributes(book.Part(book.Sheets().value(0).second), u"col"_s, u"width"_s))
        widths << width.toDouble();
    QCOMPARE(widths.size(), TZNReplPivot::ColumnCount);
    // Longest value of a text member over the rows, chosen through a pointer to member.
    const auto longest = [&](QString TReplRow::*AField) {
        qsizetype length = 0;
        for (const TReplRow &row : rows)
            length = std::max(length, (row.*AField).size());
        return double(length);
    };
    QVERIFY2(widths[0] >= u"Тип приёма"_s.size(), qPrintable(QString::number(widths[0])));
    // Column B also shows the page field's label for several selected items.
    QVERIFY2(widths[1] >= u"(Несколько элементов)"_s.size(), qPrintable(QString::number(widths[1])));
    QVERIFY2(widths[1] >= longest(&TReplRow::Action), qPrintable(QString::number(widths[1])));
    QVERIFY2(widths[2] >= longest(&TReplRow::Conflict), qPrintable(QString::number(widths[2])));
    QVERIFY2(widths[3] >= longest(&TReplRow::Object), qPrintable(QString::number(widths[3])));
    QVERIFY2(widths[4] >= TZNReplPivot::DataFieldName(0).size(), qPrintable(QString::number(widths[4])));
    QVERIFY2(widths[5] >= TZNReplPivot::DataFieldName(1).size(), qPrintable(QString::number(widths[5])));
    // Not the widest column's width everywhere.
    QVERIFY2(widths[0] < 20, qPrintable(QString::number(widths[0])));
}

void TestXlsxExport::pivotChartBesideThePivot()
{
    const QString name = FDir.filePath(u"chart.xlsx"_s);
    TZNExportRows rows = ReplTable();
    QVERIFY(TZNXlsxExport::Write(rows, name, true).Written);
    const TZNWorkbookReader book(name);

    // The chart is drawn on the pivot's sheet, from a part of its own; no
    // sheet holds a copy of the sums.
    QCOMPARE(book.Sheets().size(), 2);
    const QString sheetRels = Xml(book, u"xl/worksheets/_rels/sheet1.xml.rels"_s);
    QVERIFY2(sheetRels.contains(u"../drawings/drawing1.xml"_s), qPrintable(sheetRels));
    QCOMPARE(TZNWorkbookReader::Attributes(book.Part(u"xl/worksheets/sheet1.xml"_s), u"drawing"_s, u"id"_s).size(), 1);
    QVERIFY(Xml(book, u"xl/drawings/_rels/drawing1.xml.rels"_s).contains(u"../charts/chart1.xml"_s));
    const QString types = Xml(book, u"[Content_Types].xml"_s);
    QVERIFY(types.contains(u"/xl/drawings/drawing1.xml"_s));
    QVERIFY(types.contains(u"/xl/charts/chart1.xml"_s));

    // Anchored right of the pivot's last column, level with its first row,
    // so that it hides no cell of the pivot or of its page field.
    const QByteArray drawing = book.Part(u"xl/drawings/drawing1.xml"_s);
    const QStringList from = TZNWorkbookReader::Texts(drawing, u"from"_s);
    QCOMPARE(from.size(), 1);
    const QStringList columns = TZNWorkbookReader::Texts(drawing, u"col"_s);
    const QStringList rowsFrom = TZNWorkbookReader::Texts(drawing, u"row"_s);
    QVERIFY2(columns.value(0).toInt() > TZNReplPivot::ColumnCount, qPrintable(columns.value(0)));
    // Drawing anchors count rows from 0, hence TopRow - 1.
    QCOMPARE(rowsFrom.value(0).toInt(), TZNReplPivot::TopRow - 1);
    // Without absolute anchoring the chart moves with the cells.
    QVERIFY2(!QString::fromUtf8(drawing).contains(u"editAs=\"absolute\""_s), drawing.constData());

    const TChartFacts chart = ReadChart(book.Part(u"xl/charts/chart1.xml"_s));
    QCOMPARE(chart.Title, TZNReplPivotChart::Title());
    // A pivot chart of the pivot table, which follows the pivot's filter.
    const QString table = TZNWorkbookReader::Attributes(book.Part(u"xl/pivotTables/pivotTable1.xml"_s), u"pivotTableDefinition"_s,
                                                        u"name"_s)
                              .value(0);
    // The source names the file, the sheet and the pivot table by its name.
    QCOMPARE(chart.PivotSource, u"[chart.xlsx]Сводная таблица!"_s + table);
    // Each of the two series has a chartFormat entry pointing at chart 0.
    QCOMPARE(TZNWorkbookReader::Attributes(book.Part(u"xl/pivotTables/pivotTable1.xml"_s), u"chartFormat"_s, u"chart"_s),
             (QStringList{u"0"_s, u"0"_s}));

    // Its series are the pivot's columns of sums, by the pivot's rows; the
    // time on the left axis, the records received on one of their own.
    QCOMPARE(chart.Series.size(), 2);
    const TChartFacts::TSeries &time = chart.Series[0];
    const TChartFacts::TSeries &count = chart.Series[1];
    QCOMPARE(time.Name, TZNReplPivot::DataFieldName(0));
    QCOMPARE(count.Name, TZNReplPivot::DataFieldName(1));
    // E4 and F4 hold the sums' captions. A5:D7 hold the four row fields of the three combinations,
    // and E and F rows 5 to 7 hold the sums.
    QCOMPARE(time.NameRef, u"'Сводная таблица'!$E$4"_s);
    QCOMPARE(count.NameRef, u"'Сводная таблица'!$F$4"_s);
    QCOMPARE(time.CategoriesRef, u"'Сводная таблица'!$A$5:$D$7"_s);
    QCOMPARE(count.CategoriesRef, time.CategoriesRef);
    QCOMPARE(time.ValuesRef, u"'Сводная таблица'!$E$5:$E$7"_s);
    QCOMPARE(count.ValuesRef, u"'Сводная таблица'!$F$5:$F$7"_s);
    // The cached values match pivotAndChartSummary.
    QCOMPARE(time.Values, (QStringList{u"10"_s, u"2"_s, u"1.75"_s}));
    QCOMPARE(count.Values, (QStringList{u"0"_s, u"1"_s, u"5"_s}));

    // Each of the two groups has a category and a value axis, four in all.
    QCOMPARE(chart.Axes.size(), 4);
    // Finds the value axis among the ids of a series' group, or a default axis if none matches.
    const auto valueAxis = [&](const TChartFacts::TSeries &ASeries) {
        for (const QString &id : ASeries.Axes) {
            if (chart.Axes.value(id).Kind == u"valAx")
                return chart.Axes.value(id);
        }
        return TChartFacts::TAxis();
    };
    QVERIFY(time.Group != count.Group);
    QCOMPARE(valueAxis(time).Position, u"l"_s);
    // The count's axis stands on the right and crosses the category axis at its maximum.
    QCOMPARE(valueAxis(count).Position, u"r"_s);
    QCOMPARE(valueAxis(count).Crosses, u"max"_s);
    QVERIFY(!valueAxis(time).Deleted);
    QVERIFY(!valueAxis(count).Deleted);
}

void TestXlsxExport::pivotSheetPrints()
{
    const QString name = FDir.filePath(u"print.xlsx"_s);
    const std::vector<TReplRow> rows = WideReplRows();
    TZNExportRows table = ReplTable(rows);
    QVERIFY(TZNXlsxExport::Write(table, name, true).Written);
    const TZNWorkbookReader book(name);
    const QByteArray sheet = book.Part(book.Sheets().value(0).second);

    // Landscape A4, across then down: the pivot's columns on the first page,
    // the chart past a break on the second, the rest of the pivot after.
    QCOMPARE(TZNWorkbookReader::Attributes(sheet, u"pageSetup"_s, u"orientation"_s), QStringList{u"landscape"_s});
    // Paper size 9 is A4 in SpreadsheetML.
    QCOMPARE(TZNWorkbookReader::Attributes(sheet, u"pageSetup"_s, u"paperSize"_s), QStringList{u"9"_s});
    QCOMPARE(TZNWorkbookReader::Attributes(sheet, u"pageSetup"_s, u"pageOrder"_s), QStringList{u"overThenDown"_s});
    // One column break, before the chart's column.
    QCOMPARE(TZNWorkbookReader::Attributes(sheet, u"brk"_s, u"id"_s), QStringList{QString::number(TZNReplPivotChart::Column)});
    // With fit-to-page off or absent, the scale attribute applies; an absent scale means 100.
    QCOMPARE(TZNWorkbookReader::Attributes(sheet, u"pageSetUpPr"_s, u"fitToPage"_s).value(0, u"0"_s), u"0"_s);
    const double scale = TZNWorkbookReader::Attributes(sheet, u"pageSetup"_s, u"scale"_s).value(0, u"100"_s).toDouble() / 100;

    // In pixels of the default font: the page's width less its margins holds
    // the pivot's columns and the one left free; the chart's page holds the
    // chart and the two rows above it.
    double pivotWidth = 64;
    for (const QString &width : TZNWorkbookReader::Attributes(sheet, u"col"_s, u"width"_s))
        pivotWidth += width.toDouble() * 7 + 5;
    // Landscape A4 is 297 by 210 mm, less margins of 0.7 and 0.75 inch on each side, at 96 pixels
    // an inch.
    const double pageWidth = (297 / 25.4 - 0.7 - 0.7) * 96;
    const double pageHeight = (210 / 25.4 - 0.75 - 0.75) * 96;
    QVERIFY2(pivotWidth * scale <= pageWidth, qPrintable(u"%1 at %2"_s.arg(pivotWidth).arg(scale)));
    QVERIFY2(scale >= 0.5, qPrintable(QString::number(scale)));
    const QByteArray drawing = book.Part(u"xl/drawings/drawing1.xml"_s);
    // Extents are in EMUs, 9525 to a pixel at 96 per inch.
    const double chartWidth = TZNWorkbookReader::Attributes(drawing, u"ext"_s, u"cx"_s).value(0).toDouble() / 9525;
    const double chartHeight = TZNWorkbookReader::Attributes(drawing, u"ext"_s, u"cy"_s).value(0).toDouble() / 9525;
    QVERIFY(chartWidth > 0 && chartHeight > 0);
    QVERIFY2(chartWidth * scale <= pageWidth, qPrintable(QString::number(chartWidth)));
    // Two rows of 20 pixels above the chart share its page.
    QVERIFY2((chartHeight + 2 * 20) * scale <= pageHeight, qPrintable(QString::number(chartHeight)));

    // The pivot's captions head every page.
    QCOMPARE(TZNWorkbookReader::Texts(book.Part(u"xl/workbook.xml"_s), u"definedName"_s),
             QStringList{u"'Сводная таблица'!$3:$4"_s});
}

// A second reader of the format, where it is installed: openpyxl loads the
// workbook without a warning and finds the pivot and its chart.
void TestXlsxExport::secondReaderLoadsTheWorkbook()
{
    QString python;
    // Tries python3 on the PATH, then a fixed path. A candidate counts only if it imports
    // openpyxl.
    for (const QString &candidate : {QStandardPaths::findExecutable(u"python3"_s), u"/usr/bin/python3"_s}) {
        if (!candidate.isEmpty() && QProcess::execute(candidate, {u"-c"_s, u"import openpyxl"_s}) == 0) {
            python = candidate;
            break;
        }
    }
    if (python.isEmpty())
        QSKIP("openpyxl is not installed (python3-openpyxl)");

    const QString name = FDir.filePath(u"openpyxl.xlsx"_s);
    TZNExportRows rows = ReplTable();
    QVERIFY(TZNXlsxExport::Write(rows, name, true).Written);
    QProcess process;
    // Warnings become errors, so any load warning fails the script. It prints the sheet title,
    // pivot name, pivot location, chart pivot source and chart anchor column, one per line.
    process.start(python, {u"-c"_s, uR"(
import sys, warnings
warnings.simplefilter("error")
import openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
pivot = sheet._pivots[0]
chart = sheet._charts[0]
for value in (sheet.title, pivot.name, pivot.location.ref, chart.pivotSource.name, chart.anchor._from.col):
    print(value)
)"_s, name});
    // Waits up to 60000 ms.
    QVERIFY(process.waitForFinished(60000));
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(process.exitCode() == 0 && errors.isEmpty(), errors.constData());
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), u"Сводная таблица"_s);
    QCOMPARE(lines.value(2), u"A3:F8"_s);
    QCOMPARE(lines.value(3), u"[openpyxl.xlsx]Сводная таблица!"_s + lines.value(1));
    QVERIFY(lines.value(4).toInt() > TZNReplPivot::ColumnCount);
}

void TestXlsxExport::replTableTooLongForOneSheetHasNoPivot()
{
    const QString name = FDir.filePath(u"toolong.xlsx"_s);
    TZNExportRows rows = ReplTable();
    // Four rows per sheet make three records a sheet, so six records take two sheets and the pivot
    // over one sheet is refused.
    const TZNExportResult result = TZNXlsxExport::Write(rows, name, true, nullptr, 4);
    QVERIFY(result.Written);
    QCOMPARE(result.Sheets, 2);
    QVERIFY2(result.PivotError.contains(u"на один лист"_s), qPrintable(result.PivotError));
    QVERIFY(!TZNWorkbookReader(name).Parts().contains(u"xl/pivotTables/pivotTable1.xml"_s));
}

void TestXlsxExport::pivotOfRowsNotCountedBeforehand_data()
{
    QTest::addColumn<qint64>("count"); // told beforehand
    QTest::addColumn<qint64>("sheetRows");
    QTest::addColumn<bool>("pivot");
    // SheetRows is the normal row limit of a sheet.
    QTest::newRow("on one sheet") << qint64(-1) << TZNXlsxExport::SheetRows << true;
    QTest::newRow("too many for one sheet") << qint64(-1) << qint64(4) << false;
    // The sheets are kept without the pivot that cannot be added.
    QTest::newRow("counted wrongly") << qint64(7) << TZNXlsxExport::SheetRows << false;
}

// The command-line tool streams the rows of a replication log: their count
// is known only at the end.
void TestXlsxExport::pivotOfRowsNotCountedBeforehand()
{
    QFETCH(qint64, count);
    QFETCH(qint64, sheetRows);
    QFETCH(bool, pivot);
    const QString name = FDir.filePath(u"streamed.xlsx"_s);
    TZNExportRows rows = ReplTable(ReplRows(), true);
    // Overrides the unknown count. In "counted wrongly" the count says 7 though six rows follow.
    rows.Count = count;
    const TZNExportResult result = TZNXlsxExport::Write(rows, name, true, nullptr, sheetRows);
    QVERIFY2(result.Written, qPrintable(result.Error));
    const TZNWorkbookReader book(name);
    QCOMPARE(book.Parts().contains(u"xl/pivotTables/pivotTable1.xml"_s), pivot);
    if (!pivot) {
        QVERIFY(!result.PivotError.isEmpty());
        QCOMPARE(book.Sheets().value(0).first, u"Сводная таблица"_s);
        QCOMPARE(book.Sheets().value(1).first, u"Данные"_s);
        // The data still start on the second sheet, first record in row 1.
        QCOMPARE(book.Cells(book.Sheets().value(1).second).value(1).value(0).Value, ReplRows()[0].Record);
        if (count < 0) {
            QVERIFY2(result.PivotError.contains(u"на один лист"_s), qPrintable(result.PivotError));
            // With the pivot refused, the pivot sheet's first cell holds the reason.
            QCOMPARE(book.Cells(book.Sheets().value(0).second).value(0).value(0).Value, result.PivotError);
        }
        return;
    }
    QVERIFY2(result.PivotError.isEmpty(), qPrintable(result.PivotError));
    const QByteArray records = book.Part(u"xl/pivotCache/pivotCacheRecords1.xml"_s);
    // The record count written is the six rows actually streamed.
    QCOMPARE(TZNWorkbookReader::Attributes(records, u"pivotCacheRecords"_s, u"count"_s).value(0).toLongLong(),
             qint64(ReplRows().size()));
    const QByteArray definition = book.Part(u"xl/pivotCache/pivotCacheDefinition1.xml"_s);
    QCOMPARE(TZNWorkbookReader::Attributes(definition, u"pivotCacheDefinition"_s, u"recordCount"_s),
             QStringList{QString::number(ReplRows().size())});
    QCOMPARE(TZNWorkbookReader::Attributes(definition, u"worksheetSource"_s, u"ref"_s), QStringList{u"A1:L7"_s});
}

void TestXlsxExport::failuresLeaveTheFolderAsItWas_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("cancelled") << u"cancel"_s;
    QTest::newRow("missing folder") << u"folder"_s;
#ifdef Q_OS_UNIX
    // A Windows folder's read-only mark does not stop writing into it.
    QTest::newRow("read-only folder") << u"readonly"_s;
#endif
}

void TestXlsxExport::failuresLeaveTheFolderAsItWas()
{
    QFETCH(QString, failure);
    QTemporaryDir dir;
    QString name = dir.filePath(u"book.xlsx"_s);
    // A previous workbook under the target name, which must survive every failure.
    QFile existing(name);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("the old workbook");
    existing.close();

    std::atomic<bool> cancel{false};
    TZNExportControl control;
    control.Cancel = &cancel;
    // A cancel set beforehand stops Write; the other rows fail on the folder.
    if (failure == u"cancel")
        cancel = true;
    else if (failure == u"folder")
        name = dir.filePath(u"missing/book.xlsx"_s);
#ifdef Q_OS_UNIX
    else if (failure == u"readonly") {
        // A process with effective user id 0 ignores permission bits.
        if (::geteuid() == 0)
            QSKIP("the superuser writes into read-only folders");
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    }
#endif

    TZNExportRows rows = ReplTable();
    const TZNExportResult result = TZNXlsxExport::Write(rows, name, true, &control);
    // Permissions are restored before any check, so the folder stays readable and removable even
    // when a check fails.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY(!result.Written);
    QCOMPARE(result.Cancelled, failure == u"cancel");
    if (!result.Cancelled)
        QVERIFY2(result.Error.contains(u"Папка"_s) || result.Error.contains(u"папку"_s), qPrintable(result.Error));
    // Nothing half-written is left, and the old file is untouched.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"book.xlsx"_s});
    QFile old(dir.filePath(u"book.xlsx"_s));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the old workbook"));
}

void TestXlsxExport::cyrillicNamesAreWritten_data()
{
    // Russian users' folders and workbooks: the libraries under the export
    // take names in different code pages on Windows.
    QTest::addColumn<bool>("pivot");
    QTest::newRow("plain table") << false;
    QTest::newRow("with the pivot") << true;
}

void TestXlsxExport::cyrillicNamesAreWritten()
{
    QFETCH(bool, pivot);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"Выгрузки"_s));
    const QString folder = dir.filePath(u"Выгрузки"_s);
    const QString name = folder + u"/Журнал обмена.xlsx"_s;
    TZNExportRows rows = pivot ? ReplTable() : Table({u"Сообщение"_s}, {{Text(u"первая"_s)}, {Text(u"вторая"_s)}});
    const TZNExportResult result = TZNXlsxExport::Write(rows, name, pivot);
    QVERIFY2(result.Written, qPrintable(result.Error));
    QVERIFY2(result.PivotError.isEmpty(), qPrintable(result.PivotError));
    const TZNWorkbookReader book(name);
    QCOMPARE(book.Sheets().size(), pivot ? 2 : 1);
    // Nothing but the workbook is left in the folder.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{u"Журнал обмена.xlsx"_s});
}

void TestXlsxExport::staleTemporariesAreRemoved()
{
    QTemporaryDir dir;
    // Each file's modification time is set a minute back.
    const QDateTime past = QDateTime::currentDateTime().addSecs(-60);
    const auto make = [&](const QString &AName) {
        QFile file(dir.filePath(AName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("half-written");
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
    };
    // Left by killed exports: the workbook's temporary and libzip's beside it.
    const QStringList stale = {u".~book-DuSgol.xlsx"_s, u".~r7-WbuNsj.xlsx"_s, u".~r7-WbuNsj.xlsx.0yxol2"_s};
    // Other programs' files, and a temporary that a running export holds.
    const QStringList kept = {u".~lock.book.xlsx#"_s, u"~$book.xlsx"_s, u"notes-abcdef.xlsx"_s, u".~held-Abc123.xlsx"_s};
    for (const QString &name : stale + kept)
        make(name);
    // Held as a running export holds it: locked on Unix; on Windows, a
    // file open without delete sharing cannot be removed.
    QFile held(dir.filePath(u".~held-Abc123.xlsx"_s));
    QVERIFY(held.open(QIODevice::ReadOnly));
#ifdef Q_OS_UNIX
    // With LOCK_NB, flock returns 0 only when it takes the exclusive lock at once. The export must
    // leave this locked temporary in place.
    QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
#endif

    TZNExportRows rows = ReplTable();
    QVERIFY(TZNXlsxExport::Write(rows, dir.filePath(u"book.xlsx"_s), true).Written);
    QStringList expected = kept + QStringList{u"book.xlsx"_s};
    // Sorted to match the listing's name order.
    expected.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

void TestXlsxExport::cancelAtEveryStage_data()
{
    QTest::addColumn<bool>("pivot");
    QTest::addColumn<TZNExportStage>("stage");
    QTest::newRow("plain: writing the rows") << false << TZNExportStage::Rows;
    QTest::newRow("plain: packing") << false << TZNExportStage::Packing;
    QTest::newRow("plain: replacing") << false << TZNExportStage::Replacing;
    QTest::newRow("pivot: writing the rows") << true << TZNExportStage::Rows;
    QTest::newRow("pivot: packing") << true << TZNExportStage::Packing;
    QTest::newRow("pivot: adding the pivot") << true << TZNExportStage::Pivot;
    QTest::newRow("pivot: replacing") << true << TZNExportStage::Replacing;
}

void TestXlsxExport::cancelAtEveryStage()
{
    QFETCH(bool, pivot);
    QFETCH(TZNExportStage, stage);
    QTemporaryDir dir;
    const QString name = dir.filePath(u"book.xlsx"_s);
    QFile existing(name);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("the old workbook");
    existing.close();

    std::atomic<bool> cancel{false};
    TZNExportControl control;
    control.Cancel = &cancel;
    QList<TZNExportStage> reached;
    // Records every stage reached and sets the cancel flag on the chosen one.
    control.OnStage = [&](TZNExportStage AStage) {
        reached << AStage;
        if (AStage == stage)
            cancel = true;
    };
    TZNExportRows rows = ReplTable();
    const TZNExportResult result = TZNXlsxExport::Write(rows, name, pivot, &control);
    // The stage must actually be reached, or the row would test nothing.
    QVERIFY(reached.contains(stage));
    QVERIFY(!result.Written);
    QVERIFY(result.Cancelled);
    // Cancelling is no error, so Error stays empty.
    QVERIFY2(result.Error.isEmpty(), qPrintable(result.Error));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"book.xlsx"_s});
    QFile old(name);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the old workbook"));
}

void TestXlsxExport::libreOfficeReadsTheWorkbook()
{
    TZNLibreOffice office;
    if (!office.IsInstalled())
        QSKIP("LibreOffice is not installed");
    const QString name = FDir.filePath(u"office.xlsx"_s);
    TZNExportRows rows = ReplTable();
    QVERIFY(TZNXlsxExport::Write(rows, name, true).Written);

    QTemporaryDir out;
    QByteArray output;
    // Writes one CSV per sheet, named after the workbook and the sheet.
    QVERIFY2(office.ConvertSheetsToCsv(name, out.path(), output), output.constData());
    const QList<QStringList> data = TZNLibreOffice::ReadCsv(out.filePath(u"office-Данные.csv"_s));
    QCOMPARE(data.value(0), ReplCaptions());
    QCOMPARE(data.size(), qsizetype(ReplRows().size() + 1));
    const qsizetype timeColumn = ReplCaptions().indexOf(u"Время"_s);
    const qsizetype actionColumn = ReplCaptions().indexOf(u"Действие"_s);
    // data[2] is the second record, written as given, lower case kept.
    QCOMPARE(data[2][actionColumn], u"изменение"_s);
    QCOMPARE(data[2][timeColumn].toDouble(), 1.25);

    // LibreOffice lays the pivot out itself: its grand total is the sums of
    // the rows whose reception is not blank.
    const QList<QStringList> pivot = TZNLibreOffice::ReadCsv(out.filePath(u"office-Сводная таблица.csv"_s));
    QVERIFY2(!pivot.isEmpty(), "no pivot sheet");
    QCOMPARE(pivot[0].value(0), u"Тип приёма"_s);
    QStringList total;
    // The last row with a non-empty first cell is taken as the grand total.
    for (const QStringList &row : pivot) {
        if (!row.value(0).isEmpty())
            total = row;
    }
    // Sums over rows with a reception: 0.5+1.25+2+10 = 13.75 and 3+2+1+0 = 6.
    double sums[2] = {0, 0};
    for (const TReplRow &row : ReplRows()) {
        if (!row.Reception.isEmpty()) {
            sums[0] += row.Time.value_or(0);
            sums[1] += row.Count.value_or(0);
        }
    }
    QVERIFY(total.size() >= 2);
    QCOMPARE(total[total.size() - 2].toDouble(), sums[0]);
    QCOMPARE(total[total.size() - 1].toDouble(), sums[1]);
    // It lays the pivot out where the chart's series find it: the captions
    // in row 4, from row 5 a row per combination with its sums as the chart
    // holds them, then the grand total.
    QCOMPARE(pivot.value(TZNReplPivot::CaptionRow - 1),
             (QStringList{u"Запись"_s, u"Действие"_s, u"КОНФЛИКТ"_s, u"Объект"_s, TZNReplPivot::DataFieldName(0),
                          TZNReplPivot::DataFieldName(1)}));
    const TChartFacts chart = ReadChart(TZNWorkbookReader(name).Part(u"xl/charts/chart1.xml"_s));
    QCOMPARE(chart.Series.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QStringList &values = chart.Series[i].Values;
        for (qsizetype row = 0; row < values.size(); ++row)
            QCOMPARE(pivot.value(TZNReplPivot::FirstItemRow - 1 + row).value(4 + i).toDouble(), values[row].toDouble());
        // The grand total follows right after the last combination.
        QCOMPARE(pivot.value(TZNReplPivot::FirstItemRow - 1 + values.size()), total);
    }

    // And it prints it.
    QVERIFY2(office.Convert(name, u"pdf"_s, out.path(), output), output.constData());
    // The PDF must come to more than 1000 bytes.
    QVERIFY(QFileInfo(out.filePath(u"office.pdf"_s)).size() > 1000);
}

QTEST_GUILESS_MAIN(TestXlsxExport)
#include "tst_ZNXlsxExport.moc"
