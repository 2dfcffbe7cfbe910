#include "window/ZNFileNameEdit.h"

#include "widgets/ZNFileDialogFit.h"

#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

TZNFileNameEdit::TZNFileNameEdit(QWidget *AParent)
    : QWidget(AParent), FCombo(new QComboBox(this)), FBrowseButton(new QToolButton(this))
{
    FCombo->setObjectName(QStringLiteral("FileNameEdit"));
    FCombo->setEditable(true);
    FCombo->setInsertPolicy(QComboBox::NoInsert);
    FCombo->setMaxVisibleItems(MaxRecentNames);
    FCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // QComboBox hands its focus events to the line edit directly, past any
    // filter there: watch the box itself.
    FCombo->installEventFilter(this);
    FBrowseButton->setText(QStringLiteral("…"));
    FBrowseButton->setToolTip(QStringLiteral("Выбрать файл"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(FCombo);
    layout->addWidget(FBrowseButton);

    connect(FCombo->lineEdit(), &QLineEdit::returnPressed, this, &TZNFileNameEdit::Confirm);
    // Emitted for a pick from the list, but also when the box loses the focus
    // with a text that stands in the list: that is no new choice.
    connect(FCombo, &QComboBox::activated, this, [this](int) { Confirm(); });
    connect(FBrowseButton, &QToolButton::clicked, this, &TZNFileNameEdit::Browse);
}

QString TZNFileNameEdit::Text() const { return FCombo->currentText(); }

void TZNFileNameEdit::SetText(const QString &AText)
{
    FCombo->setEditText(AText);
    FConfirmedText = AText;
}

void TZNFileNameEdit::AddRecentName(const QString &AName)
{
    if (AName.isEmpty())
        return;
    const QString text = Text();
    // One entry per file, by the file system's rule for names.
#ifdef Q_OS_WIN
    const int existing = FCombo->findText(AName, Qt::MatchFixedString);
#else
    const int existing = FCombo->findText(AName, Qt::MatchExactly | Qt::MatchCaseSensitive);
#endif
    if (existing >= 0)
        FCombo->removeItem(existing);
    FCombo->insertItem(0, AName);
    while (FCombo->count() > MaxRecentNames)
        FCombo->removeItem(FCombo->count() - 1);
    FCombo->setEditText(text);
}

QStringList TZNFileNameEdit::RecentNames() const
{
    QStringList names;
    for (int i = 0; i < FCombo->count(); ++i)
        names << FCombo->itemText(i);
    return names;
}

void TZNFileNameEdit::SetRecentNames(const QStringList &ANames)
{
    const QString text = Text();
    FCombo->clear();
    FCombo->addItems(ANames.mid(0, MaxRecentNames));
    FCombo->setEditText(text);
}

bool TZNFileNameEdit::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AWatched == FCombo && AEvent->type() == QEvent::FocusOut)
        Confirm();
    return QWidget::eventFilter(AWatched, AEvent);
}

void TZNFileNameEdit::Browse()
{
    // Starts on the name in the box; only existing logs can be chosen.
    QFileDialog dialog(this, QStringLiteral("Открыть лог"), Text(), QStringLiteral("*.log"));
    dialog.setObjectName(QStringLiteral("OpenDialog"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    ZNFitFileDialogColumns(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString name = dialog.selectedFiles().constFirst();
    if (name.isEmpty())
        return;
    FCombo->setEditText(name);
    Confirm();
}

void TZNFileNameEdit::Confirm()
{
    // One name is confirmed once, however many ways lead here (Enter also
    // makes the box report an activation; leaving it, a focus change).
    if (Text() == FConfirmedText)
        return;
    FConfirmedText = Text();
    emit Validated();
}
