#pragma once

#include <QStyledItemDelegate>

class TZNFinder;

// Paints a table's cells, marking the text the find bar found in them.
class TZNFindHighlightDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    TZNFindHighlightDelegate(const TZNFinder *AFinder, QObject *AParent = nullptr);

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    // Where the matches of a painted cell lie, in the cell's coordinates of AOption.
    QList<QRect> MatchRects(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const;

    // The same for a cell of AColumn whose option is filled in already: for
    // delegates that paint cells their own way.
    static QList<QRect> MatchRects(const TZNFinder &AFinder, const QStyleOptionViewItem &AFilled, int AColumn);
    static void PaintMatches(QPainter *APainter, const QList<QRect> &ARects);

private:
    const TZNFinder *FFinder;
};
