#pragma once

#include "ZNReplPivot.h"

#include <QByteArray>
#include <QString>

#include <vector>

// The pivot chart beside the replication pivot: the time spent as columns
// on the left axis, the records received as a line on an axis of their own
// on the right, so that neither dwarfs the other. It is bound to the pivot
// table by name, so the spreadsheet draws what the pivot shows, filtered as
// the pivot is; its series name the pivot's cells, which LibreOffice reads,
// and carry the sums of the rows as written for readers that lay out no
// pivot.
class TZNReplPivotChart
{
public:
    static const QString &Title();
    // The chart's top-left cell (0-based): beside the pivot, past a column
    // left free, level with the pivot's first row.
    static constexpr int Column = TZNReplPivot::ColumnCount + 1;
    static constexpr int Row = TZNReplPivot::TopRow - 1;
    // Its size, which prints whole on a landscape A4 page at full scale.
    static constexpr int WidthPixels = 960;
    static constexpr int HeightPixels = 580;

    // The chart part over the pivot's rows ARows, bound to the table
    // APivotTable on APivotSheet of the workbook named AWorkbook (a file name).
    static QByteArray Chart(const std::vector<TZNReplPivot::TSummaryRow> &ARows, const QString &AWorkbook,
                            const QString &APivotSheet, const QString &APivotTable);
    // The drawing part that places the chart, whose relationship is AChartId.
    static QByteArray Drawing(const QString &AChartId);
};
