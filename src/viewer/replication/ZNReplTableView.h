#pragma once

#include "tables/ZNLogTableView.h"

#include <QStyledItemDelegate>

#include <optional>

class TZNFinder;
class TZNReplTableModel;

// The replication table: equal neighbouring dates and times are drawn as one
// cell, and the hint over a time tells how long it was since the row above.
class TZNReplTableView : public TZNLogTableView
{
    Q_OBJECT
public:
    explicit TZNReplTableView(QWidget *AParent = nullptr);

    // The hint over the time of a displayed row: the difference to the
    // nearest displayed row above with a date and a time. Nothing when the
    // row has no date or time, or no such row is above it.
    static std::optional<QString> TimeDifferenceHint(const QAbstractItemModel &AModel, int ARow,
                                                     const TZNReplTableModel &ASource);
    void SetSource(TZNReplTableModel *ASource) { FSource = ASource; }
    // The text AFinder found is marked in the cells.
    void SetFinder(const TZNFinder *AFinder);

protected:
    bool viewportEvent(QEvent *AEvent) override;
    void scrollContentsBy(int ADx, int ADy) override;

private:
    TZNReplTableModel *FSource = nullptr;
};

// Draws the replication table's cells with their grid lines; in the merged
// columns a run of equal cells shows its text once and no line inside.
class TZNReplCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit TZNReplCellDelegate(TZNReplTableView *AView);
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;

    static bool IsMerged(int AColumn);
    // Whether a cell continues the run of the cell above it.
    static bool SameAsAbove(const QModelIndex &AIndex);
    // The text it found is marked in the cells.
    void SetFinder(const TZNFinder *AFinder) { FFinder = AFinder; }

private:
    TZNReplTableView *FView;
    const TZNFinder *FFinder = nullptr;
};
