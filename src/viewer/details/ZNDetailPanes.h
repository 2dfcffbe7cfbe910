#pragma once

#include "ZNRegionalSettings.h"

#include <QWidget>

class QLabel;
class TZNRecordStore;
class QPlainTextEdit;
class TZNRecordHighlighter;
class TZNStackListBox;
class TZNPlaceholder;

// The stack pane: the call stack of the focused record one frame per row,
// and under it the additional information, shown only when there is some.
class TZNStackPane : public QWidget
{
    Q_OBJECT
public:
    // Lines of additional information shown without scrolling.
    static constexpr int AdditionalInfoShownLines = 5;

    explicit TZNStackPane(QWidget *AParent = nullptr);

    TZNStackListBox *StackListBox() const { return FStackListBox; }
    QWidget *AdditionalInfoPanel() const { return FAdditionalInfoPanel; }
    QPlainTextEdit *AdditionalInfoMemo() const { return FAdditionalInfoMemo; }
    void SetPlaceholderColor(const QColor &AColor);
    // Empties the stack list; the additional information stays.
    void Clear();

    void FillStack(const QString &ARawStack);
    // Shows the entries of an additional-information column's text, one per
    // line; the panel grows with them up to a few lines and hides when empty.
    void SetAdditionalInfo(const QString &AAdditionalInfo);
    // The additional information's lines as they stand in its memo.
    QStringList AdditionalInfoLines() const;
    // Annotates the stack's frames from the additional information's lines.
    void ExpandStackByAdditionalInfo();
    // The panel's height for a number of lines.
    int AdditionalInfoPanelHeight(int ALineCount) const;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void AdditionalInfoMemoEnter();

    TZNStackListBox *FStackListBox;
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
    TZNRecordHighlighter *FHighlighter;
    TZNPlaceholder *FNoData;
};

// What the detail panes show of one record. A record may be many megabytes
// long: each text is decoded only as far as a pane can usefully show it, and
// the raw line says where it was cut. Copying the record from the table
// still copies it whole.
struct TZNRecordDetails
{
    static constexpr qsizetype MaxOriginalRecord = 32 * 1024;
    static constexpr qsizetype MaxStack = 256 * 1024;
    static constexpr qsizetype MaxAdditionalInfo = 64 * 1024;

    QString OriginalRecord;
    QString Stack;
    QString AdditionalInfo;

    // The cut note groups its numbers in ASettings' way.
    static TZNRecordDetails Of(const TZNRecordStore &AStore, int ARow,
                               const TZNRegionalSettings &ASettings = TZNRegionalSettings::System());
};
