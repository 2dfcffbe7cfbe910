/*
 * Builds the two detail panes and the "no data" overlay they share. TZNPlaceholder is a child laid
 * over a viewport. It paints its text centred on the window colour and follows the parent's size
 * through an event filter. The stack pane stacks a caption, the stack list and an additional-info
 * panel of fixed height that starts hidden. The record pane stacks a caption and a monospaced
 * memo. In each pane an Update...Status method shows the placeholder and disables the control
 * while it is empty. Clear and SetText call it; code that fills StackListBox directly must call
 * UpdateStackStatus itself.
 */
#include "ZNDetailPanes.h"

#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

const QString TZNPlaceholder::Text = QStringLiteral("<Нет данных>");

TZNPlaceholder::TZNPlaceholder(QWidget *AOver) : QWidget(AOver), FColor(Qt::gray)
{
    // Mouse events pass through to the viewport beneath, so the overlay never takes clicks or
    // wheel scrolls.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
    // The filter on AOver delivers its resizes. The geometry is set once here because the parent
    // may already have its size.
    AOver->installEventFilter(this);
    setGeometry(AOver->rect());
}

void TZNPlaceholder::SetColor(const QColor &AColor)
{
    FColor = AColor;
    update();
}

bool TZNPlaceholder::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Only the parent's resizes move the overlay. The base result is returned, so every event
    // still reaches AOver as usual.
    if (AWatched == parentWidget() && AEvent->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(AWatched, AEvent);
}

void TZNPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Filling with the window colour hides whatever the empty viewport would draw beneath.
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(FColor);
    painter.drawText(rect(), Qt::AlignCenter, Text);
}

namespace {

// A caption label with a 2-pixel margin on every side, owned by AParent.
QLabel *Caption(const QString &AText, QWidget *AParent)
{
    auto *label = new QLabel(AText, AParent);
    label->setContentsMargins(2, 2, 2, 2);
    return label;
}

} // namespace

TZNStackPane::TZNStackPane(QWidget *AParent)
    : QWidget(AParent), FStackListBox(new QListWidget(this)),
      FAdditionalInfoPanel(new QWidget(this)), FAdditionalInfoMemo(new QPlainTextEdit(FAdditionalInfoPanel))
{
    setObjectName(QStringLiteral("StackPanel"));
    FStackListBox->setObjectName(QStringLiteral("StackListBox"));
    FStackListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FStackListBox->setUniformItemSizes(true);
    // The overlay sits on the viewport, not the list, so it covers the item area but leaves the
    // frame and scroll bars uncovered.
    FStackNoData = new TZNPlaceholder(FStackListBox->viewport());
    FAdditionalInfoPanel->setObjectName(QStringLiteral("AdditionalInfoPanel"));
    FAdditionalInfoMemo->setObjectName(QStringLiteral("AdditionalInfoMemo"));
    FAdditionalInfoMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FAdditionalInfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FAdditionalInfoMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *infoLayout = new QVBoxLayout(FAdditionalInfoPanel);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(0);
    infoLayout->addWidget(Caption(QStringLiteral("Дополнительная информация:"), FAdditionalInfoPanel));
    infoLayout->addWidget(FAdditionalInfoMemo);
    // The panel's height is fixed at 108 pixels and it stays hidden until a caller shows it.
    FAdditionalInfoPanel->setFixedHeight(108);
    FAdditionalInfoPanel->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Caption(QStringLiteral("Стек вызовов:"), this));
    // Stretch 1 gives the list every pixel the two captions and the info panel leave.
    layout->addWidget(FStackListBox, 1);
    layout->addWidget(FAdditionalInfoPanel);
    // The list starts empty, so the placeholder shows and the list is disabled.
    UpdateStackStatus();
}

void TZNStackPane::SetPlaceholderColor(const QColor &AColor) { FStackNoData->SetColor(AColor); }

void TZNStackPane::Clear()
{
    FStackListBox->clear();
    UpdateStackStatus();
}

void TZNStackPane::UpdateStackStatus()
{
    const bool empty = FStackListBox->count() == 0;
    FStackNoData->setVisible(empty);
    FStackListBox->setEnabled(!empty);
}

TZNOriginalRecordPane::TZNOriginalRecordPane(QWidget *AParent) : QWidget(AParent), FMemo(new QPlainTextEdit(this))
{
    setObjectName(QStringLiteral("OriginalRecordPanel"));
    FMemo->setObjectName(QStringLiteral("OriginalRecordMemo"));
    // The TypeWriter hint and fixed pitch let Qt fall back to another monospaced font where
    // Courier New is missing.
    QFont font(QStringLiteral("Courier New"), 10);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    FMemo->setFont(font);
    FMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FNoData = new TZNPlaceholder(FMemo->viewport());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Caption(QStringLiteral("Оригинальная запись лога:"), this));
    layout->addWidget(FMemo, 1);
    UpdateOriginalRecodStatus();
}

QString TZNOriginalRecordPane::Text() const { return FMemo->toPlainText(); }

void TZNOriginalRecordPane::SetText(const QString &AText)
{
    // Setting an empty string brings the placeholder back and disables the memo again.
    FMemo->setPlainText(AText);
    UpdateOriginalRecodStatus();
}

void TZNOriginalRecordPane::SetPlaceholderColor(const QColor &AColor) { FNoData->SetColor(AColor); }

void TZNOriginalRecordPane::UpdateOriginalRecodStatus()
{
    const bool empty = FMemo->document()->isEmpty();
    FNoData->setVisible(empty);
    FMemo->setEnabled(!empty);
}
