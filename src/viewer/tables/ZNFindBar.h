#pragma once

#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

// The bar under the record table that finds a text in the records: the text
// or a regular expression, match case, in the whole record or only in the
// columns shown, the next and the previous match, the number of matches, and
// "show only matches". Hidden until opened (Ctrl+F); Esc closes it. It takes
// no more width than the table has: options that do not fit go into the
// "»" menu.
class TZNFindBar : public QWidget
{
    Q_OBJECT

public:
    // Typing settles for this long before a search starts.
    static constexpr int TypingPauseMs = 250;

    explicit TZNFindBar(QWidget *AParent = nullptr);

    // Shows the bar with its text selected for typing over.
    void Open();
    // Hides the bar; the search ends (Closed).
    void Close();
    bool IsOpen() const { return isVisible(); }

    QString Text() const;
    bool IsRegex() const;
    bool MatchCase() const;
    // Only in the columns shown, not in the whole record.
    bool ShownColumnsOnly() const;
    bool OnlyMatches() const;
    // The box follows the filter: cleared or replaced elsewhere, it unchecks.
    void SetOnlyMatches(bool AOnly);

    // What the search has found so far.
    void ShowSearching();
    // AShown of ATotal matches are in the rows shown.
    void ShowCount(int AShown, int ATotal);
    void ShowError(const QString &AMessage);

    QSize minimumSizeHint() const override;

signals:
    // The text or an option changed; after a pause in typing.
    void QueryChanged();
    void NextRequested();
    void PreviousRequested();
    // Only on the user's action.
    void OnlyMatchesToggled(bool AOnly);
    void Closed();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;

private:
    // Shows the caption and the options that fit; the others wait in the "»" menu.
    void FitOptions();
    void FillMoreMenu();

    QLineEdit *FEdit;
    QToolButton *FPreviousButton;
    QToolButton *FNextButton;
    QToolButton *FMatchCaseBox;
    QToolButton *FRegexBox;
    QCheckBox *FShownColumnsBox;
    QCheckBox *FOnlyMatchesBox;
    QLabel *FCountLabel;
    QToolButton *FCloseButton;
    QToolButton *FMoreButton;
    QLabel *FFindLabel;
    // The options FitOptions may move into the menu, the last of them first.
    QList<QAbstractButton *> FOptions;
    QTimer *FTypingTimer;
};
