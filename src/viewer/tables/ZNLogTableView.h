#pragma once

#include <QHeaderView>
#include <QTableView>

#include <functional>

// Column header with a filter button in each filterable section and the
// column chooser in its context menu. A section shows, from its right end:
// the filter button, the sort arrow while the table is sorted by it, and the
// caption, cut with "…" to the room the other two leave.
class TZNFilterHeader : public QHeaderView
{
    Q_OBJECT
public:
    // The filter button's target: this wide and as high as the header.
    static constexpr int ButtonWidth = 16;
    static constexpr int ArrowWidth = 11;

    // Where the parts of a section lie, in the header's coordinates; a part
    // the section does not show has an empty rectangle.
    struct TSectionParts
    {
        QRect Caption;
        QRect Arrow;
        QRect Button;
    };

    explicit TZNFilterHeader(QWidget *AParent = nullptr);
    // Which sections have a filter button, and which show an active filter.
    void SetFilterable(std::function<bool(int ALogical)> AFilterable) { FFilterable = std::move(AFilterable); }
    void SetFiltered(std::function<bool(int ALogical)> AFiltered) { FFiltered = std::move(AFiltered); }
    // Which sections the column chooser offers.
    void SetOffered(std::function<bool(int ALogical)> AOffered) { FOffered = std::move(AOffered); }
    TSectionParts SectionParts(int ALogical) const;
    QRect ButtonRect(int ALogical) const { return SectionParts(ALogical).Button; }
    // The caption as the section shows it: whole, or cut with "…" to its room.
    QString ShownCaption(int ALogical) const;
    // The column chooser: every offered column with a check mark when shown.
    void ShowColumnChooser(const QPoint &AGlobalPosition);

signals:
    void FilterButtonClicked(int ALogical, const QRect &AGlobalSectionRect);

protected:
    void paintSection(QPainter *APainter, const QRect &ARect, int ALogical) const override;
    void initStyleOptionForIndex(QStyleOptionHeader *AOption, int ALogical) const override;
    // Room for the whole caption beside the arrow and the button, and height
    // for the button.
    QSize sectionSizeFromContents(int ALogical) const override;
    void changeEvent(QEvent *AEvent) override;
    bool viewportEvent(QEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseMoveEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    TSectionParts PartsIn(const QRect &ASection, int ALogical) const;
    QString Caption(int ALogical) const;
    QString Elided(int ALogical, int AWidth) const;
    void PaintButton(QPainter *APainter, const QRect &AButton, int ALogical) const;
    void SetHoveredButton(int ALogical);
    // No section narrower than its button, its arrow and a letter of its caption.
    void UpdateMinimumSectionSize();

    std::function<bool(int)> FFilterable;
    std::function<bool(int)> FFiltered;
    std::function<bool(int)> FOffered;
    int FPressedButton = -1;
    int FHoveredButton = -1;
    // While the base class paints a section: its background only.
    mutable bool FPaintingBackground = false;
};

class TZNLogTableView;

// The strip left of the rows that points at the focused row.
class TZNRowIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit TZNRowIndicator(TZNLogTableView *AView);

protected:
    void paintEvent(QPaintEvent *AEvent) override;

private:
    TZNLogTableView *FView;
};

// The record grid of one view: rows of equal height, several may be
// selected, no row added or removed through the grid, "<Нет данных>" when
// empty.
class TZNLogTableView : public QTableView
{
    Q_OBJECT
public:
    explicit TZNLogTableView(QWidget *AParent = nullptr);
    TZNFilterHeader *FilterHeader() const { return FHeader; }
    bool IsEditing() const { return state() == EditingState; }
    static constexpr int RowIndicatorWidth = 15;
    // The column with each record's raw line: Ctrl+C copies the selected
    // records' raw lines, Ctrl+Shift+C their shown columns with a header.
    void SetRawLineColumn(int AColumn) { FRawLineColumn = AColumn; }
    // Rows came in above the focused one, which stood at row
    // AFocusedRowBefore: scrolls so that it stays where it stood on screen.
    void KeepFocusedRowInPlace(int AFocusedRowBefore);

protected:
    // Ctrl+Home and Ctrl+End go to the first and the last record and keep
    // the column.
    QModelIndex moveCursor(CursorAction AAction, Qt::KeyboardModifiers AModifiers) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
    void updateGeometries() override;
    void currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious) override;
    void scrollContentsBy(int ADx, int ADy) override;

private:
    TZNFilterHeader *FHeader;
    TZNRowIndicator *FIndicator = nullptr;
    int FRawLineColumn = -1;
};
