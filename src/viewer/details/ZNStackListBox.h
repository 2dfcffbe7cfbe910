#pragma once

#include "ZNCallStack.h"

#include <QListWidget>
#include <QStyledItemDelegate>

class TZNPlaceholder;

// The call stack of the focused record, one frame per row. Rows named in the
// additional information carry its parameters as an annotation, drawn
// beside the frame in red; the frame text itself never contains it.
class TZNStackListBox : public QListWidget
{
    Q_OBJECT
public:
    // The row's annotation: a const TStackAdditionalInfo *, or none.
    static constexpr int AnnotationRole = Qt::UserRole + 1;
    static constexpr int RowHeight = 13;

    explicit TZNStackListBox(QWidget *AParent = nullptr);
    ~TZNStackListBox() override;

    // Replaces the rows by the frames of a stack column's text and drops all
    // annotations.
    void FillStack(const QString &ARawStack);
    // Annotates the rows from the lines of the additional information, then
    // repaints.
    void ExpandStackByAdditionalInfo(const QStringList &AInfoLines);
    const TStackAdditionalInfo *Annotation(int ARow) const;
    void SetPlaceholderColor(const QColor &AColor);
    bool IsPlaceholderShown() const;

    // What Ctrl+C puts on the clipboard; empty optional when it puts nothing.
    std::optional<QString> CopyText() const;

signals:
    // The clipboard could not be read or written; the rows are unchanged.
    void ClipboardFailed(const QString &AMessage);

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent *AEvent) override;

private:
    void StackListBoxKeyDown(QKeyEvent *AEvent);
    void StackListBoxDblClick();
    void UpdateStackStatus();

    TStackAdditionalInfoList FStackAdditionalInfos;
    TZNPlaceholder *FStackNoDataStaticText;
};

// Draws one stack row: bold when the frame raises, grey without line
// information, red with the parameters appended when annotated.
class TZNStackItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;

    // The text, font and colour a row is drawn with.
    struct TLook
    {
        QString Text;
        bool Bold = false;
        QColor Color;
    };
    // ASelection: the selection's colour on a selected row, invalid otherwise.
    static TLook Look(const QString &AFrame, const TStackAdditionalInfo *AAnnotation, const QColor &ATextColor,
                      const QColor &AGrayTextColor, const QColor &ASelection = {});
};
