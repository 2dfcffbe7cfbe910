/*
 * Overrides accept so that the save dialog stays open with a warning when the folder of the chosen
 * name does not exist.
 */
#include "export/ZNExportFileDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

using namespace Qt::StringLiterals;

TZNExportFileDialog::TZNExportFileDialog(QWidget *AParent, const QString &ACaption) : QFileDialog(AParent, ACaption) {}

void TZNExportFileDialog::accept()
{
    const QString name = selectedFiles().value(0);
    const QString folder = QFileInfo(name).absolutePath();
    // An empty selection goes on to the base accept unchecked. A name such as "C:/nope/book.xlsx"
    // without a folder C:/nope warns and keeps the dialog open.
    if (!name.isEmpty() && !QFileInfo(folder).isDir()) {
        QMessageBox::warning(this, windowTitle(),
                             u"Папка «%1» не существует.\nВыберите существующую папку."_s.arg(QDir::toNativeSeparators(folder)));
        return;
    }
    QFileDialog::accept();
}
