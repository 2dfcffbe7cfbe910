#pragma once

class QFileDialog;

// Qt's own file dialog sizes its columns for English texts: Russian sizes,
// types and dates come out cut. From its first showing on, each column of
// its detail view is at least as wide as its caption and the texts it shows,
// and the dialog wide enough to show them all. A platform's native dialog is
// left as it is.
void ZNFitFileDialogColumns(QFileDialog *ADialog);
