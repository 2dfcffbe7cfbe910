/*
 * Shows one stack frame per row and draws each row through TZNStackItemDelegate. FillStack fills
 * the rows from raw text with StackFrames and drops any earlier annotations.
 * ExpandStackByAdditionalInfo then calls AnnotateFrames with FStackAdditionalInfos and stores a
 * pointer for each annotated row under AnnotationRole, where the delegate's Look reads it. The
 * items do not own these pointers, so rows must always be removed before the annotations are.
 * Ctrl+C, Ctrl+V and Ctrl+A are handled here, and a double-click hands the current frame to
 * TZNFrameHandOver.
 */
#include "details/ZNStackListBox.h"

#include "desktop/ZNFrameHandOver.h"
#include "widgets/ZNPlaceholder.h"
#include "widgets/ZNReadableColor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// Lets a raw annotation pointer travel in a QVariant under AnnotationRole; the item that holds it
// does not own it.
Q_DECLARE_METATYPE(const TStackAdditionalInfo *)

TZNStackListBox::TZNStackListBox(QWidget *AParent) : QListWidget(AParent)
{
    setObjectName(u"StackListBox"_s);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Every row has the same height (see sizeHint), so the view need not measure each row.
    setUniformItemSizes(true);
    // There is no horizontal bar and no eliding: the delegate clips a long frame at the row's edge
    // instead.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideNone);
    setItemDelegate(new TZNStackItemDelegate(this));
    FStackNoDataStaticText = new TZNPlaceholder(viewport());
    FStackNoDataStaticText->setObjectName(u"StackNoDataStaticText"_s);
    UpdateStackStatus();
}

// Rows point into the annotations; they go first.
TZNStackListBox::~TZNStackListBox() { clear(); }

void TZNStackListBox::FillStack(const QString &ARawStack)
{
    // Rows are removed before the annotations they point into are freed.
    clear();
    FStackAdditionalInfos.clear();
    // The earlier annotations are gone, so ExpandStackByAdditionalInfo must run again after each
    // fill.
    addItems(StackFrames(ARawStack));
    UpdateStackStatus();
}

void TZNStackListBox::ExpandStackByAdditionalInfo(const QStringList &AInfoLines)
{
    // With no lines given, any annotations already on the rows stay as they are.
    if (AInfoLines.isEmpty())
        return;
    QStringList frames;
    frames.reserve(count());
    for (int row = 0; row < count(); ++row)
        frames.append(item(row)->text());
    // The result is indexed by row, and a null entry leaves that row plain.
    const std::vector<const TStackAdditionalInfo *> annotations =
        AnnotateFrames(frames, AInfoLines, FStackAdditionalInfos);
    for (int row = 0; row < count(); ++row)
        if (const TStackAdditionalInfo *annotation = annotations[size_t(row)])
            item(row)->setData(AnnotationRole, QVariant::fromValue(annotation));
    viewport()->update();
}

const TStackAdditionalInfo *TZNStackListBox::Annotation(int ARow) const
{
    const QListWidgetItem *row = item(ARow);
    // A row out of range, or a row without an annotation, gives nullptr.
    return row ? row->data(AnnotationRole).value<const TStackAdditionalInfo *>() : nullptr;
}

void TZNStackListBox::SetPlaceholderColor(const QColor &AColor) { FStackNoDataStaticText->SetColor(AColor); }

// isHidden reports the placeholder's own state, even while the list itself is not visible.
bool TZNStackListBox::IsPlaceholderShown() const { return !FStackNoDataStaticText->isHidden(); }

void TZNStackListBox::UpdateStackStatus()
{
    const bool empty = count() == 0;
    FStackNoDataStaticText->setVisible(empty);
    setEnabled(!empty);
}

std::optional<QString> TZNStackListBox::CopyText() const
{
    const QListWidgetItem *focused = currentItem();
    // With no focused row nothing is copied and the clipboard is left as it was.
    if (!focused)
        return std::nullopt;
    const QList<QListWidgetItem *> selected = selectedItems();
    if (selected.size() == 1) {
        // One frame is copied as its routine, without the line number.
        const QString text = focused->text();
        // For example, "Unit.Proc 123" copies "Unit.Proc", and a frame with no blank is copied
        // whole.
        const qsizetype blank = text.indexOf(u' ');
        return TrimBlanksAndControls(blank < 0 ? text : text.left(blank));
    }
    // Selected rows are joined in row order, not in the order they were selected, each ending in
    // CRLF. With a focused row but nothing selected, this gives empty text.
    QString text;
    for (int row = 0; row < count(); ++row)
        if (item(row)->isSelected())
            text += item(row)->text() + u"\r\n"_s;
    return TrimBlanksAndControls(text);
}

void TZNStackListBox::keyPressEvent(QKeyEvent *AEvent)
{
    // Only Ctrl+C, Ctrl+V and Ctrl+A are taken over; every other key goes to QListWidget.
    if (AEvent->modifiers() & Qt::ControlModifier) {
        switch (AEvent->key()) {
        case Qt::Key_C:
        case Qt::Key_V:
        case Qt::Key_A:
            StackListBoxKeyDown(AEvent);
            AEvent->accept();
            return;
        default:
            break;
        }
    }
    QListWidget::keyPressEvent(AEvent);
}

void TZNStackListBox::StackListBoxKeyDown(QKeyEvent *AEvent)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    switch (AEvent->key()) {
    case Qt::Key_C:
        if (const std::optional<QString> text = CopyText()) {
            clipboard->setText(*text);
            // The platform does not report a clipboard it could not take.
            if (clipboard->text() != *text)
                emit ClipboardFailed(u"Cannot write the clipboard"_s);
        }
        break;
    case Qt::Key_V:
        // Without mime data an error is reported and the stack is kept. Otherwise the clipboard's
        // text replaces the rows, and empty text leaves the list empty.
        if (!clipboard->mimeData()) {
            emit ClipboardFailed(u"Cannot read the clipboard"_s);
            break;
        }
        FillStack(clipboard->text());
        break;
    case Qt::Key_A:
        // Updates are off during selectAll so that the list repaints only once.
        setUpdatesEnabled(false);
        selectAll();
        setUpdatesEnabled(true);
        break;
    default:
        break;
    }
}

void TZNStackListBox::mouseDoubleClickEvent(QMouseEvent *AEvent)
{
    // The base handling runs first, so that the double-clicked row is already current when it is
    // handed over.
    QListWidget::mouseDoubleClickEvent(AEvent);
    StackListBoxDblClick();
}

void TZNStackListBox::StackListBoxDblClick()
{
    if (const QListWidgetItem *focused = currentItem())
        TZNFrameHandOver::SendCommand(focused->text());
}

TZNStackItemDelegate::TLook TZNStackItemDelegate::Look(const QString &AFrame, const TStackAdditionalInfo *AAnnotation,
                                                       const QColor &ATextColor, const QColor &AGrayTextColor,
                                                       const QColor &ASelection)
{
    // Worked cases: "X RAISE" is bold; "Unit.Proc(12)" keeps the text colour; "Unit.Proc 12" has
    // no "(" and is grey. An annotation appends its Params and turns the row red whatever the
    // earlier colour was, but it keeps the bold.
    TLook look{AFrame, false, ATextColor};
    // "RERAISE" contains it too.
    if (AFrame.contains(u"RAISE"_s))
        look.Bold = true;
    else if (!AFrame.contains(u'('))
        look.Color = AGrayTextColor;
    if (AAnnotation) {
        look.Text += u' ' + AAnnotation->Params();
        // Pure red on the selection's blue is hard to read.
        look.Color = ASelection.isValid() ? ZNReadableOn(ASelection, QColor(255, 0, 0)) : QColor(255, 0, 0);
    }
    return look;
}

void TZNStackItemDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                 const QModelIndex &AIndex) const
{
    const bool selected = AOption.state & QStyle::State_Selected;
    // A disabled state wins over an active one; otherwise the window's activity picks Active or
    // Inactive.
    const QPalette::ColorGroup group = !(AOption.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (AOption.state & QStyle::State_Active) ? QPalette::Active
                                                                                 : QPalette::Inactive;
    const TLook look = Look(AIndex.data(Qt::DisplayRole).toString(),
                            AIndex.data(TZNStackListBox::AnnotationRole).value<const TStackAdditionalInfo *>(),
                            AOption.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text),
                            AOption.palette.color(QPalette::Disabled, QPalette::Text),
                            selected ? AOption.palette.color(group, QPalette::Highlight) : QColor());
    APainter->save();
    APainter->setClipRect(AOption.rect);
    APainter->fillRect(AOption.rect, AOption.palette.brush(group, selected ? QPalette::Highlight : QPalette::Base));
    QFont font = AOption.font;
    font.setBold(look.Bold);
    APainter->setFont(font);
    APainter->setPen(look.Color);
    const bool rightToLeft = AOption.direction == Qt::RightToLeft;
    // The 2-pixel inset sits on the text's leading side and is mirrored for right-to-left layouts.
    const QRect textRect = AOption.rect.adjusted(rightToLeft ? 0 : 2, 0, rightToLeft ? -2 : 0, 0);
    // One line, cut at the row's edge; an "&" is drawn as it stands.
    APainter->drawText(textRect,
                       Qt::TextSingleLine | Qt::AlignVCenter | (rightToLeft ? Qt::AlignRight : Qt::AlignLeft),
                       look.Text);
    if (AOption.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies only the QStyleOption part of the view option into the focus option.
        focus.QStyleOption::operator=(AOption);
        focus.backgroundColor = AOption.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
        const QWidget *widget = AOption.widget;
        QStyle *style = widget ? widget->style() : nullptr;
        if (style)
            style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, APainter, widget);
    }
    APainter->restore();
}

QSize TZNStackItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // The width of 1 leaves the width to the view; the height is fixed at RowHeight for every row.
    return {1, TZNStackListBox::RowHeight};
}
