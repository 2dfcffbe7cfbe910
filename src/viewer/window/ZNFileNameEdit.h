#pragma once

#include <QWidget>

class QComboBox;
class QToolButton;

// The file name box: an editable name with the 20 most recently used names
// in its drop-down and a browse button at its right end.
class TZNFileNameEdit : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxRecentNames = 20;

    explicit TZNFileNameEdit(QWidget *AParent = nullptr);

    QString Text() const;
    void SetText(const QString &AText);
    // Puts the name on top of the recently used names.
    void AddRecentName(const QString &AName);
    QStringList RecentNames() const;
    void SetRecentNames(const QStringList &ANames);
    QComboBox *ComboBox() const { return FCombo; }

signals:
    // A new name was confirmed: Enter, leaving the box after a change,
    // picking a recent name, or a file chosen with the browse button. The
    // name confirmed last is not confirmed again.
    void Validated();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void Browse();
    void Confirm();

    QComboBox *FCombo;
    QToolButton *FBrowseButton;
    QString FConfirmedText;
};
