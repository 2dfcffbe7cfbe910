#pragma once

#include <QWidget>

class QLabel;
class QListWidget;
class QPlainTextEdit;

// "<Нет данных>" centred over an empty list or memo.
class TZNPlaceholder : public QWidget
{
    Q_OBJECT
public:
    static const QString Text;
    // Covers AOver (a scroll area's viewport is best) and follows its size.
    explicit TZNPlaceholder(QWidget *AOver);
    void SetColor(const QColor &AColor);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;

private:
    QColor FColor;
};

// The stack pane: the call stack of the focused record one frame per row,
// and under it the additional information, shown only when there is some.
class TZNStackPane : public QWidget
{
    Q_OBJECT
public:
    explicit TZNStackPane(QWidget *AParent = nullptr);

    QListWidget *StackListBox() const { return FStackListBox; }
    QWidget *AdditionalInfoPanel() const { return FAdditionalInfoPanel; }
    QPlainTextEdit *AdditionalInfoMemo() const { return FAdditionalInfoMemo; }
    void SetPlaceholderColor(const QColor &AColor);
    void Clear();
    // Shows the placeholder and disables the list exactly when it is empty.
    void UpdateStackStatus();

private:
    QListWidget *FStackListBox;
    TZNPlaceholder *FStackNoData;
    QWidget *FAdditionalInfoPanel;
    QPlainTextEdit *FAdditionalInfoMemo;
};

// The raw line of the focused record.
class TZNOriginalRecordPane : public QWidget
{
    Q_OBJECT
public:
    explicit TZNOriginalRecordPane(QWidget *AParent = nullptr);

    QPlainTextEdit *Memo() const { return FMemo; }
    QString Text() const;
    void SetText(const QString &AText);
    void SetPlaceholderColor(const QColor &AColor);
    // The placeholder shows and the memo is disabled exactly when it is empty.
    void UpdateOriginalRecodStatus();

private:
    QPlainTextEdit *FMemo;
    TZNPlaceholder *FNoData;
};
