#pragma once

#include <QColor>
#include <QWidget>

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
