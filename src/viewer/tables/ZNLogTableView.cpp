/*
 * Holds a log table view and its horizontal header. TZNFilterHeader splits each section into a
 * caption, a sort arrow and a filter button. PartsIn lays these out, and painting, hovering,
 * clicks and tooltips all use it, so they agree on where each part is. The header tracks the
 * button's hover and press itself and emits FilterButtonClicked on release. TZNLogTableView keeps
 * rows at one fixed height and replaces the hidden vertical header with a TZNRowIndicator strip
 * that marks the current row. It also adds copy keys, Ctrl+Home/End past hidden rows, and a
 * placeholder text when the model has no rows.
 */
#include "tables/ZNLogTableView.h"

#include "tables/ZNTableClipboard.h"
#include "widgets/ZNPlaceholder.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>
#include <QStyleOptionHeader>
#include <QToolTip>
#include <QtMath>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Between the section's left edge and its caption.
constexpr int CaptionMargin = 3;
// What a section keeps of its width for clicks that sort it and drags that
// move it, before a button or an arrow takes room.
constexpr int MinClickRoom = 8;

} // namespace

TZNFilterHeader::TZNFilterHeader(QWidget *AParent) : QHeaderView(Qt::Horizontal, AParent)
{
    setSectionsMovable(true);
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(true);
    // Index -1 shows no arrow until a column is sorted.
    setSortIndicator(-1, Qt::AscendingOrder);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The button under the mouse is raised.
    viewport()->setAttribute(Qt::WA_Hover);
    UpdateMinimumSectionSize();
    // A right click anywhere on the header opens the column chooser at the click's screen
    // position.
    connect(this, &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint &APosition) { ShowColumnChooser(mapToGlobal(APosition)); });
}

// Parts are taken from the right edge inward: first the grip margin, then the button, then the
// arrow, and the caption gets the rest. Example: section left 100, width 40, grip margin 4 gives
// right 136, and the button is placed only if 136 − ButtonWidth − 100 ≥ 8.
TZNFilterHeader::TSectionParts TZNFilterHeader::PartsIn(const QRect &ASection, int ALogical) const
{
    TSectionParts parts;
    // The resize grip at the section's right edge stays the grip's.
    int right = ASection.left() + ASection.width() - style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    // A null FFilterable means no column gets a button.
    if (FFilterable && FFilterable(ALogical) && right - ButtonWidth - ASection.left() >= MinClickRoom) {
        parts.Button = QRect(right - ButtonWidth, ASection.top(), ButtonWidth, ASection.height());
        right = parts.Button.left();
    }
    if (isSortIndicatorShown() && sortIndicatorSection() == ALogical
        && right - ArrowWidth - ASection.left() >= MinClickRoom) {
        parts.Arrow = QRect(right - ArrowWidth, ASection.top(), ArrowWidth, ASection.height());
        right = parts.Arrow.left();
    }
    const int left = ASection.left() + CaptionMargin;
    // When the button and arrow leave no room, Caption stays an empty rectangle, which
    // paintSection skips.
    if (right > left)
        parts.Caption = QRect(left, ASection.top(), right - left, ASection.height());
    return parts;
}

TZNFilterHeader::TSectionParts TZNFilterHeader::SectionParts(int ALogical) const
{
    // Out-of-range or hidden sections get all-empty parts.
    if (ALogical < 0 || ALogical >= count() || isSectionHidden(ALogical))
        return {};
    return PartsIn(QRect(sectionViewportPosition(ALogical), 0, sectionSize(ALogical), height()), ALogical);
}

QString TZNFilterHeader::Caption(int ALogical) const
{
    // With no model there is no caption.
    return model() ? model()->headerData(ALogical, orientation()).toString() : QString();
}

QString TZNFilterHeader::Elided(int ALogical, int AWidth) const
{
    if (AWidth <= 0)
        return {};
    return fontMetrics().elidedText(Caption(ALogical), Qt::ElideRight, AWidth);
}

QString TZNFilterHeader::ShownCaption(int ALogical) const
{
    // The caption as it is painted; the tooltip compares it with the full caption.
    return Elided(ALogical, SectionParts(ALogical).Caption.width());
}

QSize TZNFilterHeader::sectionSizeFromContents(int ALogical) const
{
    // The base size supplies the height; the width is replaced below.
    QSize size = QHeaderView::sectionSizeFromContents(ALogical);
    // Cutting measures the caption to the fraction of a pixel.
    int width = CaptionMargin + qCeil(QFontMetricsF(font()).horizontalAdvance(Caption(ALogical)))
                + style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
    // Room for the arrow too, so that sorting by the column cuts no caption.
    width += ArrowWidth;
    if (FFilterable && FFilterable(ALogical))
        width += ButtonWidth;
    size.setWidth(width);
    // The height is kept at least two pixels above ButtonWidth so the button's glyph fits.
    size.setHeight(qMax(size.height(), ButtonWidth + 2));
    return size;
}

void TZNFilterHeader::UpdateMinimumSectionSize()
{
    // The narrowest section still shows one letter with an ellipsis next to its arrow and button.
    const int letter = qCeil(QFontMetricsF(font()).horizontalAdvance(u"Ш…"_s));
    setMinimumSectionSize(CaptionMargin + letter + ArrowWidth + ButtonWidth
                          + style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this));
}

void TZNFilterHeader::changeEvent(QEvent *AEvent)
{
    QHeaderView::changeEvent(AEvent);
    // Both events change the metrics the minimum is built from.
    if (AEvent->type() == QEvent::FontChange || AEvent->type() == QEvent::StyleChange)
        UpdateMinimumSectionSize();
}

void TZNFilterHeader::paintSection(QPainter *APainter, const QRect &ARect, int ALogical) const
{
    // The base paints the section's face in its state; the parts go on it.
    APainter->save();
    // The flag makes the overridden initStyleOptionForIndex strip text, icon and sort indicator
    // while the base paints the section face; it is reset before the parts are drawn.
    FPaintingBackground = true;
    QHeaderView::paintSection(APainter, ARect, ALogical);
    FPaintingBackground = false;
    APainter->restore();
    const TSectionParts parts = PartsIn(ARect, ALogical);
    if (!parts.Caption.isEmpty()) {
        QStyleOptionHeader label;
        initStyleOption(&label);
        QHeaderView::initStyleOptionForIndex(&label, ALogical);
        label.rect = parts.Caption;
        label.text = Elided(ALogical, parts.Caption.width());
        // The arrow is drawn in its own part below, so the label carries none.
        label.sortIndicator = QStyleOptionHeader::None;
        APainter->save();
        // The clip keeps a label from spilling into the arrow or the button.
        APainter->setClipRect(parts.Caption);
        style()->drawControl(QStyle::CE_HeaderLabel, &label, APainter, this);
        APainter->restore();
    }
    if (!parts.Arrow.isEmpty()) {
        QStyleOptionHeader arrow;
        initStyleOption(&arrow);
        QHeaderView::initStyleOptionForIndex(&arrow, ALogical);
        // Up for ascending, as the desktop's own lists show it.
        arrow.sortIndicator = sortIndicatorOrder() == Qt::AscendingOrder ? QStyleOptionHeader::SortUp
                                                                         : QStyleOptionHeader::SortDown;
        // The arrow is an ArrowWidth square, centred vertically in its part.
        arrow.rect = QRect(parts.Arrow.left(), parts.Arrow.center().y() - ArrowWidth / 2, ArrowWidth, ArrowWidth);
        style()->drawPrimitive(QStyle::PE_IndicatorHeaderArrow, &arrow, APainter, this);
    }
    if (!parts.Button.isEmpty())
        PaintButton(APainter, parts.Button, ALogical);
}

void TZNFilterHeader::PaintButton(QPainter *APainter, const QRect &AButton, int ALogical) const
{
    // The face is inset 2 pixels at the top and bottom.
    const QRect face = AButton.adjusted(0, 2, 0, -2);
    const bool filtered = FFiltered && FFiltered(ALogical);
    APainter->save();
    // A filtered column gets the highlight fill. A hovered or pressed button gets a raised tool
    // panel, sunken while pressed. Any other button gets only the divider line.
    if (filtered) {
        APainter->fillRect(face, palette().color(QPalette::Highlight));
    } else if (ALogical == FHoveredButton || ALogical == FPressedButton) {
        QStyleOption panel;
        panel.initFrom(this);
        panel.rect = face;
        panel.state |= QStyle::State_AutoRaise | QStyle::State_Raised
                       | (ALogical == FPressedButton ? QStyle::State_Sunken : QStyle::State_MouseOver);
        style()->drawPrimitive(QStyle::PE_PanelButtonTool, &panel, APainter, this);
    } else {
        // A faint line shows where the button begins.
        APainter->setPen(palette().color(QPalette::Mid));
        APainter->drawLine(face.left(), face.top() + 1, face.left(), face.bottom() - 1);
    }
    APainter->restore();
    QStyleOption glyph;
    glyph.initFrom(this);
    // The glyph is a square ButtonWidth − 2 wide, 1 pixel in from the button's left edge and
    // centred vertically.
    glyph.rect = QRect(AButton.left() + 1, AButton.center().y() - (ButtonWidth - 2) / 2, ButtonWidth - 2,
                       ButtonWidth - 2);
    // Switched to the highlighted-text colour so the glyph stays readable on the highlight fill.
    if (filtered)
        glyph.palette.setColor(QPalette::ButtonText, palette().color(QPalette::HighlightedText));
    style()->drawPrimitive(QStyle::PE_IndicatorArrowDown, &glyph, APainter, this);
}

void TZNFilterHeader::initStyleOptionForIndex(QStyleOptionHeader *AOption, int ALogical) const
{
    QHeaderView::initStyleOptionForIndex(AOption, ALogical);
    // The style would put the caption and the arrow where the button stands:
    // paintSection draws them in their own room.
    if (FPaintingBackground) {
        AOption->text.clear();
        AOption->icon = {};
        AOption->sortIndicator = QStyleOptionHeader::None;
    }
}

void TZNFilterHeader::SetHoveredButton(int ALogical)
{
    // Returning early spares a repaint on every hover move within the same button.
    if (ALogical == FHoveredButton)
        return;
    // The old and the new sections are both repainted, so the old one loses its hover look.
    const int previous = std::exchange(FHoveredButton, ALogical);
    if (previous >= 0)
        updateSection(previous);
    if (ALogical >= 0)
        updateSection(ALogical);
}

bool TZNFilterHeader::viewportEvent(QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        const QPoint position = static_cast<QHoverEvent *>(AEvent)->position().toPoint();
        const int logical = logicalIndexAt(position);
        // Hovering a section outside its button clears the hover just as leaving the header does.
        SetHoveredButton(logical >= 0 && ButtonRect(logical).contains(position) ? logical : -1);
        break;
    }
    case QEvent::HoverLeave:
    case QEvent::Leave:
        SetHoveredButton(-1);
        break;
    case QEvent::ToolTip: {
        // A caption cut short is told whole.
        const auto *help = static_cast<QHelpEvent *>(AEvent);
        const int logical = logicalIndexAt(help->pos());
        // Only a cut caption gets a tooltip. Returning true keeps the base from handling the
        // event; otherwise the base handles it.
        if (logical >= 0 && ShownCaption(logical) != Caption(logical)) {
            QToolTip::showText(help->globalPos(), Caption(logical), this);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QHeaderView::viewportEvent(AEvent);
}

void TZNFilterHeader::mousePressEvent(QMouseEvent *AEvent)
{
    const QPoint position = AEvent->position().toPoint();
    const int logical = logicalIndexAt(position);
    // A left press on a button is taken here and never reaches the base, so it starts no sort
    // click, move or resize.
    if (AEvent->button() == Qt::LeftButton && logical >= 0 && ButtonRect(logical).contains(position)) {
        FPressedButton = logical;
        updateSection(logical);
        AEvent->accept();
        return;
    }
    QHeaderView::mousePressEvent(AEvent);
}

void TZNFilterHeader::mouseMoveEvent(QMouseEvent *AEvent)
{
    // A press on the button neither moves the section nor resizes it.
    if (FPressedButton >= 0) {
        AEvent->accept();
        return;
    }
    QHeaderView::mouseMoveEvent(AEvent);
}

void TZNFilterHeader::mouseReleaseEvent(QMouseEvent *AEvent)
{
    if (FPressedButton >= 0) {
        // The press is cleared before updateSection so the button repaints unpressed.
        const int logical = std::exchange(FPressedButton, -1);
        updateSection(logical);
        // Releasing outside the button cancels the click.
        if (ButtonRect(logical).contains(AEvent->position().toPoint())) {
            // The section's rectangle is given in screen coordinates, at the header's height.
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
    // Iterating in visual order lists moved columns in the order they appear on screen.
    for (int visual = 0; visual < sections; ++visual) {
        const int logical = logicalIndex(visual);
        // A null FOffered lists every column.
        if (FOffered && !FOffered(logical))
            continue;
        QAction *action = menu.addAction(model()->headerData(logical, Qt::Horizontal).toString());
        action->setCheckable(true);
        action->setChecked(!isSectionHidden(logical));
        // Each toggle shows or hides its column at once; the menu lives on the stack until exec
        // returns.
        connect(action, &QAction::toggled, this, [this, logical](bool AShown) { setSectionHidden(logical, !AShown); });
    }
    menu.exec(AGlobalPosition);
}

TZNLogTableView::TZNLogTableView(QWidget *AParent) : QTableView(AParent), FHeader(new TZNFilterHeader(this))
{
    setHorizontalHeader(FHeader);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Editing starts only from a click on a selected cell or from the edit key.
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
    // One row height: the font height plus 4 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->hide();
    FIndicator = new TZNRowIndicator(this);
    // updateGeometries does nothing until FIndicator exists, so it is called once here to lay out
    // the strip and the margins.
    updateGeometries();
}

TZNRowIndicator::TZNRowIndicator(TZNLogTableView *AView) : QWidget(AView), FView(AView)
{
    // Mouse events pass through the strip to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TZNRowIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionHeader option;
    option.initFrom(this);
    option.orientation = Qt::Vertical;
    option.rect = rect();
    // The strip's background is drawn as a vertical header section.
    style()->drawControl(QStyle::CE_HeaderSection, &option, &painter, this);
    const QModelIndex current = FView->currentIndex();
    if (!current.isValid())
        return;
    // An empty rectangle, such as for a hidden row, draws no marker.
    const QRect row = FView->visualRect(current);
    if (row.isEmpty())
        return;
    // A small triangle pointing at the focused row.
    const int middle = FView->viewport()->y() + row.center().y();
    // The triangle spans x 4 to 9 and 8 pixels of height, with its point on the row's centre line.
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
    // The left margin reserves the strip; the top margin reserves the header, or nothing when it
    // is hidden.
    setViewportMargins(RowIndicatorWidth, horizontalHeader()->isHidden() ? 0 : horizontalHeader()->height(), 0, 0);
    // The header is re-placed after the margins change, aligned with the viewport's x position and
    // width.
    horizontalHeader()->setGeometry(viewport()->x(), frameWidth(), viewport()->width(), horizontalHeader()->height());
    // The strip runs from the top frame down to the viewport's bottom, covering the corner beside
    // the header.
    FIndicator->setGeometry(frameWidth(), frameWidth(), RowIndicatorWidth, viewport()->y() + viewport()->height() - frameWidth());
}

void TZNLogTableView::currentChanged(const QModelIndex &ACurrent, const QModelIndex &APrevious)
{
    QTableView::currentChanged(ACurrent, APrevious);
    // The marker follows the current row.
    if (FIndicator)
        FIndicator->update();
}

void TZNLogTableView::scrollContentsBy(int ADx, int ADy)
{
    QTableView::scrollContentsBy(ADx, ADy);
    // Only vertical scrolling moves rows relative to the strip.
    if (ADy && FIndicator)
        FIndicator->update();
}

void TZNLogTableView::KeepFocusedRowInPlace(int AFocusedRowBefore)
{
    const int focusedRow = currentIndex().row();
    // A negative AFocusedRowBefore, or an unchanged row, leaves the scroll position alone.
    if (AFocusedRowBefore < 0 || focusedRow == AFocusedRowBefore)
        return;
    // The view scrolls by whole rows.
    verticalScrollBar()->setValue(verticalScrollBar()->value() + focusedRow - AFocusedRowBefore);
}

void TZNLogTableView::keyPressEvent(QKeyEvent *AEvent)
{
    // Masking to Ctrl, Shift and Alt keeps keypad or other modifier flags from breaking the
    // comparisons.
    const Qt::KeyboardModifiers modifiers = AEvent->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    // Ctrl+C copies the selection's raw lines and Ctrl+Shift+C the shown columns, but only with a
    // raw-line column set and no editor open; the key is accepted even when nothing is copied.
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
    // Ctrl+Home and Ctrl+End go to the first or last row that is not hidden, staying in the
    // current column; the base move handles the rest.
    if ((AAction == MoveHome || AAction == MoveEnd) && (AModifiers & Qt::ControlModifier) && current.isValid()
        && model()) {
        const int rows = model()->rowCount(rootIndex());
        int row = AAction == MoveHome ? 0 : rows - 1;
        // Past rows that are hidden, as the default move does.
        const int step = AAction == MoveHome ? 1 : -1;
        // Example: 5 rows with rows 4 and 3 hidden; MoveEnd starts at 4, steps to 3, then stops at
        // 2.
        while (row >= 0 && row < rows && isRowHidden(row))
            row += step;
        // If every row is hidden, the loop runs out of range and the base move decides.
        if (row >= 0 && row < rows)
            return model()->index(row, current.column(), rootIndex());
    }
    return QTableView::moveCursor(AAction, AModifiers);
}

void TZNLogTableView::paintEvent(QPaintEvent *AEvent)
{
    QTableView::paintEvent(AEvent);
    // The placeholder is drawn only over an empty model, after the base paint, in the style's
    // grid-line colour.
    if (model() && model()->rowCount() == 0) {
        QPainter painter(viewport());
        QStyleOption option;
        option.initFrom(this);
        painter.setPen(QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this))));
        painter.drawText(viewport()->rect(), Qt::AlignCenter, TZNPlaceholder::Text);
    }
}
