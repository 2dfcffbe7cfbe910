/*
 * Builds the two detail panes of the focused record and the struct that feeds them. TZNStackPane
 * stacks a caption, the stack list and a hidden additional-information panel whose height follows
 * its line count. ExpandStackByAdditionalInfo reads those lines back out of the memo and hands
 * them to the list, which annotates its frames. TZNOriginalRecordPane shows the raw line in a
 * fixed-pitch memo with a highlighter, and its placeholder follows whether the memo is empty.
 * TZNRecordDetails::Of reads each column from the store only up to a per-pane limit and appends a
 * note to the raw line when it was cut.
 */
#include "details/ZNDetailPanes.h"

#include "details/ZNRecordHighlighter.h"
#include "details/ZNStackListBox.h"
#include "widgets/ZNPlaceholder.h"
#include "ZNCallStack.h"
#include "ZNRecordStore.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <tuple>

namespace {

// The caption is parented to AParent; each caller adds it to its own layout.
QLabel *Caption(const QString &AText, QWidget *AParent)
{
    auto *label = new QLabel(AText, AParent);
    label->setContentsMargins(2, 2, 2, 2);
    return label;
}

} // namespace

TZNStackPane::TZNStackPane(QWidget *AParent)
    : QWidget(AParent), FStackListBox(new TZNStackListBox(this)),
      FAdditionalInfoPanel(new QWidget(this)), FAdditionalInfoMemo(new QPlainTextEdit(FAdditionalInfoPanel))
{
    setObjectName(QStringLiteral("StackPanel"));
    FAdditionalInfoPanel->setObjectName(QStringLiteral("AdditionalInfoPanel"));
    FAdditionalInfoMemo->setObjectName(QStringLiteral("AdditionalInfoMemo"));
    FAdditionalInfoMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FAdditionalInfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FAdditionalInfoMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The pane watches the memo's focus so that it can select all of its text; see eventFilter.
    FAdditionalInfoMemo->installEventFilter(this);

    auto *infoLayout = new QVBoxLayout(FAdditionalInfoPanel);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->setSpacing(0);
    infoLayout->addWidget(Caption(QStringLiteral("Дополнительная информация:"), FAdditionalInfoPanel));
    infoLayout->addWidget(FAdditionalInfoMemo);
    // This is only a starting height: SetAdditionalInfo sets it again from the line count each
    // time before the panel is shown.
    FAdditionalInfoPanel->setFixedHeight(108);
    FAdditionalInfoPanel->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Caption(QStringLiteral("Стек вызовов:"), this));
    // Stretch 1 gives the stack list all of the spare height; the caption and the info panel keep
    // their own heights.
    layout->addWidget(FStackListBox, 1);
    layout->addWidget(FAdditionalInfoPanel);
}

void TZNStackPane::SetPlaceholderColor(const QColor &AColor) { FStackListBox->SetPlaceholderColor(AColor); }

void TZNStackPane::Clear() { FStackListBox->FillStack({}); }

void TZNStackPane::FillStack(const QString &ARawStack) { FStackListBox->FillStack(ARawStack); }

void TZNStackPane::SetAdditionalInfo(const QString &AAdditionalInfo)
{
    // The :: prefix calls the free function that splits the column's text, not the member of the
    // same name that reads the lines back from the memo.
    const QStringList lines = ::AdditionalInfoLines(AAdditionalInfo);
    FAdditionalInfoMemo->setPlainText(lines.join(u'\n'));
    FAdditionalInfoPanel->setFixedHeight(AdditionalInfoPanelHeight(int(lines.size())));
    FAdditionalInfoPanel->setVisible(!lines.isEmpty());
}

// With R for RowHeight and E for the scroll bar extent, 3 lines give 3R + 28 + E, while 9 lines
// are capped at AdditionalInfoShownLines and give 5R + 28 + E.
int TZNStackPane::AdditionalInfoPanelHeight(int ALineCount) const
{
    // The caption and the memo's frame take 28 pixels, the horizontal scroll
    // bar the style's extent; beyond a few lines the memo scrolls.
    return std::min(ALineCount, AdditionalInfoShownLines) * TZNStackListBox::RowHeight + 28
           + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FAdditionalInfoMemo);
}

QStringList TZNStackPane::AdditionalInfoLines() const
{
    QStringList lines;
    const QTextDocument *document = FAdditionalInfoMemo->document();
    // A document always holds at least one block, so without this check an empty memo would yield
    // one empty line instead of none.
    if (document->isEmpty())
        return lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

// Annotates from the memo's text, that is, from whatever SetAdditionalInfo last put there.
void TZNStackPane::ExpandStackByAdditionalInfo() { FStackListBox->ExpandStackByAdditionalInfo(AdditionalInfoLines()); }

bool TZNStackPane::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FAdditionalInfoMemo && AEvent->type() == QEvent::FocusIn) {
        AdditionalInfoMemoEnter();
        // A click places the cursor after the focus arrived; select again
        // once it has.
        if (static_cast<QFocusEvent *>(AEvent)->reason() == Qt::MouseFocusReason)
            QTimer::singleShot(0, this, &TZNStackPane::AdditionalInfoMemoEnter);
    }
    // The filter only adds the selection and never swallows the event, so the memo still handles
    // its focus as usual.
    return QWidget::eventFilter(AWatched, AEvent);
}

void TZNStackPane::AdditionalInfoMemoEnter() { FAdditionalInfoMemo->selectAll(); }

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
    // The highlighter greys the stack part in the memo's own disabled-text colour, so the grey
    // follows the palette.
    FHighlighter = new TZNRecordHighlighter(FMemo->document(), FMemo->palette().color(QPalette::Disabled, QPalette::Text));
    FNoData = new TZNPlaceholder(FMemo->viewport());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Caption(QStringLiteral("Оригинальная запись лога:"), this));
    layout->addWidget(FMemo, 1);
    // Run once here so that a new pane starts with the placeholder shown and the memo disabled.
    UpdateOriginalRecodStatus();
}

QString TZNOriginalRecordPane::Text() const { return FMemo->toPlainText(); }

void TZNOriginalRecordPane::SetText(const QString &AText)
{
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

TZNRecordDetails TZNRecordDetails::Of(const TZNRecordStore &AStore, int ARow, const TZNRegionalSettings &ASettings)
{
    // One character more than shown tells whether there is more.
    auto prefix = [&](TLogColumn AColumn, qsizetype AMax) {
        // Asks for one character beyond the limit. For example, with AMax 32768 a 40000-character
        // record gives 32769 characters, so cut is true and 32768 are kept; a record of exactly
        // 32768 characters gives 32768 and is not cut.
        QString text = AStore.Text(ARow, AColumn, AMax + 1);
        const bool cut = text.size() > AMax;
        if (cut)
            text.truncate(AMax);
        return std::pair(std::move(text), cut);
    };
    TZNRecordDetails details;
    bool cut = false;
    std::tie(details.OriginalRecord, cut) = prefix(OriginalRecordColumn, MaxOriginalRecord);
    if (cut) {
        // The memo gives a no-break space back as a plain one, and the note
        // must read back as it was put in.
        auto number = [&](qint64 AValue) { return ASettings.FormatInteger(AValue).replace(QChar::Nbsp, u' '); };
        // The note goes after the truncated text, and its total comes from the store's LineLength
        // for the row rather than from the decoded text.
        details.OriginalRecord += QStringLiteral("\n\n[Запись длиннее, чем можно показать: здесь первые %1 из %2 байт. "
                                                 "Ctrl+C в таблице копирует её целиком.]")
                                      .arg(number(MaxOriginalRecord), number(AStore.LineLength(ARow)));
    }
    // The stack and the additional information are cut silently, without a note; only the raw line
    // says it was cut.
    details.Stack = prefix(StackColumn, MaxStack).first;
    details.AdditionalInfo = prefix(AdditionalInfoColumn, MaxAdditionalInfo).first;
    return details;
}
