#pragma once

#include "ZNExportRows.h"

#include <QHash>
#include <QTemporaryFile>
#include <QXmlStreamWriter>

#include <array>
#include <map>
#include <memory>
#include <vector>

class TZNWorkbookPackage;

// The pivot table of a replication workbook: time spent and records received
// by record, action, conflict and object, with the kind of reception as the
// page field. Collected while the rows are written, then added to the
// finished workbook as a pivot cache (with its records, refreshed when the
// workbook opens), a pivot table and a pivot chart beside it.
//
// The table is laid out in tabular form without subtotals, the one layout
// that the spreadsheet and LibreOffice both lay out cell for cell alike: the
// page field in row 1; from row 3 a row over the sums, a row of captions,
// one row per combination of row items and the grand total; the row fields
// in columns A to D, the two sums in E and F. The chart's series name these
// cells, so every reader draws the rows that the pivot shows.
class TZNReplPivot
{
public:
    static constexpr int RowFieldCount = 4;
    static constexpr int ColumnCount = RowFieldCount + 2;
    // Rows of the layout, counted from 1.
    static constexpr int TopRow = 3;
    static constexpr int CaptionRow = TopRow + 1;
    static constexpr int FirstItemRow = TopRow + 2;
    static const QString &TableName();
    // The page field, the row fields in order, the two summed fields.
    static const std::array<const char16_t *, 7> &Captions();
    static QString DataFieldName(int AIndex);

    // Finds the fields among the written columns; Error says which is missing.
    explicit TZNReplPivot(const std::vector<TZNExportColumn> &AColumns);
    const QString &Error() const { return FError; }
    // What the user can do about Error.
    const QString &Advice() const { return FAdvice; }

    // Starts the cache records of ACount rows, -1 when not known beforehand.
    bool Begin(qint64 ACount);
    void Add(const std::vector<TZNExportCell> &ACells);

    // One combination of the row fields that the pivot shows, in its order.
    struct TSummaryRow
    {
        std::array<QString, RowFieldCount> Items;
        double Sums[2] = {0, 0};
    };
    std::vector<TSummaryRow> Summary() const;
    // The pivot's range on its sheet, below the page field.
    QString Location() const;
    // Widths of columns A to F, in digits, that show the page field, the
    // captions, every item of the row fields and the sums whole.
    std::array<double, ColumnCount> ColumnWidths() const;

    // Where the parts go: the data are below the captions on DataSheet; the
    // table and its chart go on PivotSheet, whose part is PivotSheetPart
    // (such as "xl/worksheets/sheet1.xml"), in the workbook that will be
    // named Workbook (a file name, by which the chart names its pivot).
    struct TPlace
    {
        QString DataSheet;
        QString PivotSheet;
        QString PivotSheetPart;
        QString Workbook;
    };
    // Adds the cache, the table and the chart to the package.
    bool AddTo(TZNWorkbookPackage &APackage, const TPlace &APlace);

private:
    struct TField
    {
        QString Name;
        int Axis = -1; // -1: not on an axis; 0: the page field; 1..4: a row field
        bool Blank = false, String = false, Number = false, Fraction = false, Date = false, Boolean = false;
        bool LongText = false;
        double MinNumber = 0, MaxNumber = 0, MinDate = 0, MaxDate = 0;
        // Axis fields: their items in the order first met, one per value
        // without regard to letter case; -1 when the field has no blank.
        std::vector<TZNExportCell> Items;
        QHash<QString, int> ItemIndex;
        int BlankItem = -1;
    };
    int ItemOf(TField &AField, const TZNExportCell &ACell);
    // The axis field's items in the order the pivot shows them.
    std::vector<int> ShownOrder(const TField &AField) const;
    // Whether rows with this page item are counted: the blank is hidden when
    // the field has other items.
    bool PageItemShown(int AItem) const;
    void WriteCacheField(QXmlStreamWriter &AXml, const TField &AField) const;
    QByteArray CacheDefinition(const QString &ADataSheet) const;
    QByteArray TableDefinition(qsizetype AItemRows) const;
    static constexpr int CountDigits = 10;
    // Writes the count of records not known when they began.
    bool SetRecordsCount();
    // Where the cache records can be read by name.
    QString RecordsPath() const;

    QString FError;
    QString FAdvice;
    std::vector<TField> FFields;
    // Columns of the page field, the row fields and the summed fields.
    std::array<int, 7> FColumns{};
    qint64 FCount = 0;
    qint64 FAdded = 0;
    std::unique_ptr<QTemporaryFile> FRecordsFile;
    std::unique_ptr<QXmlStreamWriter> FRecords;
    // Sums by page item and row items.
    std::map<std::array<int, 1 + RowFieldCount>, std::array<double, 2>> FSums;
};
