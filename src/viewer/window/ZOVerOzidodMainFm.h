#pragma once


#include "ZNLogDiscovery.h"
#include "ZNReadReplStringsThread.h"
#include "ZNReadStringsFromEndThread.h"
#include "ZNRegionalSettings.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAbstractItemModel;
class QTimer;
class QComboBox;
class QLabel;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class ITrayNotifier;
class IVisualizer;
class TZNFileNameEdit;
class TZNFilterBox;
class TZNFindBar;
class TZNFinder;
class TZNTableController;
class TZNLogViewController;
class TZNTimelineCounter;
class TZNTimelineGoTo;
class TZNTimelineStrip;
class TZNReplViewController;
class TZNLogFilterProxy;
class TZNLogTableModel;
class TZNColumnValues;
class TZNLogSorter;
class TZNReplSorter;
class TZNReplFilterer;
class TZNLogFilterer;
class TZNExcelExport;
class TZNLogTableView;
class TZNMainFormSettings;
class TZNMyLogsComboBox;
class TZNOriginalRecordPane;
class TZNReplFilterProxy;
class TZNReplTableModel;
class TZNReplTableView;
class TZNStackPane;

struct TZNMainFormOptions
{
    // The readers' polling step; tests shorten it.
    int PollInterval = TZNReadStringsFromEndThread::DefaultPollInterval;
    // How the folders of the user's logs are listed; the tests put their own.
    TZNLogDiscovery::TLister LogLister;
    // The settings file; none: nothing is restored or saved.
    QString SettingsFile;
    // The notification-area icon; the platform's when absent.
    ITrayNotifier *Tray = nullptr;
    // Longest stretch of inserting records before the window returns to its
    // event loop.
    int DrainSliceMs = 20;
    // How dates, times and numbers of replication logs are read and shown.
    TZNRegionalSettings Settings = TZNRegionalSettings::System();
};

// The viewer's one window: it opens a log, keeps its readers, drains their
// queues into the record table and wires the panes together.
class TZOVerOzidodMainForm : public QMainWindow
{
    Q_OBJECT
public:
    using TOptions = TZNMainFormOptions;

    explicit TZOVerOzidodMainForm(const TOptions &AOptions = TOptions(), QWidget *AParent = nullptr);
    ~TZOVerOzidodMainForm() override;

    // Opens the log named in the file name box.
    void LoadFile();
    // The first command-line argument, a path or a zoverozidod: link, names
    // the log to open at the first showing.
    void ParseCommandLine();
    // The picture of the focused record, for the kinds that have one.
    std::unique_ptr<IVisualizer> GetVisualizer() const;
    void LogTableViewDblClick();
    void ExploreAvialableLogFiles();
    void DeleteCurrentFileActionExecute();
    void FreeParser();
    void FreeMonitor();
    void FreeReplParser();
    void UpdateRecordCountInfo();
    void SetApplicationVisibility(bool AValue);
    bool IsApplicationVisible() const { return FIsApplicationVisible; }
    // Toggles the bookmark of the first selected record.
    void ToggleBookmark();

    TZNFileNameEdit *FileNameEdit() const { return FFileNameEdit; }
    TZNMyLogsComboBox *MyLogsComboBox() const { return FMyLogsComboBox; }
    TZNMainFormSettings *Settings() const { return FSettings.get(); }
    TZNLogTableView *LogTableView() const { return FLogTableView; }
    TZNLogTableModel *LogModel() const { return FLogModel; }
    TZNLogFilterProxy *LogProxy() const { return FLogProxy; }
    TZNFilterBox *FilterBox() const { return FFilterBox; }
    TZNReplTableView *ReplLogTableView() const { return FReplLogTableView; }
    TZNReplTableModel *ReplModel() const { return FReplModel; }
    TZNReplFilterProxy *ReplProxy() const { return FReplProxy; }
    TZNFilterBox *ReplFilterBox() const { return FReplFilterBox; }
    // The model the replication view shows (sorted or not).
    QAbstractItemModel *ReplShownModel() const;
    TZNReadReplStringsThread *ReplLogParser() const { return FReplLogParser; }
    TZNExcelExport *ExcelExport() const { return FExcelExport; }
    TZNColumnValues *ColumnValues() const;
    TZNColumnValues *ReplColumnValues() const;
    TZNLogSorter *LogSorter() const;
    TZNReplSorter *ReplSorter() const;
    TZNReplFilterer *ReplFilterer() const;
    TZNLogFilterer *LogFilterer() const;
    TZNTimelineCounter *TimelineCounter() const { return FTimelineCounter; }
    TZNFindBar *FindBar() const { return FFindBar; }
    TZNFindBar *ReplFindBar() const { return FReplFindBar; }
    TZNFinder *LogFinder() const;
    TZNFinder *ReplFinder() const;
    // Whether the grid shows the replication view.
    bool IsReplViewActive() const;
    TZNStackPane *StackPane() const { return FStackPane; }
    TZNOriginalRecordPane *OriginalRecordPane() const { return FOriginalRecordPane; }
    QLabel *RecordCountPanel() const { return FRecordCountPanel; }
    QProgressBar *ProgressBar() const { return FProgressBar; }
    TZNReadStringsFromEndThread *LogParser() const { return FLogParser; }
    TZNMonitorStringsOnEndThread *LogMonitor() const { return FLogMonitor; }
    // The model the table shows: the records' own, or the filter proxy's.
    QAbstractItemModel *ShownModel() const;
    int SourceRow(const QModelIndex &AShownIndex) const;
    // Sorts the table by a column (-1: the records' own order).
    void SortBy(int AColumn, Qt::SortOrder AOrder);
    // Whether lines taken from the readers still wait to be inserted.
    bool IsDraining() const;

    static QString VersionText();
    // The reader's queue: a reader that fills it waits for the table.
    static constexpr qint64 ReaderQueueBytes = 8 << 20;

signals:
    // The table now shows another model (and so another selection model).
    void ShownModelChanged();

protected:
    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;
    void changeEvent(QEvent *AEvent) override;

private:
    void CreateMenus();
    QWidget *CreateTopPanel();
    QWidget *CreateContainerPanel();
    void CreateStatusBar();
    // The two tables' controllers, wired to the panes and the status bar.
    void ConnectViews();
    // The controller of the table shown.
    TZNTableController *ActiveView() const;
    void LogTableViewFocusedRecordChanged(int ARow);
    void ReplLogTableViewFocusedRecordChanged(int ARow);
    void HandleReplStringsReadyMessage(qint64 AWParam, qint64 ALParam);
    void ScheduleDrain();
    void HideProgressIfDrained();
    void CreateNewParserThreads();
    void DeleteFileAndRestartOnTerminate();
    void HideProgressOnScanComplete(TZNThread *ASender);
    void HandleStringsReadyMessage(qint64 AWParam, qint64 ALParam);
    void HandleNewStringsReadyMessage();
    // Puts taken lines into the tables for one time slice; schedules the
    // next slice while lines remain.
    void DrainSlice();
    void AnnounceNewRecord(int ASourceRow);
    void TrayIconClick();

    TOptions FOptions;
    TZNWakeUpTargetPtr FWakeUpTarget;
    // Not owned: each thread destroys itself when it ends; its end
    // notification clears the reference first.
    QPointer<TZNReadStringsFromEndThread> FLogParser;
    QPointer<TZNMonitorStringsOnEndThread> FLogMonitor;
    std::unique_ptr<TZNMainFormSettings> FSettings;
    TZNExcelExport *FExcelExport = nullptr;
    TZNLogViewController *FLogView = nullptr;
    TZNReplViewController *FReplView = nullptr;
    TZNTimelineStrip *FTimelineStrip = nullptr;
    TZNTimelineCounter *FTimelineCounter = nullptr;
    TZNTimelineGoTo *FTimelineGoTo = nullptr;
    QAction *FTimelineAction = nullptr;
    QSplitter *FContainer = nullptr;
    QSplitter *FStackSplitter = nullptr;
    QPointer<TZNReadReplStringsThread> FReplLogParser;
    bool HandleStringsReadyMessageInProgress = false;
    QTimer *FDrainTimer = nullptr;
    bool FHideProgressWhenDrained = false;
    bool FFirstTimeShow = true;
    bool FIsApplicationVisible = true;
    Qt::WindowState FOldWindowState = Qt::WindowNoState;

    TZNFileNameEdit *FFileNameEdit = nullptr;
    TZNMyLogsComboBox *FMyLogsComboBox = nullptr;
    TZNLogTableModel *FLogModel = nullptr;
    TZNLogFilterProxy *FLogProxy = nullptr;
    QStackedWidget *FLogLevel = nullptr;
    TZNLogTableView *FLogTableView = nullptr;
    QWidget *FPlainPage = nullptr;
    TZNReplTableModel *FReplModel = nullptr;
    TZNReplFilterProxy *FReplProxy = nullptr;
    QWidget *FReplPage = nullptr;
    TZNFilterBox *FReplFilterBox = nullptr;
    TZNReplTableView *FReplLogTableView = nullptr;
    TZNFilterBox *FFilterBox = nullptr;
    TZNFindBar *FFindBar = nullptr;
    TZNFindBar *FReplFindBar = nullptr;
    TZNStackPane *FStackPane = nullptr;
    TZNOriginalRecordPane *FOriginalRecordPane = nullptr;
    QLabel *FRecordCountPanel = nullptr;
    QProgressBar *FProgressBar = nullptr;
    ITrayNotifier *FTray = nullptr;
};
