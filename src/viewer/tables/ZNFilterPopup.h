#pragma once

#include <QFrame>
#include <QStringList>

#include <optional>

#include "jobs/ZNLogFilter.h"

class QAbstractItemModel;
class QComboBox;
class QLineEdit;
class QListView;
class QPushButton;
class TZNFilterValueModel;

// The drop-down of a column header: a text condition over a list of the
// column's distinct values with check boxes. Deletes itself when closed.
class TZNFilterPopup : public QFrame
{
    Q_OBJECT

public:
    // Entries of the text condition's mode combo, in this order.
    enum TTextMode { ContainsMode, RegularExpressionMode };

    // ADistinctValues: sorted, without empty texts. ACurrent: the column's
    // present condition, or nullptr (everything checked).
    TZNFilterPopup(int AColumn, const QStringList &ADistinctValues, const TZNColumnFilter *ACurrent,
                   QWidget *AParent = nullptr);

    int Column() const { return FColumn; }
    // The check boxes: row 0 "(Все)", 1 "(Пустые)", 2 "(Непустые)", then the
    // values; Qt::CheckStateRole reads and sets them.
    QAbstractItemModel *ValueModel() const;

    // Shows the popup under a header section (global coordinates), above it
    // when there is no room below, kept on its screen.
    void PopupBelow(const QRect &AGlobalRect);

signals:
    // nullopt: no condition on the column.
    void FilterChosen(int AColumn, std::optional<TZNColumnFilter> AFilter);

public slots:
    // Emits the chosen condition and closes; with an invalid regular
    // expression, marks the text and stays open.
    void Accept();

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    std::optional<TZNColumnFilter> ListFilter() const;
    void ShowTextError(const QString &AError);
    void ClearTextError();

    int FColumn;
    TZNFilterValueModel *FModel;
    QComboBox *FModeBox;
    QLineEdit *FTextEdit;
    QListView *FListView;
    QPushButton *FOkButton;
    QPushButton *FCancelButton;
};
