/*
 * Paints the placeholder text, centred in FColor, over an opaque window-coloured fill that hides
 * whatever lies beneath it on its parent.
 */
#include "widgets/ZNPlaceholder.h"

#include <QEvent>
#include <QPainter>

const QString TZNPlaceholder::Text = QStringLiteral("<Нет данных>");

TZNPlaceholder::TZNPlaceholder(QWidget *AOver) : QWidget(AOver), FColor(Qt::gray)
{
    // Mouse events pass through to the widget underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
    AOver->installEventFilter(this);
    setGeometry(AOver->rect());
}

void TZNPlaceholder::SetColor(const QColor &AColor)
{
    FColor = AColor;
    update();
}

bool TZNPlaceholder::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // Follows its parent's size through the filter installed in the constructor.
    if (AWatched == parentWidget() && AEvent->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(AWatched, AEvent);
}

void TZNPlaceholder::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(FColor);
    painter.drawText(rect(), Qt::AlignCenter, Text);
}
