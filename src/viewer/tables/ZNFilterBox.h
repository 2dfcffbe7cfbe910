#pragma once

#include <QWidget>

class QCheckBox;
class QToolButton;
class TZNElidedLabel;

// The bar under the record table that shows the filter in words, switches it
// on and off and clears it. Hidden while there is no filter.
class TZNFilterBox : public QWidget
{
    Q_OBJECT

public:
    explicit TZNFilterBox(QWidget *AParent = nullptr);

    // AText: the filter in words, empty for none.
    void SetFilter(const QString &AText, bool AActive);
    QString Text() const;
    bool IsActive() const;

signals:
    // Only on the user's action, not on SetFilter.
    void ActiveToggled(bool AActive);
    void ClearRequested();

private:
    QCheckBox *FActiveBox;
    TZNElidedLabel *FLabel;
    QToolButton *FClearButton;
};
