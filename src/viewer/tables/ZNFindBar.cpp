/*
 * Builds the find bar over a record table: a text field, previous and next buttons, toggles for
 * matching case and regular expressions, check boxes for searching shown columns only and for
 * making the search a filter, a count label and a close button. Typing restarts a single-shot
 * timer, so the query is announced only after the pause, while toggles announce it at once; Enter
 * in the field flushes a waiting query before stepping. The owner reports back through
 * ShowSearching, ShowCount and ShowError. When the bar is too narrow, FitOptions hides the caption
 * and then options, and the » menu offers the hidden ones.
 */
#include "tables/ZNFindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

using namespace Qt::StringLiterals;

TZNFindBar::TZNFindBar(QWidget *AParent)
    : QWidget(AParent), FEdit(new QLineEdit(this)), FPreviousButton(new QToolButton(this)),
      FNextButton(new QToolButton(this)), FMatchCaseBox(new QToolButton(this)),
      FRegexBox(new QToolButton(this)), FShownColumnsBox(new QCheckBox(u"только видимые столбцы"_s, this)),
      FOnlyMatchesBox(new QCheckBox(u"Только найденные"_s, this)), FCountLabel(new QLabel(this)),
      FCloseButton(new QToolButton(this)), FMoreButton(new QToolButton(this)),
      FFindLabel(new QLabel(u"Найти:"_s, this)), FTypingTimer(new QTimer(this))
{
    setObjectName(u"FindBar"_s);
    FEdit->setObjectName(u"FindText"_s);
    FEdit->setPlaceholderText(u"Найти"_s);
    FEdit->setClearButtonEnabled(true);
    // The bar filters the field's own keys so that Enter steps through matches.
    FEdit->installEventFilter(this);
    FPreviousButton->setObjectName(u"FindPrevious"_s);
    FPreviousButton->setArrowType(Qt::UpArrow);
    FPreviousButton->setToolTip(u"Предыдущее (Shift+F3)"_s);
    FPreviousButton->setAutoRaise(true);
    FNextButton->setObjectName(u"FindNext"_s);
    FNextButton->setArrowType(Qt::DownArrow);
    FNextButton->setToolTip(u"Следующее (F3)"_s);
    FNextButton->setAutoRaise(true);
    // Toggles as short as the usual ones: the bar shares the table's width.
    FMatchCaseBox->setObjectName(u"FindMatchCase"_s);
    FMatchCaseBox->setText(u"Aa"_s);
    FMatchCaseBox->setToolTip(u"Учитывать регистр"_s);
    FRegexBox->setObjectName(u"FindRegex"_s);
    FRegexBox->setText(u".*"_s);
    FRegexBox->setToolTip(u"Регулярное выражение"_s);
    for (QToolButton *toggle : {FMatchCaseBox, FRegexBox}) {
        toggle->setCheckable(true);
        toggle->setAutoRaise(true);
    }
    // The field keeps room for about 16 characters before the bar starts dropping options.
    FEdit->setMinimumWidth(fontMetrics().horizontalAdvance(u'x') * 16);
    // By default the whole record: every field, shown or not.
    FShownColumnsBox->setObjectName(u"FindShownColumnsOnly"_s);
    FShownColumnsBox->setToolTip(u"Искать только в столбцах, показанных в таблице"_s);
    FOnlyMatchesBox->setObjectName(u"FindOnlyMatches"_s);
    FOnlyMatchesBox->setToolTip(u"Показать только найденные записи: поиск становится фильтром"_s);
    FCountLabel->setObjectName(u"FindCount"_s);
    FCountLabel->setTextFormat(Qt::PlainText);
    // Wide enough for a seven-digit count, so the label does not widen as the count grows.
    FCountLabel->setMinimumWidth(fontMetrics().horizontalAdvance(u"Найдено: 0000000"_s));
    FCloseButton->setObjectName(u"FindClose"_s);
    FCloseButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
    FCloseButton->setToolTip(u"Закрыть (Esc)"_s);
    FCloseButton->setAutoRaise(true);
    FMoreButton->setObjectName(u"FindMore"_s);
    FMoreButton->setText(u"»"_s);
    FMoreButton->setToolTip(u"Другие настройки поиска"_s);
    FMoreButton->setAutoRaise(true);
    FMoreButton->setPopupMode(QToolButton::InstantPopup);
    // The menu is refilled each time it opens, from whatever options are hidden then.
    FMoreButton->setMenu(new QMenu(FMoreButton));
    FMoreButton->hide();
    connect(FMoreButton->menu(), &QMenu::aboutToShow, this, &TZNFindBar::FillMoreMenu);
    // In layout order: FitOptions drops them from the end, and FillMoreMenu lists the hidden ones
    // in this order.
    FOptions = {FMatchCaseBox, FRegexBox, FShownColumnsBox, FOnlyMatchesBox};
    FTypingTimer->setSingleShot(true);
    FTypingTimer->setInterval(TypingPauseMs);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(FFindLabel);
    layout->addWidget(FEdit, 1);
    layout->addWidget(FPreviousButton);
    layout->addWidget(FNextButton);
    layout->addWidget(FMatchCaseBox);
    layout->addWidget(FRegexBox);
    layout->addWidget(FShownColumnsBox);
    layout->addWidget(FOnlyMatchesBox);
    layout->addWidget(FMoreButton);
    layout->addWidget(FCountLabel);
    layout->addWidget(FCloseButton);

    // textEdited, unlike textChanged, fires only on the user's edits, so setting the text from
    // code starts no search.
    connect(FEdit, &QLineEdit::textEdited, FTypingTimer, qOverload<>(&QTimer::start));
    connect(FTypingTimer, &QTimer::timeout, this, &TZNFindBar::QueryChanged);
    for (QToolButton *toggle : {FMatchCaseBox, FRegexBox})
        connect(toggle, &QToolButton::toggled, this, &TZNFindBar::QueryChanged);
    connect(FShownColumnsBox, &QCheckBox::toggled, this, &TZNFindBar::QueryChanged);
    connect(FNextButton, &QToolButton::clicked, this, &TZNFindBar::NextRequested);
    connect(FPreviousButton, &QToolButton::clicked, this, &TZNFindBar::PreviousRequested);
    // clicked, not toggled, so SetOnlyMatches from code emits no OnlyMatchesToggled.
    connect(FOnlyMatchesBox, &QCheckBox::clicked, this, &TZNFindBar::OnlyMatchesToggled);
    connect(FCloseButton, &QToolButton::clicked, this, &TZNFindBar::Close);

    setVisible(false);
}

void TZNFindBar::Open()
{
    show();
    FEdit->setFocus(Qt::ShortcutFocusReason);
    // The old text is selected so that a new search types over it.
    FEdit->selectAll();
}

void TZNFindBar::Close()
{
    // Only a visible bar closes, so Closed comes once per opening even if Close is called again.
    if (!isVisible())
        return;
    // A search still waiting for the typing pause is dropped.
    FTypingTimer->stop();
    hide();
    emit Closed();
}

QString TZNFindBar::Text() const
{
    return FEdit->text();
}

bool TZNFindBar::IsRegex() const
{
    return FRegexBox->isChecked();
}

bool TZNFindBar::MatchCase() const
{
    return FMatchCaseBox->isChecked();
}

bool TZNFindBar::ShownColumnsOnly() const
{
    return FShownColumnsBox->isChecked();
}

bool TZNFindBar::OnlyMatches() const
{
    return FOnlyMatchesBox->isChecked();
}

void TZNFindBar::SetOnlyMatches(bool AOnly)
{
    FOnlyMatchesBox->setChecked(AOnly);
}

void TZNFindBar::ShowSearching()
{
    FCountLabel->setStyleSheet({});
    FCountLabel->setText(u"Поиск…"_s);
    FCountLabel->setToolTip({});
}

void TZNFindBar::ShowCount(int AShown, int ATotal)
{
    FCountLabel->setStyleSheet({});
    QString text;
    // With 3 of 10 matches shown the label gives both numbers, with all shown only one; no match
    // with a non-empty query says none were found, and an empty query leaves the label blank.
    if (ATotal > 0)
        text = AShown == ATotal ? u"Найдено: %1"_s.arg(ATotal) : u"Найдено: %1 (всего %2)"_s.arg(AShown).arg(ATotal);
    else if (!FEdit->text().isEmpty())
        text = u"Не найдено"_s;
    FCountLabel->setText(text);
    // The tooltip appears only when some matches are not shown.
    FCountLabel->setToolTip(AShown == ATotal ? QString() : u"Остальные скрыты фильтром"_s);
    // The new text can change the label's width, so the options are fitted again.
    FitOptions();
}

void TZNFindBar::ShowError(const QString &AMessage)
{
    // The details go to the tooltip, keeping the label short.
    FCountLabel->setStyleSheet(u"color: #c00000"_s);
    FCountLabel->setText(u"Ошибка в выражении"_s);
    FCountLabel->setToolTip(AMessage);
    FitOptions();
}

QSize TZNFindBar::minimumSizeHint() const
{
    // The table's side of the splitter keeps its width when the bar opens:
    // the bar fits itself to it instead.
    return {0, QWidget::minimumSizeHint().height()};
}

void TZNFindBar::resizeEvent(QResizeEvent *AEvent)
{
    QWidget::resizeEvent(AEvent);
    FitOptions();
}

void TZNFindBar::FitOptions()
{
    QLayout *box = layout();
    // The caption goes first, then the options, the least used first.
    QList<QWidget *> droppable{FFindLabel};
    for (auto option = FOptions.crbegin(); option != FOptions.crend(); ++option)
        droppable.append(*option);
    // Everything is shown first and the layout's minimum width is measured again after each hide,
    // so a wider bar gets its options back; if dropping the caption alone is enough, only it goes.
    for (QWidget *widget : droppable)
        widget->setVisible(true);
    FMoreButton->setVisible(false);
    box->invalidate();
    for (QWidget *widget : droppable) {
        if (box->minimumSize().width() <= width())
            break;
        widget->setVisible(false);
        // » appears once any option is hidden; hiding only the caption does not call for it.
        FMoreButton->setVisible(widget != FFindLabel);
        box->invalidate();
    }
}

void TZNFindBar::FillMoreMenu()
{
    QMenu *menu = FMoreButton->menu();
    menu->clear();
    for (QAbstractButton *button : FOptions) {
        // isHidden tests the option's own hidden flag, the one FitOptions sets.
        if (!button->isHidden())
            continue;
        // A check box says what it does; a short toggle in its hint.
        QAction *action = menu->addAction(qobject_cast<QCheckBox *>(button) ? button->text() : button->toolTip());
        action->setCheckable(true);
        action->setChecked(button->isChecked());
        // Triggering clicks the real button, so the same toggled and clicked signals fire as from
        // the bar itself.
        connect(action, &QAction::triggered, button, &QAbstractButton::click);
    }
}

bool TZNFindBar::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Enter finds the next match, Shift+Enter the previous one; a pending
    // search starts first, so that the step goes by the text as typed.
    if (AWatched == FEdit && AEvent->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(AEvent);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (FTypingTimer->isActive()) {
                FTypingTimer->stop();
                emit QueryChanged();
            }
            if (key->modifiers() & Qt::ShiftModifier)
                emit PreviousRequested();
            else
                emit NextRequested();
            // The key is consumed, so the line edit does not act on Enter as well.
            return true;
        }
    }
    return QWidget::eventFilter(AWatched, AEvent);
}
