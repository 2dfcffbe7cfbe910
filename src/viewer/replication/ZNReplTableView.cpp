/*
 * Draws the replication table and its time hints. The view installs TZNReplCellDelegate and turns
 * off the built-in grid. The delegate paints each cell through the style, marks found text, and
 * draws its own right and bottom lines. In date and time cells it leaves out repeated text and the
 * lines inside a run of equal cells. viewportEvent answers hints over the time column with
 * TimeDifferenceHint, which walks up the displayed rows to the nearest row with a readable date
 * and time.
 */
#include "replication/ZNReplTableView.h"

#include "replication/ZNReplTableModel.h"
#include "tables/ZNFindHighlight.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

// A displayed row's date and time of day, when both read.
std::optional<QDateTime> MomentOf(const QAbstractItemModel &AModel, int ARow)
{
    // Both indexes are taken from AModel, which may be a proxy, so ARow is a displayed row.
    const QModelIndex date = AModel.index(ARow, replDateColumn);
    const QModelIndex time = AModel.index(ARow, replTimeColumn);
    const QVariant dateValue = date.data(TZNReplTableModel::ValueRole);
    const QVariant timeValue = time.data(TZNReplTableModel::ValueRole);
    // ValueRole is invalid when a cell is empty or its text does not read, so missing either value
    // gives no moment.
    if (!dateValue.isValid() || !timeValue.isValid())
        return std::nullopt;
    // Both moments are built in UTC, so their difference is plain clock arithmetic with no
    // time-zone shift.
    return QDateTime(dateValue.toDate(), timeValue.toTime(), Qt::UTC);
}

} // namespace

TZNReplTableView::TZNReplTableView(QWidget *AParent) : TZNLogTableView(AParent)
{
    setObjectName(u"ReplLogTableView"_s);
    // The cells draw their own grid lines so that merged runs have none inside.
    setShowGrid(false);
    setItemDelegate(new TZNReplCellDelegate(this));
}

std::optional<QString> TZNReplTableView::TimeDifferenceHint(const QAbstractItemModel &AModel, int ARow,
                                                            const TZNReplTableModel &ASource)
{
    const std::optional<QDateTime> current = MomentOf(AModel, ARow);
    if (!current)
        return std::nullopt;
    std::optional<QDateTime> previous;
    // The walk stops at the first row above that has both a date and a time, or after row 0.
    for (int row = ARow - 1; row >= 0 && !previous; --row)
        previous = MomentOf(AModel, row);
    if (!previous)
        return std::nullopt;

    const TZNRegionalSettings &settings = ASource.Settings();
    // The difference as a date-time value: whole days counted from the zero
    // date, and the time of day.
    const qint64 difference = previous->msecsTo(*current);
    constexpr qint64 day = 24 * 60 * 60 * 1000;
    // A difference of 1 day 2 h 30 min is 95400000 ms, which gives 1 day and a time of day of
    // 02:30; on different dates the text is the zero date plus one day, followed by 02:30.
    const qint64 days = difference / day;
    // The % operator keeps the sign of a negative difference, which occurs when the row above is
    // later than this one; abs gives fromMSecsSinceStartOfDay a non-negative value.
    const QTime timeOfDay = QTime::fromMSecsSinceStartOfDay(int(std::abs(difference % day)));
    QString text;
    // On the same date, only the time of day is shown.
    if (current->date() == previous->date()) {
        text = settings.FormatTime(timeOfDay);
    } else {
        text = settings.FormatDate(TZNRegionalSettings::ZeroDate().addDays(days));
        // A whole number of days shows as the date alone, without a midnight time.
        if (timeOfDay != QTime(0, 0))
            text += u' ' + settings.FormatTime(timeOfDay);
    }
    // The c is Latin.
    return u"%1 c предыдущей отметки"_s.arg(text);
}

bool TZNReplTableView::viewportEvent(QEvent *AEvent)
{
    // Only a hint over a time cell, with a source model set, is handled here; all other events get
    // the base handling.
    if (AEvent->type() == QEvent::ToolTip && FSource && model()) {
        auto *help = static_cast<QHelpEvent *>(AEvent);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && index.column() == replTimeColumn) {
            // A hint is shown over the cell's rectangle and the event is consumed; with no hint,
            // the base class answers as usual.
            if (const std::optional<QString> hint = TimeDifferenceHint(*model(), index.row(), *FSource)) {
                QToolTip::showText(help->globalPos(), *hint, viewport(), visualRect(index));
                return true;
            }
        }
    }
    return TZNLogTableView::viewportEvent(AEvent);
}

void TZNReplTableView::scrollContentsBy(int ADx, int ADy)
{
    TZNLogTableView::scrollContentsBy(ADx, ADy);
    // A merged run shows its text in its topmost visible row, which moves.
    if (ADy != 0)
        viewport()->update();
}

void TZNReplTableView::SetFinder(const TZNFinder *AFinder)
{
    // The delegate set in the constructor is expected to still be installed.
    static_cast<TZNReplCellDelegate *>(itemDelegate())->SetFinder(AFinder);
}

TZNReplCellDelegate::TZNReplCellDelegate(TZNReplTableView *AView) : QStyledItemDelegate(AView), FView(AView) {}

bool TZNReplCellDelegate::IsMerged(int AColumn) { return AColumn == replDateColumn || AColumn == replTimeColumn; }

bool TZNReplCellDelegate::SameAsAbove(const QModelIndex &AIndex)
{
    // Only date and time cells merge, and row 0 always starts a run.
    if (!IsMerged(AIndex.column()) || AIndex.row() == 0)
        return false;
    // Cells are compared on the display role, so two cells merge when they show the same text.
    return AIndex.siblingAtRow(AIndex.row() - 1).data() == AIndex.data();
}

void TZNReplCellDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                const QModelIndex &AIndex) const
{
    QStyleOptionViewItem option = AOption;
    initStyleOption(&option, AIndex);
    const bool merged = IsMerged(AIndex.column());
    const bool continuesAbove = merged && SameAsAbove(AIndex);
    const int nextRow = AIndex.row() + 1;
    // For the dates A, A, B, row 0 continues below, and row 1 continues above but not below.
    const bool continuesBelow = merged && nextRow < AIndex.model()->rowCount()
                                && SameAsAbove(AIndex.siblingAtRow(nextRow));
    // A continuing cell loses its text unless it is the top visible row, so a run scrolled partly
    // out of view still shows its text once.
    if (continuesAbove && FView->rowAt(0) != AIndex.row())
        option.text.clear();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, APainter, widget);
    // Found text is marked after the item is drawn, so the marks lie over its background.
    if (FFinder)
        TZNFindHighlightDelegate::PaintMatches(APainter,
                                               TZNFindHighlightDelegate::MatchRects(*FFinder, option, AIndex.column()));

    APainter->save();
    // The line colour is the style's grid colour, the same one the built-in grid would use.
    const QColor grid = QColor::fromRgba(
        static_cast<QRgb>(style->styleHint(QStyle::SH_Table_GridLineColor, &option, widget)));
    APainter->setPen(grid);
    const QRect rect = AOption.rect;
    APainter->drawLine(rect.topRight(), rect.bottomRight());
    // Inside a run there is no bottom line; the last cell of a run draws one.
    if (!continuesBelow)
        APainter->drawLine(rect.bottomLeft(), rect.bottomRight());
    APainter->restore();
}
