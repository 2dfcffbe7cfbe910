#pragma once

#include <QFileDialog>

// The export's save dialog: it accepts a name only in a folder that exists,
// and says so in place otherwise.
class TZNExportFileDialog : public QFileDialog
{
    Q_OBJECT
public:
    TZNExportFileDialog(QWidget *AParent, const QString &ACaption);

    void accept() override;
};
