/*
 * Builds clipboard text from a table view's selected rows. SelectedRows gathers the rows and falls
 * back to the focused row. FullText reads each cell through the shared FullText role and falls
 * back to the display text. RawLines writes one column per record. ShownColumns writes a caption
 * line, then each record's visible columns in visual order.
 */
#include "tables/ZNTableClipboard.h"

#include "tables/ZNTableRoles.h"

#include <QHeaderView>
#include <QTableView>

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

// Row numbers belong to the view's own model, so sorting them ascending gives the order shown.
// Ranges of rows 2–4 and 3–5 yield 2,3,4,3,4,5, which becomes 2,3,4,5. With no selection the list
// holds the current row alone, or nothing when no index is current.
QList<int> SelectedRows(const QTableView &AView)
{
    QList<int> rows;
    if (const QItemSelectionModel *selection = AView.selectionModel()) {
        for (const QItemSelectionRange &range : selection->selection())
            for (int row = range.top(); row <= range.bottom(); ++row)
                rows.append(row);
    }
    // Ranges can overlap or cover the same row in different columns, so duplicates are removed to
    // copy each record once.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.isEmpty() && AView.currentIndex().isValid())
        rows.append(AView.currentIndex().row());
    return rows;
}

// The whole text: the display role may be cut short for long values.
QString FullText(const QAbstractItemModel &AModel, int ARow, int AColumn)
{
    const QModelIndex index = AModel.index(ARow, AColumn);
    const QVariant full = index.data(ZNTableRoles::FullText);
    return full.isValid() ? full.toString() : index.data().toString();
}

// Replaces TAB, CR and LF one for one with blanks, so a value cannot break the TAB-separated cells
// or the CR LF lines.
QString OneLine(QString AText)
{
    for (QChar &c : AText) {
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    }
    return AText;
}

} // namespace

QString ZNTableClipboard::RawLines(const QTableView &AView, int ARawColumn)
{
    const QAbstractItemModel *model = AView.model();
    // Without a model there are no rows, and the result is empty.
    if (!model)
        return {};
    QString text;
    for (const int row : SelectedRows(AView))
        text += FullText(*model, row, ARawColumn) + u"\r\n"_s;
    return text;
}

QString ZNTableClipboard::ShownColumns(const QTableView &AView)
{
    const QAbstractItemModel *model = AView.model();
    if (!model)
        return {};
    const QHeaderView *header = AView.horizontalHeader();
    QList<int> columns;
    // Walking visual positions follows columns the user moved; hidden sections are left out, and a
    // -1 logical index is skipped.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical >= 0 && !header->isSectionHidden(logical))
            columns.append(logical);
    }
    QStringList cells;
    for (const int column : columns)
        cells.append(OneLine(model->headerData(column, Qt::Horizontal).toString()));
    // The caption line is written even when no row is selected.
    QString text = cells.join(u'\t') + u"\r\n"_s;
    for (const int row : SelectedRows(AView)) {
        cells.clear();
        for (const int column : columns)
            cells.append(OneLine(FullText(*model, row, column)));
        text += cells.join(u'\t') + u"\r\n"_s;
    }
    return text;
}
