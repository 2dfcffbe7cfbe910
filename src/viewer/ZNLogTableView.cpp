/*
 * A log table view whose horizontal header draws a drop-down arrow in filterable columns and
 * offers a menu for hiding and showing columns. The header asks three callbacks: FFilterable
 * decides which columns get a button, FFiltered which ones are highlighted, and FOffered which
 * ones appear in the menu. With no callback set, no column gets a button, none is highlighted and
 * all are offered. A press on a button is remembered in FPressedButton, and only a release on that
 * same button emits FilterButtonClicked. The view selects whole rows, keeps every row the same
 * height and writes a placeholder over an empty model.
 */
#include "ZNLogTableView.h"

#include "ZNDetailPanes.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QStyleOptionHeader>

TZNFilterHeader::TZNFilterHeader(QWidget *AParent) : QHeaderView(Qt::Horizontal, AParent)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(true);
    // A column of -1 shows no sort arrow until a column is clicked.
    setSortIndicator(-1, Qt::AscendingOrder);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint &APosition) { ShowColumnChooser(mapToGlobal(APosition)); });
}

QRect TZNFilterHeader::ButtonRect(int ALogical) const
{
    // No button for a hidden section, or for a section narrower than two buttons, so the label
    // keeps its room.
    if (!FFilterable || !FFilterable(ALogical) || isSectionHidden(ALogical))
        return {};
    const int left = sectionViewportPosition(ALogical);
    const int width = sectionSize(ALogical);
    if (width < ButtonWidth * 2)
        return {};
    // The rectangle sits at the section's right edge in viewport coordinates, so it moves when the
    // header scrolls.
    return QRect(left + width - ButtonWidth - 1, 1, ButtonWidth, height() - 2);
}

void TZNFilterHeader::paintSection(QPainter *APainter, const QRect &ARect, int ALogical) const
{
    // save and restore keep whatever the base painting leaves in the painter from affecting the
    // arrow.
    APainter->save();
    QHeaderView::paintSection(APainter, ARect, ALogical);
    APainter->restore();
    if (!FFilterable || !FFilterable(ALogical) || ARect.width() < ButtonWidth * 2)
        return;
    QStyleOption option;
    option.initFrom(this);
    // The arrow is a ButtonWidth square centred vertically at the section's right edge.
    option.rect = QRect(ARect.right() - ButtonWidth, ARect.top() + (ARect.height() - ButtonWidth) / 2, ButtonWidth,
                        ButtonWidth);
    const bool filtered = FFiltered && FFiltered(ALogical);
    if (filtered) {
        APainter->fillRect(option.rect.adjusted(1, 1, -1, -1), palette().color(QPalette::Highlight));
        option.palette.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
    }
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, APainter, this);
}

void TZNFilterHeader::mousePressEvent(QMouseEvent *AEvent)
{
    const int logical = logicalIndexAt(AEvent->position().toPoint());
    // A press on the button is consumed, so the base header starts no sort, move or resize.
    if (AEvent->button() == Qt::LeftButton && logical >= 0 && ButtonRect(logical).contains(AEvent->position().toPoint())) {
        FPressedButton = logical;
        AEvent->accept();
        return;
    }
    QHeaderView::mousePressEvent(AEvent);
}

void TZNFilterHeader::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (FPressedButton >= 0) {
        // std::exchange clears the pressed state first, so any release ends it, even one outside
        // the button.
        const int logical = std::exchange(FPressedButton, -1);
        if (ButtonRect(logical).contains(AEvent->position().toPoint())) {
            // The section's rectangle is given in global coordinates so that a popup can be placed
            // under it.
            const QRect section(mapToGlobal(QPoint(sectionViewportPosition(logical), 0)),
                                QSize(sectionSize(logical), height()));
            emit FilterButtonClicked(logical, section);
        }
        AEvent->accept();
        return;
    }
    QHeaderView::mouseReleaseEvent(AEvent);
}

void TZNFilterHeader::ShowColumnChooser(const QPoint &AGlobalPosition)
{
    QMenu menu(this);
    const int sections = count();
    // Walking visual positions lists the columns in the order they appear on screen.
    for (int visual = 0; visual < sections; ++visual) {
        const int logical = logicalIndex(visual);
        if (FOffered && !FOffered(logical))
            continue;
        QAction *action = menu.addAction(model()->headerData(logical, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(!isSectionHidden(logical));
        // Each action hides or shows its logical section directly; the menu and its actions are
        // destroyed when exec returns.
        connect(action, &QAction::toggled, this, [this, logical](bool AShown) { setSectionHidden(logical, !AShown); });
    }
    menu.exec(AGlobalPosition);
}

TZNLogTableView::TZNLogTableView(QWidget *AParent) : QTableView(AParent), FHeader(new TZNFilterHeader(this))
{
    setHorizontalHeader(FHeader);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setSortingEnabled(true);
    // The row indicator: a narrow strip without numbers, rows of one height.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows are the font's height plus 4 pixels and cannot be resized.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setFixedWidth(15);
    verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

void TZNLogTableView::paintEvent(QPaintEvent *AEvent)
{
    QTableView::paintEvent(AEvent);
    // With no rows, the placeholder is drawn in the style's grid-line colour.
    if (model() && model()->rowCount() == 0) {
        QPainter painter(viewport());
        QStyleOption option;
        option.initFrom(this);
        painter.setPen(QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this))));
        painter.drawText(viewport()->rect(), Qt::AlignCenter, TZNPlaceholder::Text);
    }
}
