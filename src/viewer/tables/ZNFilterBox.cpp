/*
 * Builds the filter bar: a check box that switches the filter on and off, a label with the filter
 * in words shortened in the middle, and a clear button. SetFilter is the program's way in and
 * emits nothing. The check box's click and the clear button are the user's way out, through
 * ActiveToggled and ClearRequested. Text and IsActive read back the full, unshortened text and the
 * box's state.
 */
#include "tables/ZNFilterBox.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

using namespace Qt::StringLiterals;

// A one-line label that shortens its text in the middle to the width it gets.
class TZNElidedLabel : public QLabel
{
public:
    explicit TZNElidedLabel(QWidget *AParent) : QLabel(AParent)
    {
        // Takes the width there is, never asks for the width of the whole text.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setTextFormat(Qt::PlainText);
    }

    QString FullText() const { return FFullText; }

    void SetFullText(const QString &AText)
    {
        FFullText = AText;
        setToolTip(AText);
        Elide();
    }

protected:
    void resizeEvent(QResizeEvent *AEvent) override
    {
        QLabel::resizeEvent(AEvent);
        Elide();
    }

private:
    void Elide()
    {
        // Line breaks in values would make the bar taller.
        QString line = FFullText;
        line.replace(u'\n', u' ').replace(u'\r', u' ');
        // Elision always starts again from the full text, so widening the label brings back
        // characters cut earlier; the width is clamped at zero for a label not yet laid out.
        setText(fontMetrics().elidedText(line, Qt::ElideMiddle, std::max(0, contentsRect().width())));
    }

    QString FFullText;
};

TZNFilterBox::TZNFilterBox(QWidget *AParent)
    : QWidget(AParent), FActiveBox(new QCheckBox(this)), FLabel(new TZNElidedLabel(this)),
      FClearButton(new QToolButton(this))
{
    FActiveBox->setObjectName(u"FilterActive"_s);
    FActiveBox->setToolTip(u"Включить или выключить фильтр"_s);
    FLabel->setObjectName(u"FilterText"_s);
    FClearButton->setObjectName(u"FilterClear"_s);
    FClearButton->setText(u"Очистить фильтр"_s);
    FClearButton->setToolTip(u"Очистить фильтр"_s);
    FClearButton->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton, nullptr, this));
    FClearButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FClearButton->setAutoRaise(true);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(FActiveBox);
    layout->addWidget(FLabel, 1);
    layout->addWidget(FClearButton);

    // clicked, unlike toggled, fires only on the user's click, so SetFilter's setChecked sends no
    // ActiveToggled.
    connect(FActiveBox, &QCheckBox::clicked, this, [this](bool AChecked) {
        FLabel->setEnabled(AChecked);
        emit ActiveToggled(AChecked);
    });
    connect(FClearButton, &QToolButton::clicked, this, &TZNFilterBox::ClearRequested);

    setVisible(false);
}

void TZNFilterBox::SetFilter(const QString &AText, bool AActive)
{
    FLabel->SetFullText(AText);
    FActiveBox->setChecked(AActive);
    // A filter switched off stays readable but greyed.
    FLabel->setEnabled(AActive);
    // The bar shows only while there is a text; an empty text hides it whatever AActive is.
    setVisible(!AText.isEmpty());
}

QString TZNFilterBox::Text() const
{
    return FLabel->FullText();
}

bool TZNFilterBox::IsActive() const
{
    return FActiveBox->isChecked();
}
