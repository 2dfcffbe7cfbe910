/*
 * The export runs in three steps. Execute opens a non-blocking save dialog, and its fileSelected
 * signal reaches Accept. Accept copies the visible rows and columns of whichever table is active
 * and hands that copy to a TZNExportThread; Ended runs from the thread's termination callback.
 * FThread is the state the steps share: Accept refuses to start while it is set, ShowProgress and
 * Cancel act only while it is set, and Ended clears it. The status-bar panel built in the
 * constructor is shown for one export and hidden again in Ended, which picks one outcome message
 * and emits Finished.
 */
#include "export/ZNExcelExport.h"
#include "export/ZNExportFileDialog.h"

#include "plain/ZNLogTableModel.h"
#include "replication/ZNReplTableModel.h"
#include "widgets/ZNFileDialogFit.h"
#include "ZNExportThread.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

const QString Caption = u"Экспорт в Excel"_s;

// The rows of the records' model that the view shows, in its order.
std::vector<int> ShownRows(const QTableView *AView)
{
    const QAbstractItemModel *model = AView->model();
    const int count = model->rowCount();
    std::vector<int> rows;
    rows.reserve(size_t(count));
    for (int row = 0; row < count; ++row) {
        QModelIndex index = model->index(row, 0);
        // The view's model may be a chain of proxies. Each index is mapped down through every
        // proxy layer, so the numbers returned are rows of the base model. For example, a filter
        // proxy showing base rows 4 and 9 yields {4, 9}.
        while (const auto *proxy = qobject_cast<const QAbstractProxyModel *>(index.model()))
            index = proxy->mapToSource(index);
        rows.push_back(index.row());
    }
    return rows;
}

// The visible columns in the order shown.
std::vector<int> ShownColumns(const QTableView *AView)
{
    const QHeaderView *header = AView->horizontalHeader();
    std::vector<int> columns;
    // Walks visual positions rather than logical ones, so a column the user dragged to the front
    // comes first, and hidden sections are skipped. For example, logical column 2 moved to
    // position 0 gives {2, 0, 1, …}.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            columns.push_back(logical);
    }
    return columns;
}

} // namespace

TZNExcelExport::TZNExcelExport(QAction *AAction, QStatusBar *AStatusBar, TTables ATables, QWidget *AWindow)
    : QObject(AWindow), FAction(AAction), FWindow(AWindow), FTables(std::move(ATables))
{
    // The panel is a permanent status-bar widget, hidden until an export starts. The progress bar
    // uses the range 0..1000 so that ShowProgress can show tenths of a percent.
    FPanel = new QWidget(AStatusBar);
    FPanel->setObjectName(u"ExportPanel"_s);
    auto *layout = new QHBoxLayout(FPanel);
    layout->setContentsMargins(0, 0, 0, 0);
    FLabel = new QLabel(FPanel);
    FProgress = new QProgressBar(FPanel);
    FProgress->setObjectName(u"ExportProgressBar"_s);
    FProgress->setRange(0, 1000);
    FProgress->setTextVisible(false);
    FProgress->setMaximumHeight(16);
    FProgress->setFixedWidth(160);
    FCancelButton = new QToolButton(FPanel);
    FCancelButton->setObjectName(u"ExportCancelButton"_s);
    FCancelButton->setText(u"Отменить"_s);
    FCancelButton->setToolTip(u"Прервать экспорт в Excel"_s);
    FCancelButton->setAutoRaise(true);
    layout->addWidget(FLabel);
    layout->addWidget(FProgress);
    layout->addWidget(FCancelButton);
    AStatusBar->addPermanentWidget(FPanel);
    FPanel->hide();
    // ShowProgress polls the thread's counters every 100 ms; the thread does not signal progress
    // itself.
    FTimer = new QTimer(this);
    FTimer->setInterval(100);
    connect(FTimer, &QTimer::timeout, this, &TZNExcelExport::ShowProgress);
    connect(FCancelButton, &QToolButton::clicked, this, &TZNExcelExport::Cancel);
    connect(FAction, &QAction::triggered, this, &TZNExcelExport::Execute);
}

TZNExcelExport::~TZNExcelExport()
{
    // The thread frees itself; what it wrote so far is removed.
    if (FThread)
        FThread->Terminate();
}

void TZNExcelExport::Execute()
{
    // Only one dialog exists at a time. FDialog is a QPointer, so it turns null once the dialog,
    // which deletes itself on close, is gone; a second trigger meanwhile only raises the open
    // dialog.
    if (FDialog) {
        FDialog->raise();
        return;
    }
    auto *dialog = new TZNExportFileDialog(FWindow, Caption);
    FDialog = dialog;
    dialog->setObjectName(u"ExportToExcelDialog"_s);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(u"Книга Excel (*.xlsx)"_s);
    dialog->setDefaultSuffix(u"xlsx"_s);
    // The start folder is the folder of the last export, or the home folder when there is none.
    // The suggested name is the log's complete base name with .xlsx, so a log "a.b.log" suggests
    // "a.b.xlsx".
    const QString log = FTables.LogName ? FTables.LogName() : QString();
    QString folder = FFolder;
    if (folder.isEmpty())
        folder = QDir::homePath();
    dialog->setDirectory(folder);
    if (!log.isEmpty())
        dialog->selectFile(QFileInfo(log).completeBaseName() + u".xlsx"_s);
    // open() does not block. The export goes on in Accept only when the dialog emits fileSelected.
    connect(dialog, &QFileDialog::fileSelected, this, &TZNExcelExport::Accept);
    ZNFitFileDialogColumns(dialog);
    dialog->open();
}

void TZNExcelExport::Accept(const QString &AFileName)
{
    // Keeps a second export from starting while a thread runs, and ignores an empty name.
    if (FThread || AFileName.isEmpty())
        return;
    const QString fileName = TZNXlsxExport::WorkbookName(AFileName);
    // The dialog asked about the name chosen; a changed one may stand for
    // another file.
    if (fileName != AFileName && QFileInfo::exists(fileName)
        && QMessageBox::question(FWindow, Caption,
                                 u"Файл «%1» уже существует.\nЗаменить его?"_s.arg(QDir::toNativeSeparators(fileName)))
               != QMessageBox::Yes)
        return;
    // The folder is remembered before the export starts, so the next dialog opens there even if
    // this export fails.
    FFolder = QFileInfo(fileName).absolutePath();

    // An unset ReplActive counts as showing the log table. Each replication row is copied now,
    // with a shared copy of its given values or null when the model has none, so the worker does
    // not read the model while the window goes on changing it.
    const bool repl = FTables.ReplActive && FTables.ReplActive();
    TZNExportRows rows;
    if (repl) {
        const std::vector<int> columns = ShownColumns(FTables.ReplView);
        std::vector<TZNReplExportRow> snapshot;
        const std::vector<int> shown = ShownRows(FTables.ReplView);
        snapshot.reserve(shown.size());
        for (int row : shown) {
            const TZNReplRecord *values = FTables.ReplModel->GivenValues(row);
            snapshot.push_back({FTables.ReplModel->Event(row),
                                values ? std::make_shared<const TZNReplRecord>(*values) : nullptr});
        }
        rows = ZNReplExportRows(std::move(snapshot), columns, FTables.ReplModel->Settings());
    } else {
        const std::vector<int> columns = ShownColumns(FTables.LogView);
        std::vector<TLogColumn> logColumns;
        for (int column : columns)
            logColumns.push_back(TLogColumn(column));
        rows = ZNPlainExportRows(FTables.LogModel->Store(), ShownRows(FTables.LogView), logColumns);
    }

    // ShowProgress runs once before the panel is shown, so the panel never appears with stale
    // text. The action stays disabled until Ended enables it again.
    FThread = new TZNExportThread(std::move(rows), fileName, repl);
    FThread->SetFreeOnTerminate(true);
    FThread->SetOnTerminate(this, [this](TZNThread *AThread) { Ended(AThread); });
    FAction->setEnabled(false);
    ShowProgress();
    FPanel->show();
    FTimer->start();
    FThread->start();
}

void TZNExcelExport::Cancel()
{
    if (!FThread)
        return;
    // The export stops at its next look, which packing may put off for a
    // moment; the panel stays until it has.
    FThread->Terminate();
    // Disabling the button keeps a second click from doing anything. ShowProgress shows the
    // cancelling state at once instead of waiting for the next timer tick, and Ended enables the
    // button again.
    FCancelButton->setEnabled(false);
    ShowProgress();
}

void TZNExcelExport::Tell(const QString &AWhat, const QString &AWhy, const QString &AAdvice)
{
    auto *box = new QMessageBox(QMessageBox::Warning, Caption, AWhat, QMessageBox::Ok, FWindow);
    box->setObjectName(u"ExportMessage"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Empty parts are dropped by trimming. With no reason given, {"", advice} joins to "\nadvice"
    // and trims to "advice"; with both parts empty, there is no informative text.
    box->setInformativeText(QStringList{AWhy, AAdvice}.join(u'\n').trimmed());
    box->open();
}

void TZNExcelExport::ShowProgress()
{
    if (!FThread)
        return;
    const qint64 count = FThread->Count();
    const qint64 done = FThread->Done();
    // There are three states. A terminated thread shows a busy bar, a range of 0..0. While rows
    // are still being written, the bar shows a fraction of 1000. Anything else is the packing
    // stage.
    if (FThread->Terminated()) {
        FProgress->setRange(0, 0);
        FLabel->setText(u"Экспорт в Excel: отмена…"_s);
    } else if (FThread->Stage() == TZNExportStage::Rows && done < count) {
        FProgress->setRange(0, 1000);
        // The fraction is computed in qint64 so that done*1000 cannot overflow. For example, 37 of
        // 200 rows gives 37*1000/200 = 185.
        FProgress->setValue(int(done * 1000 / count));
        FLabel->setText(u"Экспорт в Excel: %1 из %2"_s.arg(done).arg(count));
    } else {
        // The rows are in; the workbook is being packed, for a time that is
        // not known beforehand.
        FProgress->setRange(0, 0);
        FLabel->setText(u"Экспорт в Excel: запись книги…"_s);
    }
}

void TZNExcelExport::Ended(TZNThread *AThread)
{
    auto *thread = static_cast<TZNExportThread *>(AThread);
    const TZNExportResult result = thread->Result();
    const QString fileName = thread->FileName();
    // FThread is cleared first, so IsRunning is already false when Finished is emitted and a new
    // export can start from its handler.
    FThread = nullptr;
    FTimer->stop();
    FPanel->hide();
    FCancelButton->setEnabled(true);
    FAction->setEnabled(true);
    // The status bar is found as the panel's parent; the status messages are skipped if the parent
    // is not a status bar.
    auto *statusBar = qobject_cast<QStatusBar *>(FPanel->parentWidget());
    // The outcomes are checked in order and only the first that holds applies: cancelled, written
    // despite a late cancel, the thread's own failure, not written, written without the pivot
    // table, and written. In the last case the workbook is opened, and a message appears only when
    // nothing can open it.
    if (result.Cancelled) {
        if (statusBar)
            statusBar->showMessage(u"Экспорт в Excel отменён"_s, 5000);
    } else if (result.Written && thread->Terminated()) {
        // The cancel came as the workbook took its place: too late to undo,
        // but the workbook is not opened.
        if (statusBar)
            statusBar->showMessage(u"Книга «%1» была записана до отмены"_s.arg(QDir::toNativeSeparators(fileName)), 5000);
    } else if (!thread->FailureText().isEmpty()) {
        // The thread's own failure is a program error: it goes to the error
        // report by itself.
    } else if (!result.Written) {
        // A full disk, a folder without the right to write: the user's
        // situation, told in a plain message with what to do.
        Tell(u"Книга Excel не записана."_s, result.Error, result.Advice);
    } else if (!result.PivotError.isEmpty()) {
        Tell(u"Книга «%1» записана без сводной таблицы."_s.arg(QDir::toNativeSeparators(fileName)), result.PivotError,
             result.Advice);
    } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fileName))) {
        Tell(u"Книга «%1» записана, но открыть её нечем."_s.arg(QDir::toNativeSeparators(fileName)), {},
             u"Откройте её программой для таблиц."_s);
    }
    // Cut texts are right, as a cell holds no more, but the user must know.
    if (result.Written && statusBar && !result.CutNote().isEmpty())
        statusBar->showMessage(u"Экспорт в Excel: "_s + result.CutNote());
    // Emitted for every outcome, after any attempt to open the workbook.
    emit Finished(result, fileName);
}
