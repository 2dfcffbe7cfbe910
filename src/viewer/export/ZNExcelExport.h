#pragma once

#include "ZNXlsxExport.h"

#include <QFileDialog>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QLabel;
class QProgressBar;
class QStatusBar;
class QTableView;
class QTimer;
class QToolButton;
class QWidget;
class TZNExportThread;
class TZNLogTableModel;
class TZNReplTableModel;
class TZNThread;

// "Экспорт в Excel": writes the table the window shows, as it shows it (rows
// in display order with its filter, visible columns in display order), to an
// .xlsx workbook, with the pivot table for the replication table, and opens
// the workbook. The rows are copied when the export starts and written on a
// thread of its own, with progress and a cancel button in the status bar:
// the window and its readers go on meanwhile.
class TZNExcelExport : public QObject
{
    Q_OBJECT
public:
    struct TTables
    {
        QTableView *LogView = nullptr;
        TZNLogTableModel *LogModel = nullptr;
        QTableView *ReplView = nullptr;
        TZNReplTableModel *ReplModel = nullptr;
        // Whether the window shows the replication table.
        std::function<bool()> ReplActive;
        // The log shown, for the workbook's suggested name.
        std::function<QString()> LogName;
    };

    TZNExcelExport(QAction *AAction, QStatusBar *AStatusBar, TTables ATables, QWidget *AWindow);
    ~TZNExcelExport() override;

    // The action: asks for the file name.
    void Execute();
    // The accepted file name: starts writing the table to it.
    void Accept(const QString &AFileName);
    void Cancel();
    bool IsRunning() const { return FThread != nullptr; }
    QFileDialog *Dialog() const { return FDialog; }

signals:
    // The export has ended, however; after the workbook was opened.
    void Finished(const TZNExportResult &AResult, const QString &AFileName);

private:
    void Ended(TZNThread *AThread);
    void ShowProgress();
    // Tells the user, without waiting, what happened, why and what to do.
    void Tell(const QString &AWhat, const QString &AWhy, const QString &AAdvice);

    QAction *FAction;
    QWidget *FWindow;
    TTables FTables;
    QPointer<QFileDialog> FDialog;
    QWidget *FPanel;
    QLabel *FLabel;
    QProgressBar *FProgress;
    QToolButton *FCancelButton;
    QTimer *FTimer;
    TZNExportThread *FThread = nullptr;
    QString FFolder; // of the last export
};
