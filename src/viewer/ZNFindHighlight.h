#pragma once

#include <QStyledItemDelegate>

class TZNLogFinder;

// Paints the plain table's cells, marking the text the find bar found in them.
class TZNFindHighlightDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    TZNFindHighlightDelegate(const TZNLogFinder *AFinder, QObject *AParent = nullptr);

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    // Where the matches of a painted cell lie, in the cell's coordinates of AOption.
    QList<QRect> MatchRects(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const;

private:
    const TZNLogFinder *FFinder;
};
