#include "tables/ZNLogTableView.h"

#include "tables/ZNTableClipboard.h"
#include "widgets/ZNPlaceholder.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>
#include <QStyleOptionHeader>

TZNFilterHeader::TZNFilterHeader(QWidget *AParent) : QHeaderView(Qt::Horizontal, AParent)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(true);
    setSortIndicator(-1, Qt::AscendingOrder);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint &APosition) { ShowColumnChooser(mapToGlobal(APosition)); });
}

QRect TZNFilterHeader::ButtonRect(int ALogical) const
{
    if (!FFilterable || !FFilterable(ALogical) || isSectionHidden(ALogical))
        return {};
    const int left = sectionViewportPosition(ALogical);
    const int width = sectionSize(ALogical);
    if (width < ButtonWidth * 2)
        return {};
    return QRect(left + width - ButtonWidth - 1, 1, ButtonWidth, height() - 2);
}

void TZNFilterHeader::paintSection(QPainter *APainter, const QRect &ARect, int ALogical) const
{
    APainter->save();
    QHeaderView::paintSection(APainter, ARect, ALogical);
    APainter->restore();
    if (!FFilterable || !FFilterable(ALogical) || ARect.width() < ButtonWidth * 2)
        return;
    QStyleOption option;
    option.initFrom(this);
    option.rect = QRect(ARect.right() - ButtonWidth, ARect.top() + (ARect.height() - ButtonWidth) / 2, ButtonWidth,
                        ButtonWidth);
    const bool filtered = FFiltered && FFiltered(ALogical);
    if (filtered) {
        APainter->fillRect(option.rect.adjusted(1, 1, -1, -1), palette().color(QPalette::Highlight));
        option.palette.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
    }
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, APainter, this);
    PaintSortIndicator(APainter, ARect, ALogical);
}

void TZNFilterHeader::initStyleOptionForIndex(QStyleOptionHeader *AOption, int ALogical) const
{
    QHeaderView::initStyleOptionForIndex(AOption, ALogical);
    // The style puts the sort arrow where the filter button stands: it is
    // drawn beside the button instead.
    if (FFilterable && FFilterable(ALogical))
        AOption->sortIndicator = QStyleOptionHeader::None;
}

void TZNFilterHeader::PaintSortIndicator(QPainter *APainter, const QRect &ARect, int ALogical) const
{
    if (!isSortIndicatorShown() || sortIndicatorSection() != ALogical || ARect.width() < ButtonWidth * 3)
        return;
    QStyleOptionHeader option;
    QHeaderView::initStyleOptionForIndex(&option, ALogical);
    // Up for ascending, as the desktop's own lists show it.
    option.sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortUp
                                                                      : QStyleOptionHeader::SortDown;
    option.rect = QRect(ARect.right() - 2 * ButtonWidth, ARect.top() + (ARect.height() - ButtonWidth) / 2,
                        ButtonWidth, ButtonWidth);
    style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &option, APainter, this);
}

void TZNFilterHeader::mousePressEvent(QMouseEvent *AEvent)
{
    const int logical = logicalIndexAt(AEvent->position().toPoint());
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
        const int logical = std::exchange(FPressedButton, -1);
        if (ButtonRect(logical).contains(AEvent->position().toPoint())) {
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
    for (int visual = 0; visual < sections; ++visual) {
        const int logical = logicalIndex(visual);
        if (FOffered && !FOffered(logical))
            continue;
        QAction *action = menu.addAction(model()->headerData(logical, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(!isSectionHidden(logical));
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
    // Sorting is the window's: it puts the sorting proxy in place first.
    setSortingEnabled(false);
    // Rows of one height. A vertical header would keep an entry per row, a
    // million of them, and grow them in long stalls: the row indicator is a
    // strip of its own instead.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->hide();
    FIndicator = new TZNRowIndicator(this);
    updateGeometries();
}

TZNRowIndicator::TZNRowIndicator(TZNLogTableView *AView) : QWidget(AView), FView(AView)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TZNRowIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionHeader option;
    option.initFrom(this);
    option.orientation = Qt::Vertical;
    option.rect = rect();
    style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, this);
    const QModelIndex current = FView->currentIndex();
    if (!current.isValid())
        return;
    const QRect row = FView->visualRect(current);
    if (row.isEmpty())
        return;
    // A small triangle pointing at the focused row.
    const int middle = FView->viewport()->y() + row.center().y();
    const QPolygon marker({QPoint(4, middle - 4), QPoint(9, middle), QPoint(4, middle + 4)});
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(palette().color(QPalette::WindowText));
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(marker);
}

void TZNLogTableView::updateGeometries()
{
    QTableView::updateGeometries();
    if (!FIndicator)
        return;
    setViewportMargins(RowIndicatorWidth, horizontalHeader()->isHidden() ? 0 : horizontalHeader()->height(), 0, 0);
    horizontalHeader()->setGeometry(viewport()->x(), frameWidth(), viewport()->width(), horizontalHeader()->height());
    FIndicator->setGeometry(frameWidth(), frameWidth(), RowIndicatorWidth, viewport()->y() + viewport()->height() - frameWidth());
}

void TZNLogTableView::currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious)
{
    QTableView::currentChanged(ACurrent, APrevious);
    if (FIndicator)
        FIndicator->update();
}

void TZNLogTableView::scrollContentsBy(int ADx, int ADy)
{
    QTableView::scrollContentsBy(ADx, ADy);
    if (ADy && FIndicator)
        FIndicator->update();
}

void TZNLogTableView::KeepFocusedRowInPlace(int AFocusedRowBefore)
{
    const int focusedRow = currentIndex().row();
    if (AFocusedRowBefore < 0 || focusedRow == AFocusedRowBefore)
        return;
    // The view scrolls by whole rows.
    verticalScrollBar()->setValue(verticalScrollBar()->value() + focusedRow - AFocusedRowBefore);
}

void TZNLogTableView::keyPressEvent(QKeyEvent *AEvent)
{
    const Qt::KeyboardModifiers modifiers = AEvent->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (AEvent->key() == Qt::Key_C && FRawLineColumn >= 0 && !IsEditing()
        && (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))) {
        const QString text = modifiers == Qt::ControlModifier ? ZNTableClipboard::RawLines(*this, FRawLineColumn)
                                                              : ZNTableClipboard::ShownColumns(*this);
        if (!text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
        AEvent->accept();
        return;
    }
    QTableView::keyPressEvent(AEvent);
}

QModelIndex TZNLogTableView::moveCursor(CursorAction AAction, Qt::KeyboardModifiers AModifiers)
{
    const QModelIndex current = currentIndex();
    if ((AAction == MoveHome || AAction == MoveEnd) && (AModifiers & Qt::ControlModifier) && current.isValid()
        && model()) {
        const int rows = model()->rowCount(rootIndex());
        int row = AAction == MoveHome ? 0 : rows - 1;
        // Past rows that are hidden, as the default move does.
        const int step = AAction == MoveHome ? 1 : -1;
        while (row >= 0 && row < rows && isRowHidden(row))
            row += step;
        if (row >= 0 && row < rows)
            return model()->index(row, current.column(), rootIndex());
    }
    return QTableView::moveCursor(AAction, AModifiers);
}

void TZNLogTableView::paintEvent(QPaintEvent *AEvent)
{
    QTableView::paintEvent(AEvent);
    if (model() && model()->rowCount() == 0) {
        QPainter painter(viewport());
        QStyleOption option;
        option.initFrom(this);
        painter.setPen(QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this))));
        painter.drawText(viewport()->rect(), Qt::AlignCenter, TZNPlaceholder::Text);
    }
}
