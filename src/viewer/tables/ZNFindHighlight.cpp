/*
 * Paints each cell with the default delegate, then lays translucent rectangles over the text the
 * finder matched. The member MatchRects fills the style option from the model index and hands it
 * to the static MatchRects. That function asks the finder for (start, length) spans in the cell's
 * text and measures them with the cell's font inside the rectangle where the style puts the text.
 * Delegates that paint cells their own way can call the static MatchRects and PaintMatches
 * directly.
 */
#include "tables/ZNFindHighlight.h"

#include "jobs/ZNFinder.h"

#include <QApplication>
#include <QPainter>

TZNFindHighlightDelegate::TZNFindHighlightDelegate(const TZNFinder *AFinder, QObject *AParent)
    : QStyledItemDelegate(AParent), FFinder(AFinder)
{
}

QList<QRect> TZNFindHighlightDelegate::MatchRects(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const
{
    if (!FFinder->IsActive())
        return {};
    QStyleOptionViewItem option = AOption;
    // The option passed in does not yet carry the cell's text and font; initStyleOption fills them
    // from the index.
    initStyleOption(&option, AIndex);
    return MatchRects(*FFinder, option, AIndex.column());
}

QList<QRect> TZNFindHighlightDelegate::MatchRects(const TZNFinder &AFinder, const QStyleOptionViewItem &AFilled,
                                                  int AColumn)
{
    if (!AFinder.IsActive())
        return {};
    const QStyleOptionViewItem &option = AFilled;
    const QList<std::pair<qsizetype, qsizetype>> spans = AFinder.Spans(AColumn, option.text);
    if (spans.isEmpty())
        return {};
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    // Where the style puts the text: its rectangle less the text margin.
    QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    // The text rectangle shrinks by the focus-frame margin plus one pixel on each side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    text.adjust(margin, 0, -margin, 0);
    const QFontMetrics metrics(option.font);
    // Centres one line vertically: a 24-pixel text rectangle with a 16-pixel font height puts the
    // top 4 pixels below the rectangle's top.
    const int top = text.top() + (text.height() - metrics.height()) / 2;
    QList<QRect> rects;
    for (const auto &[start, length] : spans) {
        // A match's x position is the width of the text before it; spans starting at or past the
        // right edge end the loop.
        const int left = text.left() + metrics.horizontalAdvance(option.text.left(start));
        if (left >= text.right())
            break;
        // A match of no length still shows where it is.
        const int width = qMax(2, metrics.horizontalAdvance(option.text.mid(start, length)));
        // Clipped to the text rectangle, so a match running past the edge shows only its visible
        // part.
        rects.append(QRect(left, top, width, metrics.height()).intersected(text));
    }
    return rects;
}

void TZNFindHighlightDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                     const QModelIndex &AIndex) const
{
    // Base painting comes first so the marks lie on top of the cell's background and text.
    QStyledItemDelegate::paint(APainter, AOption, AIndex);
    PaintMatches(APainter, MatchRects(AOption, AIndex));
}

void TZNFindHighlightDelegate::PaintMatches(QPainter *APainter, const QList<QRect> &ARects)
{
    if (ARects.isEmpty())
        return;
    // Saved and restored so the fills leave the painter as the caller gave it.
    APainter->save();
    // Translucent, so the text stays readable under it.
    for (const QRect &rect : ARects)
        APainter->fillRect(rect, QColor(255, 200, 0, 110));
    APainter->restore();
}
