/*
 * Builds a pivot table with a chart over the exported replication rows, and adds its parts to a
 * workbook package. The calls come in order: the constructor names the fields and finds the
 * columns of the seven roles, or sets FError; Begin opens a temporary file for the cache records;
 * Add, once per row, writes a record, notes each field's kinds of value, ranges and distinct
 * items, and sums the two data columns per combination of page and row items; AddTo then closes
 * the records, fixes their count, and edits and writes the workbook's parts. Summary is derived
 * from those sums and sets both the table's size and the chart's rows.
 */
#include "ZNReplPivot.h"

#include "ZNReplPivotChart.h"
#include "ZNWorkbookPackage.h"

#include <QCollator>
#include <QDateTime>
#include <QDir>

#include <cmath>
#include <numeric>
#include <set>

using namespace Qt::StringLiterals;

namespace {

const QString MainNamespace = u"http://schemas.openxmlformats.org/spreadsheetml/2006/main"_s;
const QString RelationshipNamespace = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships"_s;
const QString RelationshipTypes = u"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"_s;
const QString ContentTypes = u"application/vnd.openxmlformats-officedocument.spreadsheetml."_s;
const QString CacheDefinitionPart = u"xl/pivotCache/pivotCacheDefinition1.xml"_s;
const QString CacheRecordsPart = u"xl/pivotCache/pivotCacheRecords1.xml"_s;
const QString TablePart = u"xl/pivotTables/pivotTable1.xml"_s;
constexpr int CacheId = 1;
// What the spreadsheet shows for the grand total and for a page field with
// several items chosen.
const QString GrandTotal = u"Общий итог"_s;
const QString SeveralItems = u"(Несколько элементов)"_s;

// The shortest text that reads back as the same double, so the cache holds the exact values.
QString Number(double AValue) { return QString::number(AValue, 'g', QLocale::FloatingPointShortest); }

// A serial day as the cache writes dates: 2017-11-10T12:34:56.
QString CacheDate(double ASerial)
{
    // Example, counting from 30 December 1899: serial 1 becomes day 2, 1 January 1900, which
    // undoes ZNSerialDay. Serial 0.5 stays on day 0 with 12:00:00.
    double days = std::floor(ASerial);
    // Back from the spreadsheet's count, which has a 29 February 1900; a time
    // alone falls on day 0.
    if (days >= 1 && days < 61)
        days += 1;
    const QDate date = TZNRegionalSettings::ZeroDate().addDays(qint64(days));
    // The fraction is rounded to whole seconds. The modulo turns a fraction that rounds up to
    // 86,400 s into 00:00 of the same day, with no day carried.
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(std::lround((ASerial - std::floor(ASerial)) * 86400.0)) * 1000 % 86400000);
    // Written as UTC so that no time-zone offset or clock change shifts the text.
    return QDateTime(date, time, Qt::UTC).toString(u"yyyy-MM-ddTHH:mm:ss"_s);
}

int KindRank(TZNExportCell::TKind AKind)
{
    // Sets the order of kinds among a field's shown items: numbers first, then dates and times
    // together, texts, booleans, and blanks last.
    switch (AKind) {
    case TZNExportCell::Number:
        return 0;
    case TZNExportCell::Date:
    case TZNExportCell::Time:
        return 1;
    case TZNExportCell::Text:
        return 2;
    case TZNExportCell::Boolean:
        return 3;
    case TZNExportCell::Empty:
        break;
    }
    return 4;
}

// The letters of a column: 0 is A, 26 is AA.
QString ColumnName(int AColumn)
{
    QString name;
    // Letters in base 26 with no zero digit. For 26, n = 27 gives A from (27 - 1) % 26 = 0; then n
    // = 1 gives another A, so AA.
    for (int n = AColumn + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

// The pivot's range with AItemRows rows of items: the two header rows, the
// items, the grand total.
QString LocationOf(qsizetype AItemRows)
{
    // From column A of TopRow to the last pivot column, down to row FirstItemRow + AItemRows, the
    // grand total's.
    return u"A%1:%2%3"_s.arg(TZNReplPivot::TopRow)
        .arg(ColumnName(TZNReplPivot::ColumnCount - 1))
        .arg(TZNReplPivot::FirstItemRow + AItemRows);
}

// Each kind has the cache record's own element: m for a missing value, s text, n number, d date or
// time, b boolean.
void WriteValue(QXmlStreamWriter &AXml, const TZNExportCell &ACell)
{
    switch (ACell.Kind) {
    case TZNExportCell::Empty:
        AXml.writeEmptyElement(u"m"_s);
        return;
    case TZNExportCell::Text:
        AXml.writeEmptyElement(u"s"_s);
        AXml.writeAttribute(u"v"_s, ACell.String);
        return;
    case TZNExportCell::Number:
        AXml.writeEmptyElement(u"n"_s);
        AXml.writeAttribute(u"v"_s, Number(ACell.Value));
        return;
    case TZNExportCell::Date:
    case TZNExportCell::Time:
        AXml.writeEmptyElement(u"d"_s);
        AXml.writeAttribute(u"v"_s, CacheDate(ACell.Value));
        return;
    case TZNExportCell::Boolean:
        AXml.writeEmptyElement(u"b"_s);
        AXml.writeAttribute(u"v"_s, ACell.Value != 0 ? u"1"_s : u"0"_s);
        return;
    }
}

QString ItemText(const TZNExportCell &ACell)
{
    switch (ACell.Kind) {
    case TZNExportCell::Empty:
        // The label a blank item shows in the table, the chart and the width of its column.
        return u"(пусто)"_s;
    case TZNExportCell::Text:
        return ACell.String;
    case TZNExportCell::Date:
    case TZNExportCell::Time:
        return CacheDate(ACell.Value);
    case TZNExportCell::Boolean:
        // Booleans show as these words rather than as 1 and 0.
        return ACell.Value != 0 ? u"ИСТИНА"_s : u"ЛОЖЬ"_s;
    case TZNExportCell::Number:
        break;
    }
    return Number(ACell.Value);
}

} // namespace

// The order of the captions is the order of the roles: index 0 is the page field, then the row
// fields, then the two data fields, as FColumns and DataFieldName index them.
const std::array<const char16_t *, 7> &TZNReplPivot::Captions()
{
    static const std::array<const char16_t *, 7> captions = {
        u"Тип приёма", u"Запись", u"Действие", u"КОНФЛИКТ", u"Объект", u"Время", u"Записей принято",
    };
    return captions;
}

QString TZNReplPivot::DataFieldName(int AIndex)
{
    // DataFieldName(0) names the caption just after the row fields, DataFieldName(1) the last one.
    return u"Сумма по полю "_s + QString::fromUtf16(Captions()[size_t(1 + RowFieldCount + AIndex)]);
}

TZNReplPivot::TZNReplPivot(const std::vector<TZNExportColumn> &AColumns)
{
    // A pivot names its fields by their captions: they must be distinct (in
    // any letter case) and not empty.
    std::set<QString> taken;
    // An empty caption at index 2 takes the default name with the number 3, before the check for
    // duplicates.
    for (size_t i = 0; i < AColumns.size(); ++i) {
        const QString base = AColumns[i].Caption.isEmpty() ? u"Столбец%1"_s.arg(i + 1) : AColumns[i].Caption;
        QString name = base;
        // Numbers are tried from 2 up against the case-folded names: a second "A" becomes "A2",
        // and a third, finding "A2" taken, becomes "A3".
        for (int n = 2; taken.count(name.toCaseFolded()); ++n)
            name = base + QString::number(n);
        taken.insert(name.toCaseFolded());
        FFields.push_back({});
        FFields.back().Name = name;
    }
    for (size_t role = 0; role < Captions().size(); ++role) {
        const QString caption = QString::fromUtf16(Captions()[role]);
        // Roles are found by exact caption in the caller's columns, not by the names made unique
        // above; when two columns share a caption, the first one wins.
        const auto found = std::find_if(AColumns.begin(), AColumns.end(),
                                        [&](const TZNExportColumn &AColumn) { return AColumn.Caption == caption; });
        if (found == AColumns.end()) {
            FError = u"Сводная таблица не построена: столбец «%1» скрыт."_s.arg(caption);
            FAdvice = u"Покажите столбец «%1» и повторите экспорт, чтобы получить сводную таблицу."_s.arg(caption);
            // The search stops at the first missing role. FError and FAdvice then name that
            // column, and the roles after it are never looked up.
            return;
        }
        FColumns[role] = int(found - AColumns.begin());
        // The page field takes axis 0 and the row fields 1 onwards. The data fields keep the axis
        // a TField starts with, and Add writes their values into the records.
        if (role <= RowFieldCount)
            FFields[size_t(FColumns[role])].Axis = int(role);
    }
}

// ACount is the number of rows Add will be given, or -1 when it is not known; AddTo checks it
// against what came.
bool TZNReplPivot::Begin(qint64 ACount)
{
    FCount = ACount;
    // The records go to a temporary file, not to memory, because one record is written per
    // exported row.
    FRecordsFile = std::make_unique<QTemporaryFile>(QDir::tempPath() + u"/zoverozidod-pivot-XXXXXX"_s);
    if (!FRecordsFile->open()) {
        FError = FRecordsFile->errorString();
        return false;
    }
    FRecords = std::make_unique<QXmlStreamWriter>(FRecordsFile.get());
    FRecords->writeStartDocument(u"1.0"_s, true);
    FRecords->writeStartElement(u"pivotCacheRecords"_s);
    FRecords->writeDefaultNamespace(MainNamespace);
    FRecords->writeNamespace(RelationshipNamespace, u"r"_s);
    // A count not known beforehand is written when it is, over a placeholder
    // of as many digits as any count can have.
    FRecords->writeAttribute(u"count"_s, ACount < 0 ? QString(CountDigits, u'0') : QString::number(ACount));
    return true;
}

// Items are numbered in the order their values are first seen; the records refer to them by these
// numbers. The blank item is made only when a blank first turns up.
int TZNReplPivot::ItemOf(TField &AField, const TZNExportCell &ACell)
{
    if (ACell.Kind == TZNExportCell::Empty) {
        if (AField.BlankItem < 0) {
            AField.BlankItem = int(AField.Items.size());
            AField.Items.push_back(ACell);
        }
        return AField.BlankItem;
    }
    // The pivot takes "Abc" and "ABC" for one item.
    const QString key = QString::number(int(ACell.Kind)) + u':'
                        + (ACell.Kind == TZNExportCell::Text ? ACell.String.toCaseFolded() : Number(ACell.Value));
    const auto found = AField.ItemIndex.constFind(key);
    if (found != AField.ItemIndex.cend())
        return *found;
    const int item = int(AField.Items.size());
    AField.Items.push_back(ACell);
    AField.ItemIndex.insert(key, item);
    return item;
}

void TZNReplPivot::Add(const std::vector<TZNExportCell> &ACells)
{
    // FAdded is compared with the expected count in AddTo.
    ++FAdded;
    QXmlStreamWriter &xml = *FRecords;
    xml.writeStartElement(u"r"_s);
    // key holds the page field's item at index 0, then one item per row field, placed by each
    // field's Axis.
    std::array<int, 1 + RowFieldCount> key{};
    for (size_t i = 0; i < FFields.size(); ++i) {
        TField &field = FFields[i];
        // A row shorter than the fields counts as blank in the fields it lacks.
        const TZNExportCell &cell = i < ACells.size() ? ACells[i] : TZNExportCell();
        switch (cell.Kind) {
        case TZNExportCell::Empty:
            field.Blank = true;
            break;
        case TZNExportCell::Text:
            field.String = true;
            // A text longer than 255 characters marks the field for the longText attribute.
            field.LongText = field.LongText || cell.String.size() > 255;
            break;
        case TZNExportCell::Number:
            // The first number sets both bounds. Number is set only afterwards, so the test tells
            // whether a number came before.
            field.MinNumber = field.Number ? std::min(field.MinNumber, cell.Value) : cell.Value;
            field.MaxNumber = field.Number ? std::max(field.MaxNumber, cell.Value) : cell.Value;
            field.Number = true;
            field.Fraction = field.Fraction || cell.Value != std::floor(cell.Value);
            break;
        case TZNExportCell::Date:
        case TZNExportCell::Time:
            field.MinDate = field.Date ? std::min(field.MinDate, cell.Value) : cell.Value;
            field.MaxDate = field.Date ? std::max(field.MaxDate, cell.Value) : cell.Value;
            field.Date = true;
            break;
        case TZNExportCell::Boolean:
            field.Boolean = true;
            break;
        }
        // A field on an axis is written as its item's number; any other field is written as its
        // value.
        if (field.Axis >= 0) {
            const int item = ItemOf(field, cell);
            key[size_t(field.Axis)] = item;
            xml.writeEmptyElement(u"x"_s);
            xml.writeAttribute(u"v"_s, QString::number(item));
        } else {
            WriteValue(xml, cell);
        }
    }
    xml.writeEndElement();
    // Each combination of page and row items adds up the two data columns; a data cell that is not
    // a number adds nothing.
    std::array<double, 2> &sums = FSums[key];
    for (int i = 0; i < 2; ++i) {
        // Unlike the loop above, this indexes ACells directly, so every row must reach the data
        // columns.
        const TZNExportCell &cell = ACells[size_t(FColumns[size_t(1 + RowFieldCount + i)])];
        if (cell.Kind == TZNExportCell::Number)
            sums[size_t(i)] += cell.Value;
    }
}

std::vector<int> TZNReplPivot::ShownOrder(const TField &AField) const
{
    // Items are collated case-insensitively in the Russian locale. The sort is stable, so items
    // that compare equal keep the order in which they were first seen.
    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<int> order(AField.Items.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int A, int B) {
        const TZNExportCell &a = AField.Items[size_t(A)];
        const TZNExportCell &b = AField.Items[size_t(B)];
        if (KindRank(a.Kind) != KindRank(b.Kind))
            return KindRank(a.Kind) < KindRank(b.Kind);
        if (a.Kind == TZNExportCell::Text)
            return collator.compare(a.String, b.String) < 0;
        return a.Value < b.Value;
    });
    return order;
}

// The blank page item is hidden unless it is the only item, so a page field that holds only blanks
// still shows something.
bool TZNReplPivot::PageItemShown(int AItem) const
{
    const TField &page = FFields[size_t(FColumns[0])];
    return AItem != page.BlankItem || page.Items.size() == 1;
}

// Item numbers are replaced by their ranks in the shown order, so the map's ordering of the
// combinations is the table's own. Combinations that differ only in the page item are merged into
// one row.
std::vector<TZNReplPivot::TSummaryRow> TZNReplPivot::Summary() const
{
    // Ranks of the row fields' items in the order shown.
    std::array<std::vector<int>, RowFieldCount> ranks;
    std::array<std::vector<int>, RowFieldCount> orders;
    for (int level = 0; level < RowFieldCount; ++level) {
        const TField &field = FFields[size_t(FColumns[size_t(1 + level)])];
        orders[size_t(level)] = ShownOrder(field);
        ranks[size_t(level)].resize(field.Items.size());
        for (size_t rank = 0; rank < orders[size_t(level)].size(); ++rank)
            ranks[size_t(level)][size_t(orders[size_t(level)][rank])] = int(rank);
    }
    std::map<std::array<int, RowFieldCount>, std::array<double, 2>> grouped;
    for (const auto &[key, sums] : FSums) {
        // Combinations whose page item is hidden are left out, as the table leaves them out.
        if (!PageItemShown(key[0]))
            continue;
        std::array<int, RowFieldCount> ranked;
        for (int level = 0; level < RowFieldCount; ++level)
            ranked[size_t(level)] = ranks[size_t(level)][size_t(key[size_t(1 + level)])];
        std::array<double, 2> &total = grouped[ranked];
        total[0] += sums[0];
        total[1] += sums[1];
    }
    std::vector<TSummaryRow> rows;
    for (const auto &[ranked, sums] : grouped) {
        TSummaryRow row;
        for (int level = 0; level < RowFieldCount; ++level) {
            const TField &field = FFields[size_t(FColumns[size_t(1 + level)])];
            // Back from the rank to the item number, then to the item's text.
            row.Items[size_t(level)] = ItemText(field.Items[size_t(orders[size_t(level)][size_t(ranked[size_t(level)])])]);
        }
        row.Sums[0] = sums[0];
        row.Sums[1] = sums[1];
        rows.push_back(std::move(row));
    }
    return rows;
}

QString TZNReplPivot::Location() const
{
    // Summary is rebuilt on every call; AddTo computes it once and uses it for both the table and
    // the chart.
    return LocationOf(qsizetype(Summary().size()));
}

std::array<double, TZNReplPivot::ColumnCount> TZNReplPivot::ColumnWidths() const
{
    // Letters are wider than the digits a width counts; a bound keeps a
    // long text from pushing the chart off the printed page.
    const auto width = [](qsizetype ALength) { return std::min(double(ALength) * 1.1 + 2, 100.0); };
    std::array<double, ColumnCount> widths{};
    // Column A also holds the page field's caption and the grand total's
    // label, B the page field's choice.
    widths[0] = width(std::max(QString::fromUtf16(Captions()[0]).size(), GrandTotal.size()));
    widths[1] = width(SeveralItems.size());
    for (int level = 0; level < RowFieldCount; ++level) {
        const TField &field = FFields[size_t(FColumns[size_t(1 + level)])];
        // The row field at each level lies in the column of that level's number, so widths[0] and
        // widths[1] also take the widths the row fields need.
        double &column = widths[size_t(level)];
        column = std::max(column, width(field.Name.size()));
        for (const TZNExportCell &item : field.Items)
            column = std::max(column, width(ItemText(item).size()));
    }
    for (int i = 0; i < 2; ++i)
        widths[size_t(RowFieldCount + i)] = width(DataFieldName(i).size());
    return widths;
}

void TZNReplPivot::WriteCacheField(QXmlStreamWriter &AXml, const TField &AField) const
{
    AXml.writeStartElement(u"cacheField"_s);
    AXml.writeAttribute(u"name"_s, AField.Name);
    AXml.writeAttribute(u"numFmtId"_s, u"0"_s);
    AXml.writeStartElement(u"sharedItems"_s);
    // How many kinds of value, not counting blanks, the field holds; more than one marks it as
    // mixed.
    const int types = int(AField.String) + int(AField.Number) + int(AField.Date) + int(AField.Boolean);
    // Semi-mixed stays off only when the field has no text, no blank and no boolean.
    if (!AField.String && !AField.Blank && !AField.Boolean)
        AXml.writeAttribute(u"containsSemiMixedTypes"_s, u"0"_s);
    // Blanks are no values that are not dates: a field of dates and blanks,
    // or of blanks only, holds no such values.
    if (!AField.String && !AField.Number && !AField.Boolean)
        AXml.writeAttribute(u"containsNonDate"_s, u"0"_s);
    if (AField.Date)
        AXml.writeAttribute(u"containsDate"_s, u"1"_s);
    if (!AField.String)
        AXml.writeAttribute(u"containsString"_s, u"0"_s);
    if (AField.Blank)
        AXml.writeAttribute(u"containsBlank"_s, u"1"_s);
    if (types > 1)
        AXml.writeAttribute(u"containsMixedTypes"_s, u"1"_s);
    if (AField.Number) {
        AXml.writeAttribute(u"containsNumber"_s, u"1"_s);
        if (!AField.Fraction)
            AXml.writeAttribute(u"containsInteger"_s, u"1"_s);
        AXml.writeAttribute(u"minValue"_s, Number(AField.MinNumber));
        AXml.writeAttribute(u"maxValue"_s, Number(AField.MaxNumber));
    }
    if (AField.Date) {
        AXml.writeAttribute(u"minDate"_s, CacheDate(AField.MinDate));
        AXml.writeAttribute(u"maxDate"_s, CacheDate(AField.MaxDate));
    }
    if (AField.LongText)
        AXml.writeAttribute(u"longText"_s, u"1"_s);
    // Items are listed for the fields on the pivot's axes only; the records
    // hold the other values themselves.
    if (AField.Axis >= 0) {
        // The items are listed in the order ItemOf numbered them, which is the order the records'
        // x values refer to.
        AXml.writeAttribute(u"count"_s, QString::number(AField.Items.size()));
        for (const TZNExportCell &item : AField.Items)
            WriteValue(AXml, item);
    }
    AXml.writeEndElement();
    AXml.writeEndElement();
}

QByteArray TZNReplPivot::CacheDefinition(const QString &ADataSheet) const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument(u"1.0"_s, true);
    xml.writeStartElement(u"pivotCacheDefinition"_s);
    xml.writeDefaultNamespace(MainNamespace);
    xml.writeNamespace(RelationshipNamespace, u"r"_s);
    xml.writeAttribute(RelationshipNamespace, u"id"_s, u"rId1"_s);
    // The cache is marked to be refreshed on load, so the spreadsheet program rebuilds it from the
    // data sheet when it opens the workbook.
    xml.writeAttribute(u"refreshOnLoad"_s, u"1"_s);
    xml.writeAttribute(u"refreshedBy"_s, u"ZOVerOzidod"_s);
    const QDateTime now = QDateTime::currentDateTime();
    // Now as a serial day with the time as its fraction. The optional is dereferenced without a
    // check, which holds for any current date from 1900 on.
    xml.writeAttribute(u"refreshedDate"_s,
                       Number(*ZNSerialDay(now.date()) + now.time().msecsSinceStartOfDay() / 86400000.0));
    xml.writeAttribute(u"createdVersion"_s, u"6"_s);
    xml.writeAttribute(u"refreshedVersion"_s, u"6"_s);
    xml.writeAttribute(u"minRefreshableVersion"_s, u"3"_s);
    xml.writeAttribute(u"recordCount"_s, QString::number(FCount));
    xml.writeStartElement(u"cacheSource"_s);
    xml.writeAttribute(u"type"_s, u"worksheet"_s);
    xml.writeEmptyElement(u"worksheetSource"_s);
    // The header row plus FCount records: 3 fields and 100 records give A1:C101.
    xml.writeAttribute(u"ref"_s, u"A1:%1%2"_s.arg(ColumnName(int(FFields.size()) - 1)).arg(FCount + 1));
    xml.writeAttribute(u"sheet"_s, ADataSheet);
    xml.writeEndElement();
    xml.writeStartElement(u"cacheFields"_s);
    xml.writeAttribute(u"count"_s, QString::number(FFields.size()));
    for (const TField &field : FFields)
        WriteCacheField(xml, field);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

const QString &TZNReplPivot::TableName()
{
    static const QString name = u"СводнаяТаблица1"_s;
    return name;
}

QByteArray TZNReplPivot::TableDefinition(qsizetype AItemRows) const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.writeStartDocument(u"1.0"_s, true);
    xml.writeStartElement(u"pivotTableDefinition"_s);
    xml.writeDefaultNamespace(MainNamespace);
    const std::pair<const char16_t *, QString> attributes[] = {
        {u"name", TableName()},
        {u"cacheId", QString::number(CacheId)},
        {u"applyNumberFormats", u"0"_s},
        {u"applyBorderFormats", u"0"_s},
        {u"applyFontFormats", u"0"_s},
        {u"applyPatternFormats", u"0"_s},
        {u"applyAlignmentFormats", u"0"_s},
        {u"applyWidthHeightFormats", u"1"_s},
        {u"dataCaption", u"Значения"_s},
        {u"updatedVersion", u"6"_s},
        {u"minRefreshableVersion", u"3"_s},
        {u"useAutoFormatting", u"1"_s},
        {u"itemPrintTitles", u"1"_s},
        {u"createdVersion", u"6"_s},
        {u"indent", u"0"_s},
        {u"compact", u"0"_s},
        {u"compactData", u"0"_s},
        {u"multipleFieldFilters", u"0"_s},
        // The chart's formats are numbered from 0; this is the next number.
        {u"chartFormat", u"1"_s},
    };
    for (const auto &[name, value] : attributes)
        xml.writeAttribute(QString::fromUtf16(name), value);

    xml.writeEmptyElement(u"location"_s);
    xml.writeAttribute(u"ref"_s, LocationOf(AItemRows));
    // Both rows are given as offsets from the table's top row.
    xml.writeAttribute(u"firstHeaderRow"_s, QString::number(CaptionRow - TopRow));
    xml.writeAttribute(u"firstDataRow"_s, QString::number(FirstItemRow - TopRow));
    xml.writeAttribute(u"firstDataCol"_s, QString::number(RowFieldCount));
    xml.writeAttribute(u"rowPageCount"_s, u"1"_s);
    xml.writeAttribute(u"colPageCount"_s, u"1"_s);

    xml.writeStartElement(u"pivotFields"_s);
    xml.writeAttribute(u"count"_s, QString::number(FFields.size()));
    for (size_t i = 0; i < FFields.size(); ++i) {
        const TField &field = FFields[i];
        xml.writeStartElement(u"pivotField"_s);
        // The page field allows several items to be chosen; the row fields go on the row axis; any
        // other field has no axis.
        if (field.Axis == 0) {
            xml.writeAttribute(u"axis"_s, u"axisPage"_s);
            xml.writeAttribute(u"multipleItemSelectionAllowed"_s, u"1"_s);
        } else if (field.Axis > 0) {
            xml.writeAttribute(u"axis"_s, u"axisRow"_s);
        }
        // The two data roles' columns are flagged as data fields.
        if (int(i) == FColumns[1 + RowFieldCount] || int(i) == FColumns[2 + RowFieldCount])
            xml.writeAttribute(u"dataField"_s, u"1"_s);
        // Tabular: each field in a column of its own; the rows without
        // subtotals, so that the chart's rows are the combinations alone.
        xml.writeAttribute(u"compact"_s, u"0"_s);
        xml.writeAttribute(u"outline"_s, u"0"_s);
        xml.writeAttribute(u"showAll"_s, u"0"_s);
        // Only the page field and fields with no axis keep the default subtotal; the row fields
        // drop it.
        const bool subtotal = field.Axis <= 0;
        if (!subtotal)
            xml.writeAttribute(u"defaultSubtotal"_s, u"0"_s);
        if (field.Axis >= 0) {
            xml.writeStartElement(u"items"_s);
            // The count includes the extra default item written for the subtotal.
            xml.writeAttribute(u"count"_s, QString::number(field.Items.size() + (subtotal ? 1 : 0)));
            // Items are listed in the shown order, but each x is the item's number in the cache,
            // as ItemOf gave it.
            for (int item : ShownOrder(field)) {
                xml.writeEmptyElement(u"item"_s);
                // On the page field, the hidden blank item is marked with h, which matches what
                // PageItemShown leaves out of Summary.
                if (field.Axis == 0 && !PageItemShown(item))
                    xml.writeAttribute(u"h"_s, u"1"_s);
                xml.writeAttribute(u"x"_s, QString::number(item));
            }
            if (subtotal) {
                xml.writeEmptyElement(u"item"_s);
                xml.writeAttribute(u"t"_s, u"default"_s);
            }
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();

    xml.writeStartElement(u"rowFields"_s);
    xml.writeAttribute(u"count"_s, QString::number(RowFieldCount));
    for (int level = 0; level < RowFieldCount; ++level) {
        xml.writeEmptyElement(u"field"_s);
        xml.writeAttribute(u"x"_s, QString::number(FColumns[size_t(1 + level)]));
    }
    xml.writeEndElement();
    // The data fields side by side, as columns.
    xml.writeStartElement(u"colFields"_s);
    xml.writeAttribute(u"count"_s, u"1"_s);
    xml.writeEmptyElement(u"field"_s);
    xml.writeAttribute(u"x"_s, u"-2"_s);
    xml.writeEndElement();
    xml.writeStartElement(u"pageFields"_s);
    xml.writeAttribute(u"count"_s, u"1"_s);
    xml.writeEmptyElement(u"pageField"_s);
    // The page field is given by its column in the cache fields, the number held for role 0.
    xml.writeAttribute(u"fld"_s, QString::number(FColumns[0]));
    xml.writeAttribute(u"hier"_s, u"-1"_s);
    xml.writeEndElement();
    xml.writeStartElement(u"dataFields"_s);
    xml.writeAttribute(u"count"_s, u"2"_s);
    for (int i = 0; i < 2; ++i) {
        xml.writeEmptyElement(u"dataField"_s);
        xml.writeAttribute(u"name"_s, DataFieldName(i));
        xml.writeAttribute(u"fld"_s, QString::number(FColumns[size_t(1 + RowFieldCount + i)]));
        xml.writeAttribute(u"baseField"_s, u"0"_s);
        xml.writeAttribute(u"baseItem"_s, u"0"_s);
        // Built-in formats: seconds to two places, counts whole, both with
        // grouped thousands, instead of a sum's last binary digits.
        xml.writeAttribute(u"numFmtId"_s, i == 0 ? u"4"_s : u"3"_s);
    }
    xml.writeEndElement();
    // The chart's series, by the sum each shows: the chart (its format 0)
    // keeps each series' own format when the pivot is laid out again.
    xml.writeStartElement(u"chartFormats"_s);
    xml.writeAttribute(u"count"_s, u"2"_s);
    for (int i = 0; i < 2; ++i) {
        xml.writeStartElement(u"chartFormat"_s);
        xml.writeAttribute(u"chart"_s, u"0"_s);
        xml.writeAttribute(u"format"_s, QString::number(i));
        xml.writeAttribute(u"series"_s, u"1"_s);
        xml.writeStartElement(u"pivotArea"_s);
        xml.writeAttribute(u"type"_s, u"data"_s);
        xml.writeAttribute(u"outline"_s, u"0"_s);
        xml.writeAttribute(u"fieldPosition"_s, u"0"_s);
        xml.writeStartElement(u"references"_s);
        xml.writeAttribute(u"count"_s, u"1"_s);
        // The field of the data fields themselves, as an unsigned -2.
        xml.writeStartElement(u"reference"_s);
        xml.writeAttribute(u"field"_s, u"4294967294"_s);
        xml.writeAttribute(u"count"_s, u"1"_s);
        xml.writeAttribute(u"selected"_s, u"0"_s);
        xml.writeEmptyElement(u"x"_s);
        xml.writeAttribute(u"v"_s, QString::number(i));
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEmptyElement(u"pivotTableStyleInfo"_s);
    xml.writeAttribute(u"name"_s, u"PivotStyleLight16"_s);
    xml.writeAttribute(u"showRowHeaders"_s, u"1"_s);
    xml.writeAttribute(u"showColHeaders"_s, u"1"_s);
    xml.writeAttribute(u"showRowStripes"_s, u"0"_s);
    xml.writeAttribute(u"showColStripes"_s, u"0"_s);
    xml.writeAttribute(u"showLastColumn"_s, u"1"_s);
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

namespace {

QString Relationship(const QString &AId, const QString &AType, const QString &ATarget)
{
    // Every type shares the relationship namespace's prefix; only the final word differs.
    return u"<Relationship Id=\"%1\" Type=\"%2%3\" Target=\"%4\"/>"_s.arg(AId, RelationshipTypes, AType, ATarget);
}

QByteArray Relationships(const QString &AContent)
{
    return (u"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"_s
            + AContent + u"</Relationships>"_s)
        .toUtf8();
}

// The relationships part that belongs to a part: xl/a/b.xml has xl/a/_rels/b.xml.rels.
QString RelationshipsPart(const QString &APart)
{
    const qsizetype slash = APart.lastIndexOf(u'/');
    // Example: xl/worksheets/sheet2.xml gives xl/worksheets/_rels/sheet2.xml.rels. A name with no
    // slash gives _rels/ plus the name plus .rels.
    return APart.left(slash + 1) + u"_rels/"_s + APart.mid(slash + 1) + u".rels"_s;
}

} // namespace

bool TZNReplPivot::SetRecordsCount()
{
    // The same placeholder Begin wrote into the root's start tag.
    const QByteArray placeholder = "count=\"" + QByteArray(CountDigits, '0') + '"';
    if (!FRecordsFile->seek(0))
        return false;
    // Only the first 1024 bytes are searched; the start tag is written first, so the placeholder
    // lies within them.
    const qsizetype at = FRecordsFile->read(1024).indexOf(placeholder);
    const QByteArray count = QByteArray::number(FAdded).rightJustified(CountDigits, '0');
    // The 7 skipped bytes are count=" itself. The count is padded with zeros to the placeholder's
    // width, the file is flushed, and the position goes back to the end.
    return at >= 0 && FRecordsFile->seek(at + 7) && FRecordsFile->write(count) == count.size() && FRecordsFile->flush()
           && FRecordsFile->seek(FRecordsFile->size());
}

QString TZNReplPivot::RecordsPath() const
{
#ifdef Q_OS_LINUX
    // Asking for its name would give the unnamed file one, to be left behind
    // by a crash.
    return u"/proc/self/fd/%1"_s.arg(FRecordsFile->handle());
#else
    return FRecordsFile->fileName();
#endif
}

bool TZNReplPivot::AddTo(TZNWorkbookPackage &APackage, const TPlace &APlace)
{
    // Closes the root element that Begin opened.
    FRecords->writeEndElement();
    FRecords->writeEndDocument();
    if (FRecords->hasError() || !FRecordsFile->flush()) {
        FError = u"Сводная таблица не построена: не удалось записать её данные (%1)."_s.arg(FRecordsFile->errorString());
        return false;
    }
    auto fail = [&](const QString &AWhat) {
        FError = u"Сводная таблица не построена: %1."_s.arg(AWhat);
        return false;
    };
    // An unknown count is set only now, from the rows actually added.
    if (FCount < 0) {
        if (!SetRecordsCount())
            return fail(u"не удалось записать её данные (%1)"_s.arg(FRecordsFile->errorString()));
        FCount = FAdded;
    }
    // A count known in advance must match the rows added, or the records would not fit the
    // definition's recordCount.
    if (FAdded != FCount)
        return fail(u"записей %1, а не %2"_s.arg(FAdded).arg(FCount));

    QString workbook = QString::fromUtf8(APackage.Read(u"xl/workbook.xml"_s));
    QString workbookRels = QString::fromUtf8(APackage.Read(u"xl/_rels/workbook.xml.rels"_s));
    QString types = QString::fromUtf8(APackage.Read(u"[Content_Types].xml"_s));
    QString pivotSheet = QString::fromUtf8(APackage.Read(APlace.PivotSheetPart));
    // An empty part is taken as a failed read, and the package's error text explains it.
    if (workbook.isEmpty() || workbookRels.isEmpty() || types.isEmpty() || pivotSheet.isEmpty())
        return fail(APackage.Error());

    // The cache's relationship takes the workbook's next free id, so it does not clash with the
    // ones there.
    const QString cacheId = ZNNextRelationshipId(workbookRels);
    if (!ZNInsertBeforeRootEnd(workbookRels, Relationship(cacheId, u"pivotCacheDefinition"_s, u"pivotCache/pivotCacheDefinition1.xml"_s)))
        return fail(u"связи книги не прочитаны"_s);
    // The pivot caches follow the calculation properties in the workbook.
    if (!ZNInsertAfterElement(workbook, u"calcPr",
                              u"<pivotCaches><pivotCache cacheId=\"%1\" r:id=\"%2\"/></pivotCaches>"_s.arg(CacheId).arg(cacheId)))
        return fail(u"в книге нет свойств вычислений"_s);

    // The chart's parts, under names the workbook does not use yet.
    int number = 1;
    // The first number at which neither a drawing nor a chart part exists; both new parts then
    // share it.
    while (APackage.Has(u"xl/drawings/drawing%1.xml"_s.arg(number)) || APackage.Has(u"xl/charts/chart%1.xml"_s.arg(number)))
        ++number;
    const QString drawingPart = u"xl/drawings/drawing%1.xml"_s.arg(number);
    const QString chartPart = u"xl/charts/chart%1.xml"_s.arg(number);

    const QString sheetRelsPart = RelationshipsPart(APlace.PivotSheetPart);
    // A sheet with no relationships part gets an empty one, which is then filled like any other.
    QString sheetRels = APackage.Has(sheetRelsPart) ? QString::fromUtf8(APackage.Read(sheetRelsPart))
                                                    : QString::fromUtf8(Relationships({}));
    const QString tableId = ZNNextRelationshipId(sheetRels);
    // The drawing takes the id after the table's: rId3 gives rId4. mid(3) skips the "rId" prefix.
    const QString drawingId = u"rId%1"_s.arg(tableId.mid(3).toInt() + 1);
    if (!ZNInsertBeforeRootEnd(sheetRels, Relationship(tableId, u"pivotTable"_s, u"../pivotTables/pivotTable1.xml"_s)
                                              + Relationship(drawingId, u"drawing"_s, u"../drawings/drawing%1.xml"_s.arg(number))))
        return fail(u"связи листа не прочитаны"_s);
    // The drawing is the last thing the pivot's sheet holds.
    if (!ZNInsertBeforeRootEnd(pivotSheet, u"<drawing r:id=\"%1\"/>"_s.arg(drawingId)))
        return fail(u"лист сводной таблицы не прочитан"_s);

    QString overrides;
    // Each of the five new parts gets its content type as an override.
    for (const auto &[part, type] : {std::pair{CacheDefinitionPart, ContentTypes + u"pivotCacheDefinition+xml"_s},
                                     std::pair{CacheRecordsPart, ContentTypes + u"pivotCacheRecords+xml"_s},
                                     std::pair{TablePart, ContentTypes + u"pivotTable+xml"_s},
                                     std::pair{drawingPart, u"application/vnd.openxmlformats-officedocument.drawing+xml"_s},
                                     std::pair{chartPart, u"application/vnd.openxmlformats-officedocument.drawingml.chart+xml"_s}})
        overrides += u"<Override PartName=\"/%1\" ContentType=\"%2\"/>"_s.arg(part, type);
    if (!ZNInsertBeforeRootEnd(types, overrides))
        return fail(u"типы частей книги не прочитаны"_s);

    const std::vector<TSummaryRow> summary = Summary();
    // The writes stop at the first one that fails, and the parts already written stay in the
    // package.
    const bool written =
        APackage.Write(u"xl/workbook.xml"_s, workbook.toUtf8())
        && APackage.Write(u"xl/_rels/workbook.xml.rels"_s, workbookRels.toUtf8())
        && APackage.Write(u"[Content_Types].xml"_s, types.toUtf8())
        && APackage.Write(APlace.PivotSheetPart, pivotSheet.toUtf8())
        && APackage.Write(sheetRelsPart, sheetRels.toUtf8())
        && APackage.Write(CacheDefinitionPart, CacheDefinition(APlace.DataSheet))
        && APackage.Write(RelationshipsPart(CacheDefinitionPart),
                          Relationships(Relationship(u"rId1"_s, u"pivotCacheRecords"_s, u"pivotCacheRecords1.xml"_s)))
        && APackage.WriteFile(CacheRecordsPart, RecordsPath())
        && APackage.Write(TablePart, TableDefinition(qsizetype(summary.size())))
        && APackage.Write(RelationshipsPart(TablePart),
                          Relationships(Relationship(u"rId1"_s, u"pivotCacheDefinition"_s, u"../pivotCache/pivotCacheDefinition1.xml"_s)))
        && APackage.Write(drawingPart, TZNReplPivotChart::Drawing(u"rId1"_s))
        && APackage.Write(RelationshipsPart(drawingPart),
                          Relationships(Relationship(u"rId1"_s, u"chart"_s, u"../charts/chart%1.xml"_s.arg(number))))
        && APackage.Write(chartPart, TZNReplPivotChart::Chart(summary, APlace.Workbook, APlace.PivotSheet, TableName()));
    // On a failure, fail sets FError from the package's error and the result is false.
    return written || fail(APackage.Error());
}
