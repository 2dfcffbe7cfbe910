/*
 * Builds two DrawingML parts for a spreadsheet package: a chart part that draws a pivot's summary
 * rows, and a drawing part that anchors that chart on the sheet. TChartWriter writes into the
 * caller's QByteArray through a QXmlStreamWriter. It adds the "c:" prefix and the recurring title,
 * fill and marker blocks. Chart drives it from top to bottom, because the chart schema fixes the
 * order of each element's children. A new element must therefore go at its place in that sequence.
 * Drawing reaches the chart only through the relationship id its caller passes.
 */
#include "ZNReplPivotChart.h"

#include <QXmlStreamWriter>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// These URIs are bound to the c, a and r prefixes that every element name below is written with;
// the writer is given literal prefixed names, so each prefix must be declared on an enclosing
// element.
const QString ChartNamespace = u"http://schemas.openxmlformats.org/drawingml/2006/chart"_s;
const QString DrawingNamespace = u"http://schemas.openxmlformats.org/drawingml/2006/main"_s;
const QString RelationshipNamespace = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships"_s;
// 914400 EMU per inch over 96 pixels per inch; 960 pixels give 9144000 EMU.
constexpr qint64 EmuPerPixel = 9525;

// The axes: the categories and the time below and on the left, the counts'
// own pair on the right, its categories hidden.
enum TAxis { CategoryAxis = 1, TimeAxis, CountCategoryAxis, CountAxis };

// Index 0 colours the bar series and index 1 colours the line series and its markers; the
// pivotFmts entries use the same indexes.
const char16_t *const Colours[2] = {u"4472C4", u"ED7D31"};

// Every Start must be matched by an End in reverse order, since End closes whatever element is
// innermost at that moment, c: or not.
class TChartWriter
{
public:
    // AOut becomes the writer's device, so the array must outlive the writer; it holds the XML as
    // it is written.
    explicit TChartWriter(QByteArray *AOut) : FXml(AOut) {}

    // For elements outside the c: namespace, or with attributes other than val.
    QXmlStreamWriter &Xml() { return FXml; }

    // <c:NAME val="VALUE"/>
    void Value(const QString &AName, const QString &AValue)
    {
        FXml.writeEmptyElement(u"c:"_s + AName);
        FXml.writeAttribute(u"val"_s, AValue);
    }
    void Value(const QString &AName, qint64 AValue) { Value(AName, QString::number(AValue)); }

    void Start(const QString &AName) { FXml.writeStartElement(u"c:"_s + AName); }
    void End() { FXml.writeEndElement(); }

    // A text in the chart's default font, at ASize points (0: the default).
    void RichText(const QString &AText, int ASize, bool ABold)
    {
        Start(u"tx"_s);
        Start(u"rich"_s);
        FXml.writeEmptyElement(u"a:bodyPr"_s);
        FXml.writeEmptyElement(u"a:lstStyle"_s);
        FXml.writeStartElement(u"a:p"_s);
        FXml.writeStartElement(u"a:pPr"_s);
        FXml.writeEmptyElement(u"a:defRPr"_s);
        // The size and bold flag go both on the paragraph's default run properties and on the run
        // itself. DrawingML sizes are hundredths of a point, so ASize 14 writes sz="1400".
        if (ASize > 0)
            FXml.writeAttribute(u"sz"_s, QString::number(ASize * 100));
        FXml.writeAttribute(u"b"_s, ABold ? u"1"_s : u"0"_s);
        FXml.writeEndElement();
        FXml.writeStartElement(u"a:r"_s);
        FXml.writeEmptyElement(u"a:rPr"_s);
        FXml.writeAttribute(u"lang"_s, u"ru-RU"_s);
        if (ASize > 0)
            FXml.writeAttribute(u"sz"_s, QString::number(ASize * 100));
        FXml.writeAttribute(u"b"_s, ABold ? u"1"_s : u"0"_s);
        FXml.writeTextElement(u"a:t"_s, AText);
        // Closes a:r and a:p, then rich and tx, in the reverse order of their opening.
        FXml.writeEndElement();
        FXml.writeEndElement();
        End();
        End();
    }

    void Title(const QString &AText, int ASize, bool ABold)
    {
        Start(u"title"_s);
        RichText(AText, ASize, ABold);
        // overlay 0 keeps the plot area from being laid over the title.
        Value(u"overlay"_s, 0);
        End();
    }

    // A solid line or fill of a colour given as RRGGBB.
    void Shape(const QString &AColour, bool ALine)
    {
        Start(u"spPr"_s);
        // With ALine the colour fills the outline, as for the line series; without it, it fills
        // the shape itself, as for bars and markers.
        if (ALine) {
            FXml.writeStartElement(u"a:ln"_s);
            FXml.writeAttribute(u"w"_s, u"19050"_s);
        }
        FXml.writeStartElement(u"a:solidFill"_s);
        FXml.writeEmptyElement(u"a:srgbClr"_s);
        FXml.writeAttribute(u"val"_s, AColour);
        FXml.writeEndElement();
        // Closes the a:ln opened only when ALine is set.
        if (ALine)
            FXml.writeEndElement();
        End();
    }

    void Marker(const QString &AColour)
    {
        Start(u"marker"_s);
        Value(u"symbol"_s, u"circle"_s);
        Value(u"size"_s, 4);
        // The marker is filled with the series colour and drawn with no outline of its own.
        Shape(AColour, false);
        End();
    }

private:
    QXmlStreamWriter FXml;
};

// A reference to cells of a sheet: 'Sheet'!$A$1:$B$2.
QString CellRange(const QString &ASheet, const QString &AFirst, const QString &ALast = {})
{
    QString sheet = ASheet;
    // Quotes inside the quoted sheet name are doubled: a sheet named Q'1 gives 'Q''1'!$A$5:$C$9.
    sheet.replace(u'\'', u"''"_s);
    // With no ALast the reference is a single cell.
    return u"'%1'!%2"_s.arg(sheet, ALast.isEmpty() ? AFirst : AFirst + u':' + ALast);
}

// Cell('C', 7) gives $C$7, an absolute reference; only single-letter columns can be named this
// way.
QString Cell(char AColumn, qsizetype ARow) { return u"$%1$%2"_s.arg(QLatin1Char(AColumn)).arg(ARow); }

// Gives the shortest text that reads back to the same double: 0.4 writes "0.4" and 1e21 writes
// "1e+21".
QString Number(double AValue) { return QString::number(AValue, 'g', QLocale::FloatingPointShortest); }

} // namespace

const QString &TZNReplPivotChart::Title()
{
    // A function-local static is built once on the first call, so the returned reference stays
    // valid until exit.
    static const QString title = u"Время и принятые записи"_s;
    return title;
}

QByteArray TZNReplPivotChart::Chart(const std::vector<TZNReplPivot::TSummaryRow> &ARows, const QString &AWorkbook,
                                    const QString &APivotSheet, const QString &APivotTable)
{
    QByteArray out;
    TChartWriter c(&out);
    QXmlStreamWriter &xml = c.Xml();
    // The second argument writes standalone="yes" into the declaration.
    xml.writeStartDocument(u"1.0"_s, true);
    xml.writeStartElement(u"c:chartSpace"_s);
    xml.writeAttribute(u"xmlns:c"_s, ChartNamespace);
    xml.writeAttribute(u"xmlns:a"_s, DrawingNamespace);
    xml.writeAttribute(u"xmlns:r"_s, RelationshipNamespace);
    c.Value(u"date1904"_s, 0);
    c.Value(u"lang"_s, u"ru-RU"_s);
    c.Value(u"roundedCorners"_s, 0);
    // The pivot that the chart draws, and the number of its formats there.
    c.Start(u"pivotSource"_s);
    // With AWorkbook Report.xlsx, sheet Pivot and table PivotTable1, the name reads
    // [Report.xlsx]Pivot!PivotTable1; no quoting is applied here, unlike in CellRange.
    xml.writeTextElement(u"c:name"_s, u"[%1]%2!%3"_s.arg(AWorkbook, APivotSheet, APivotTable));
    c.Value(u"fmtId"_s, 0);
    c.End();

    c.Start(u"chart"_s);
    c.Title(Title(), 14, true);
    c.Value(u"autoTitleDeleted"_s, 0);
    // The series' own formats, numbered as the pivot's chart formats name them.
    c.Start(u"pivotFmts"_s);
    // Two formats, idx 0 and 1, carry the same fill, line and marker that series(0) and series(1)
    // write below, so the pivot's formats and the series' own agree.
    for (int i = 0; i < 2; ++i) {
        c.Start(u"pivotFmt"_s);
        c.Value(u"idx"_s, i);
        c.Shape(QString::fromUtf16(Colours[i]), i == 1);
        if (i == 1)
            c.Marker(QString::fromUtf16(Colours[i]));
        c.End();
    }
    c.End();

    c.Start(u"plotArea"_s);
    // The plot in the upper half: the categories' labels, one row per row
    // field, get the lower one instead of squeezing the plot or leaving the
    // chart's frame.
    c.Start(u"layout"_s);
    c.Start(u"manualLayout"_s);
    c.Value(u"layoutTarget"_s, u"inner"_s);
    c.Value(u"xMode"_s, u"edge"_s);
    c.Value(u"yMode"_s, u"edge"_s);
    // These are fractions of the chart: the plot spans x 0.07 to 0.93 and y 0.14 to 0.54, which
    // leaves the lower 46% for the labels.
    for (const auto &[name, value] : {std::pair{u"x", 0.07}, {u"y", 0.14}, {u"w", 0.86}, {u"h", 0.40}})
        c.Value(QString::fromUtf16(name), Number(value));
    c.End();
    c.End();
    const qsizetype first = TZNReplPivot::FirstItemRow;
    // N summary rows occupy rows first to first + N - 1; with no rows, last is first - 1 and every
    // cache below has ptCount 0.
    const qsizetype last = first + qsizetype(ARows.size()) - 1;
    // Writes one series: AIndex 0 is the bars and 1 is the line. The index picks the data column,
    // the colour, the series-specific elements and the sum taken from each row. Only 0 and 1 are
    // valid, since Colours has two entries.
    const auto series = [&](int AIndex) {
        // The data columns follow the row-field columns: with two row fields, series 0 reads
        // column C and series 1 reads column D.
        const char column = char('A' + TZNReplPivot::RowFieldCount + AIndex);
        c.Start(u"ser"_s);
        c.Value(u"idx"_s, AIndex);
        c.Value(u"order"_s, AIndex);
        c.Start(u"tx"_s);
        c.Start(u"strRef"_s);
        // The series name is the caption cell above its data column, with DataFieldName(AIndex)
        // cached as its only point.
        xml.writeTextElement(u"c:f"_s, CellRange(APivotSheet, Cell(column, TZNReplPivot::CaptionRow)));
        c.Start(u"strCache"_s);
        c.Value(u"ptCount"_s, 1);
        c.Start(u"pt"_s);
        xml.writeAttribute(u"idx"_s, u"0"_s);
        xml.writeTextElement(u"c:v"_s, TZNReplPivot::DataFieldName(AIndex));
        c.End();
        c.End();
        c.End();
        c.End();
        // invertIfNegative belongs only to bar series and the marker only to line series; each is
        // written at the position its series type expects after spPr.
        c.Shape(QString::fromUtf16(Colours[AIndex]), AIndex == 1);
        if (AIndex == 0)
            c.Value(u"invertIfNegative"_s, 0);
        else
            c.Marker(QString::fromUtf16(Colours[AIndex]));

        // The categories: the row fields' items, one level per field, the
        // innermost first; an outer item stands at the first row it spans.
        c.Start(u"cat"_s);
        c.Start(u"multiLvlStrRef"_s);
        // The reference covers every row-field column over the data rows: with two row fields it
        // is $A$first:$B$last.
        xml.writeTextElement(u"c:f"_s, CellRange(APivotSheet, Cell('A', first), Cell(char('A' + TZNReplPivot::RowFieldCount - 1), last)));
        c.Start(u"multiLvlStrCache"_s);
        c.Value(u"ptCount"_s, qint64(ARows.size()));
        for (int level = TZNReplPivot::RowFieldCount - 1; level >= 0; --level) {
            c.Start(u"lvl"_s);
            for (size_t row = 0; row < ARows.size(); ++row) {
                const auto &items = ARows[row].Items;
                // A point is written for row 0, for every row of the innermost level, and wherever
                // the items up to this level differ from the previous row's. Rows (X,a), (X,b),
                // (Y,a) with two fields give level-1 points a, b, a at idx 0, 1, 2, and level-0
                // points X at 0 and Y at 2. Every Items must have at least RowFieldCount entries.
                const bool starts = row == 0 || level == TZNReplPivot::RowFieldCount - 1
                                    || !std::equal(items.begin(), items.begin() + level + 1, ARows[row - 1].Items.begin());
                if (!starts)
                    continue;
                c.Start(u"pt"_s);
                // idx names the row, so rows skipped on an outer level leave gaps in the
                // numbering.
                xml.writeAttribute(u"idx"_s, QString::number(row));
                xml.writeTextElement(u"c:v"_s, items[size_t(level)]);
                c.End();
            }
            c.End();
        }
        c.End();
        c.End();
        c.End();

        c.Start(u"val"_s);
        c.Start(u"numRef"_s);
        // The values reference the series' column over the same rows as the categories, so point i
        // of cat and val describe the same row.
        xml.writeTextElement(u"c:f"_s, CellRange(APivotSheet, Cell(column, first), Cell(column, last)));
        c.Start(u"numCache"_s);
        xml.writeTextElement(u"c:formatCode"_s, u"General"_s);
        c.Value(u"ptCount"_s, qint64(ARows.size()));
        for (size_t row = 0; row < ARows.size(); ++row) {
            c.Start(u"pt"_s);
            xml.writeAttribute(u"idx"_s, QString::number(row));
            // Each row's Sums must hold at least two entries, one per series.
            xml.writeTextElement(u"c:v"_s, Number(ARows[row].Sums[AIndex]));
            c.End();
        }
        c.End();
        c.End();
        c.End();
        if (AIndex == 1)
            c.Value(u"smooth"_s, 0);
        c.End();
    };

    c.Start(u"barChart"_s);
    c.Value(u"barDir"_s, u"col"_s);
    c.Value(u"grouping"_s, u"clustered"_s);
    c.Value(u"varyColors"_s, 0);
    // The bars use CategoryAxis and TimeAxis; an axId pair must name a category axis first, then
    // the value axis it crosses, both written below.
    series(0);
    // The gap between clusters is 50% of a bar's width.
    c.Value(u"gapWidth"_s, 50);
    c.Value(u"axId"_s, CategoryAxis);
    c.Value(u"axId"_s, TimeAxis);
    c.End();

    c.Start(u"lineChart"_s);
    c.Value(u"grouping"_s, u"standard"_s);
    c.Value(u"varyColors"_s, 0);
    series(1);
    // The chart-level marker flag follows the series, and it lets the markers set inside series(1)
    // show.
    c.Value(u"marker"_s, 1);
    c.Value(u"axId"_s, CountCategoryAxis);
    c.Value(u"axId"_s, CountAxis);
    c.End();

    // AKind is catAx or valAx, and ACross is the id of the axis this one crosses. AHidden writes
    // delete=1, so the axis exists for pairing but is not drawn. ACrossesMax makes this axis cross
    // its partner at the partner's far end rather than at zero.
    const auto axis = [&](const QString &AKind, int AId, int ACross, const QString &APosition, const QString &ATitle,
                          bool AHidden, bool ACrossesMax) {
        c.Start(AKind);
        c.Value(u"axId"_s, AId);
        c.Start(u"scaling"_s);
        c.Value(u"orientation"_s, u"minMax"_s);
        c.End();
        c.Value(u"delete"_s, AHidden ? 1 : 0);
        c.Value(u"axPos"_s, APosition);
        if (AId == TimeAxis)
            xml.writeEmptyElement(u"c:majorGridlines"_s);
        if (!ATitle.isEmpty())
            c.Title(ATitle, 0, false);
        xml.writeEmptyElement(u"c:numFmt"_s);
        xml.writeAttribute(u"formatCode"_s, u"General"_s);
        // sourceLinked 1 takes the number format from the source cells, with General as the code
        // written here.
        xml.writeAttribute(u"sourceLinked"_s, u"1"_s);
        c.Value(u"majorTickMark"_s, u"out"_s);
        c.Value(u"minorTickMark"_s, u"none"_s);
        c.Value(u"tickLblPos"_s, u"nextTo"_s);
        // The categories' own labels upright and small: hundreds of them
        // stand side by side.
        if (AId == CategoryAxis) {
            c.Start(u"txPr"_s);
            xml.writeEmptyElement(u"a:bodyPr"_s);
            xml.writeAttribute(u"rot"_s, u"-5400000"_s);
            xml.writeAttribute(u"vert"_s, u"horz"_s);
            xml.writeEmptyElement(u"a:lstStyle"_s);
            xml.writeStartElement(u"a:p"_s);
            xml.writeStartElement(u"a:pPr"_s);
            xml.writeEmptyElement(u"a:defRPr"_s);
            // 700 is 7 points in hundredths.
            xml.writeAttribute(u"sz"_s, u"700"_s);
            xml.writeEndElement();
            xml.writeEmptyElement(u"a:endParaRPr"_s);
            xml.writeAttribute(u"lang"_s, u"ru-RU"_s);
            xml.writeEndElement();
            c.End();
        }
        c.Value(u"crossAx"_s, ACross);
        c.Value(u"crosses"_s, ACrossesMax ? u"max"_s : u"autoZero"_s);
        // Category and value axes end in different elements. noMultiLvlLbl 0 lets the multi-level
        // categories draw one row of labels per level.
        if (AKind == u"catAx") {
            c.Value(u"auto"_s, 1);
            c.Value(u"lblAlgn"_s, u"ctr"_s);
            c.Value(u"lblOffset"_s, 100);
            c.Value(u"noMultiLvlLbl"_s, 0);
        } else {
            c.Value(u"crossBetween"_s, u"between"_s);
        }
        c.End();
    };
    // The axes pair up: CategoryAxis with TimeAxis, and CountCategoryAxis with CountAxis. The
    // hidden category axis gives the line its own category axis, and CountAxis crosses it at max,
    // which puts the count scale at the right edge.
    axis(u"catAx"_s, CategoryAxis, TimeAxis, u"b"_s, {}, false, false);
    axis(u"valAx"_s, TimeAxis, CategoryAxis, u"l"_s, u"Время, с"_s, false, false);
    axis(u"catAx"_s, CountCategoryAxis, CountAxis, u"b"_s, {}, true, false);
    axis(u"valAx"_s, CountAxis, CountCategoryAxis, u"r"_s, u"Записей принято"_s, false, true);
    // Closes plotArea.
    c.End();

    c.Start(u"legend"_s);
    c.Value(u"legendPos"_s, u"t"_s);
    c.Value(u"overlay"_s, 0);
    c.End();
    // plotVisOnly 1 plots only visible cells, so rows hidden by the pivot's filters drop out;
    // blanks are drawn as gaps.
    c.Value(u"plotVisOnly"_s, 1);
    c.Value(u"dispBlanksAs"_s, u"gap"_s);
    // Closes chart; the next line closes chartSpace.
    c.End();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

// Writes one anchored graphic frame. The chart enters only as r:id AChartId, which must name the
// chart part in this drawing's own relationships part.
QByteArray TZNReplPivotChart::Drawing(const QString &AChartId)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument(u"1.0"_s, true);
    xml.writeStartElement(u"xdr:wsDr"_s);
    xml.writeAttribute(u"xmlns:xdr"_s, u"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing"_s);
    xml.writeAttribute(u"xmlns:a"_s, DrawingNamespace);
    // Anchored at one cell, of a fixed size: when the pivot's columns are
    // widened, the chart moves right with its cell and stays clear of them.
    xml.writeStartElement(u"xdr:oneCellAnchor"_s);
    xml.writeStartElement(u"xdr:from"_s);
    // Column and Row are zero-based cell indexes, and both offsets are zero, so the chart starts
    // exactly at that cell's corner.
    xml.writeTextElement(u"xdr:col"_s, QString::number(Column));
    xml.writeTextElement(u"xdr:colOff"_s, u"0"_s);
    xml.writeTextElement(u"xdr:row"_s, QString::number(Row));
    xml.writeTextElement(u"xdr:rowOff"_s, u"0"_s);
    xml.writeEndElement();
    xml.writeEmptyElement(u"xdr:ext"_s);
    // 960 × 9525 gives 9144000 EMU wide and 580 × 9525 gives 5524500 EMU high.
    xml.writeAttribute(u"cx"_s, QString::number(WidthPixels * EmuPerPixel));
    xml.writeAttribute(u"cy"_s, QString::number(HeightPixels * EmuPerPixel));
    xml.writeStartElement(u"xdr:graphicFrame"_s);
    xml.writeAttribute(u"macro"_s, QString());
    xml.writeStartElement(u"xdr:nvGraphicFramePr"_s);
    xml.writeEmptyElement(u"xdr:cNvPr"_s);
    // The id and name identify the frame among the drawing's shapes; this drawing holds only the
    // one frame.
    xml.writeAttribute(u"id"_s, u"2"_s);
    xml.writeAttribute(u"name"_s, u"Диаграмма 1"_s);
    xml.writeEmptyElement(u"xdr:cNvGraphicFramePr"_s);
    xml.writeEndElement();
    // The frame's place and size come from the anchor and ext above; this xfrm is written with
    // zeros because a graphicFrame must contain one.
    xml.writeStartElement(u"xdr:xfrm"_s);
    xml.writeEmptyElement(u"a:off"_s);
    xml.writeAttribute(u"x"_s, u"0"_s);
    xml.writeAttribute(u"y"_s, u"0"_s);
    xml.writeEmptyElement(u"a:ext"_s);
    xml.writeAttribute(u"cx"_s, u"0"_s);
    xml.writeAttribute(u"cy"_s, u"0"_s);
    xml.writeEndElement();
    xml.writeStartElement(u"a:graphic"_s);
    xml.writeStartElement(u"a:graphicData"_s);
    xml.writeAttribute(u"uri"_s, ChartNamespace);
    // The c and r namespaces are declared on c:chart itself, since wsDr declares only xdr and a.
    xml.writeEmptyElement(u"c:chart"_s);
    xml.writeAttribute(u"xmlns:c"_s, ChartNamespace);
    xml.writeAttribute(u"xmlns:r"_s, RelationshipNamespace);
    xml.writeAttribute(u"r:id"_s, AChartId);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    // clientData must close the anchor, after the graphic frame.
    xml.writeEmptyElement(u"xdr:clientData"_s);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}
