#pragma once

#include <QString>

class QTableView;

// Texts of a table's selected records for the clipboard, in the order the
// table shows them; the focused record when none is selected. Lines end with
// CR LF, as in the logs.
namespace ZNTableClipboard {

// Each record's raw line, which column ARawColumn holds, one per line.
QString RawLines(const QTableView &AView, int ARawColumn);
// The shown columns in their shown order, TAB-separated under a line of
// their captions. TAB and line ends inside a value become blanks.
QString ShownColumns(const QTableView &AView);

} // namespace ZNTableClipboard
