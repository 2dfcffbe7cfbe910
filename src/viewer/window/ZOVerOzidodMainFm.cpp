/*
 * Main window of the log viewer. It builds the menus, the file-name panel, a vertical splitter
 * with the record tables, the detail panes and the status bar, then wires everything through two
 * table controllers, one for plain logs and one for replication logs. Opening a name starts
 * background readers that post wake-up events. `event()` routes these to handlers that move read
 * lines into a controller's pending queue. Time-bounded drain slices, repeated from a
 * zero-interval timer, then empty that queue into the table. Focus changes fill the
 * original-record and stack panes, and the window hides to the tray when minimised.
 */
#include "window/ZOVerOzidodMainFm.h"

#include "desktop/ZNTrayNotifier.h"
#include "details/ZNDetailPanes.h"
#include "details/ZNStackListBox.h"
#include "export/ZNExcelExport.h"
#include "jobs/ZNLogFilter.h"
#include "plain/ZNLogFilterProxy.h"
#include "plain/ZNLogTableModel.h"
#include "plain/ZNLogViewController.h"
#include "replication/ZNReplFilterProxy.h"
#include "replication/ZNReplTableModel.h"
#include "replication/ZNReplTableView.h"
#include "replication/ZNReplViewController.h"
#include "tables/ZNFilterBox.h"
#include "tables/ZNFindBar.h"
#include "tables/ZNFindController.h"
#include "tables/ZNLogTableView.h"
#include "timeline/ZNTimelineCounter.h"
#include "timeline/ZNTimelineGoTo.h"
#include "timeline/ZNTimelineStrip.h"
#include "window/ZNDeleteAndReread.h"
#include "window/ZNDesignFont.h"
#include "window/ZNFileNameEdit.h"
#include "window/ZNMainFormSettings.h"
#include "window/ZNMyLogsComboBox.h"
#include "ZNErrorReport.h"
#include "ZNMemoryReport.h"
#include "ZNURLDecode.h"
#include "ZNVisualizer.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Draws a 32×32 rounded square with a centred bold letter. It is the fallback when the theme has
// no icon, and the icon of the default tray notifier.
QIcon AppIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2b, 0x57, 0x9a));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(1, 1, 30, 30, 6, 6);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(20);
    painter.setFont(font);
    painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("Z"));
    return QIcon(pixmap);
}

// Turns the probe result for a name into the status text shown when a log is opened. It is empty
// when the file opened, and also for a missing file with an empty name, so the record count panel
// stays blank when no name is given.
QString ReasonText(const QString &AFileName)
{
    switch (TZNLogFile::Probe(AFileName)) {
    case TZNLogFile::TOpenResult::NotAFile:
        return QStringLiteral("Не удалось открыть лог: это папка");
    case TZNLogFile::TOpenResult::NotRegular:
        return QStringLiteral("Не удалось открыть лог: это не обычный файл");
    case TZNLogFile::TOpenResult::Denied:
        return QStringLiteral("Не удалось открыть лог: нет доступа");
    case TZNLogFile::TOpenResult::Failed:
        return QStringLiteral("Не удалось открыть лог");
    case TZNLogFile::TOpenResult::Missing:
        // The monitor watches for it; the records come when it does.
        if (!AFileName.isEmpty())
            return QStringLiteral("Файла нет: ожидание его появления");
        // An empty name falls through to the empty result below.
        break;
    case TZNLogFile::TOpenResult::Opened:
        break;
    }
    return {};
}

} // namespace

// Order matters here. The models and proxies must exist before the panels, because the views get
// their models there. `CreateMenus` must come before the Excel export, which finds its action by
// object name. `ConnectViews` needs every widget the panels create. The wake-up target is a shared
// object handed to each reader thread.
TZOVerOzidodMainForm::TZOVerOzidodMainForm(const TOptions &AOptions, QWidget *AParent)
    : QMainWindow(AParent), FOptions(AOptions), FWakeUpTarget(std::make_shared<TZNWakeUpTarget>(this))
{
    setObjectName(QStringLiteral("ZOVerOzidodMainForm"));
    setFont(TZNDesignFont::Font());
    setWindowTitle(QStringLiteral("ZOVerOzidod (%1)").arg(VersionText()));
    // The installed icon where there is one.
    setWindowIcon(QIcon::fromTheme(QStringLiteral("zoverozidod"), AppIcon()));
    setMinimumSize(790, 580);

    // The models and proxies are parented to the window, which deletes them with it.
    FLogModel = new TZNLogTableModel(this);
    FReplModel = new TZNReplTableModel(FOptions.Settings, this);
    FReplProxy = new TZNReplFilterProxy(FReplModel, this);
    FLogProxy = new TZNLogFilterProxy(FLogModel, this);
    CreateMenus();
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(CreateTopPanel());
    layout->addWidget(CreateContainerPanel(), 1);
    setCentralWidget(central);
    CreateStatusBar();
    // The lambdas let the export choose, at the moment it runs, between the plain and the
    // replication table and take the file name from the box. Renaming the action's object name in
    // `CreateMenus` would leave this lookup empty.
    FExcelExport = new TZNExcelExport(findChild<QAction *>(QStringLiteral("ExportToExcelAction")), statusBar(),
                                      {FLogTableView, FLogModel, FReplLogTableView, FReplModel,
                                       [this] { return IsReplViewActive(); }, [this] { return FFileNameEdit->Text(); }},
                                      this);
    // The client height of 691 matches the splitter sizes set in `CreateContainerPanel` (29 for
    // the top panel, 200 for the original-record pane, 4 for the handle). The menu and status bar
    // heights are added so that client area keeps that size.
    resize(1170, 691 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());

    // Placeholders in the colour of the grid's lines.
    QStyleOption gridOption;
    gridOption.initFrom(FLogTableView);
    // The style hint returns the colour as an int, which is reinterpreted as a QRgb with its
    // alpha.
    const QColor gridColor = QColor::fromRgba(
        static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &gridOption, FLogTableView)));
    FStackPane->SetPlaceholderColor(gridColor);
    FOriginalRecordPane->SetPlaceholderColor(gridColor);

    // A notifier supplied in the options takes precedence. Otherwise a system tray notifier owned
    // by the window is created with the same drawn icon.
    FTray = FOptions.Tray ? FOptions.Tray : new TZNSystemTrayNotifier(AppIcon(), this);
    connect(FTray, &ITrayNotifier::Clicked, this, &TZOVerOzidodMainForm::TrayIconClick);
    connect(FTray, &ITrayNotifier::RestoreRequested, this, [this] { SetApplicationVisibility(true); });
    connect(FTray, &ITrayNotifier::ExitRequested, this, &QWidget::close);

    // Each new record reaches `AnnounceNewRecord`, which shows a balloon only while the window is
    // hidden.
    FLogModel->SetOnNewRecord([this](int ARow) { AnnounceNewRecord(ARow); });
    ExploreAvialableLogFiles();
    ConnectViews();
    connect(FLogTableView, &QAbstractItemView::doubleClicked, this, &TZOVerOzidodMainForm::LogTableViewDblClick);
    // Without a settings file, `FSettings` stays null. Every later use checks it, and the logout
    // hook below is not connected at all.
    if (!FOptions.SettingsFile.isEmpty()) {
        FSettings = std::make_unique<TZNMainFormSettings>(
            FOptions.SettingsFile,
            TZNMainFormSettings::TParts{this, FContainer, FStackSplitter, FLogTableView->horizontalHeader(),
                                        FReplLogTableView->horizontalHeader(), FFileNameEdit, FLogProxy,
                                        FMyLogsComboBox->Folders(), FTimelineStrip});
        // The desktop's logout may end the program without closing the window.
        connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { FSettings->Save(); });
    }
    connect(FStackPane->StackListBox(), &TZNStackListBox::ClipboardFailed, this,
            [](const QString &AMessage) { TZNErrorReport::Report(QStringLiteral("TZNClipboardError"), AMessage); });
    // An application-wide filter lets `eventFilter` see key presses before the focused control.
    // The destructor removes it first.
    qApp->installEventFilter(this);
}

// The filter goes first, so no key reaches a window being destroyed. The settings are saved, and
// the wake-up target shared with the readers is detached before the plain-log parser and monitor
// are told to terminate.
TZOVerOzidodMainForm::~TZOVerOzidodMainForm()
{
    qApp->removeEventFilter(this);
    if (FSettings)
        FSettings->Save();
    FWakeUpTarget->Detach();
    FreeParser();
    FreeMonitor();
}

// Four dot-separated numbers from build-time macros; the window title shows them.
QString TZOVerOzidodMainForm::VersionText()
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(ZN_VERSION_MAJOR)
        .arg(ZN_VERSION_MINOR)
        .arg(ZN_VERSION_PATCH)
        .arg(ZN_VERSION_TWEAK);
}

// Export to Excel is an action placed straight on the menu bar, not in a menu. Its triggering is
// handled by `TZNExcelExport`, which looks it up by object name. The timeline action is kept in
// `FTimelineAction` so `showEvent` can match its check mark to the visibility restored from
// settings.
void TZOVerOzidodMainForm::CreateMenus()
{
    QMenuBar *bar = menuBar();
    QMenu *file = bar->addMenu(QStringLiteral("Файл"));
    QAction *deleteFile = file->addAction(QStringLiteral("Удалить текущий файл"));
    deleteFile->setObjectName(QStringLiteral("DeleteCurrentFileAction"));
    connect(deleteFile, &QAction::triggered, this, &TZOVerOzidodMainForm::DeleteCurrentFileActionExecute);
    QAction *exit = file->addAction(QStringLiteral("Выход"));
    exit->setObjectName(QStringLiteral("ExitAction"));
    connect(exit, &QAction::triggered, this, &QWidget::close);
    QAction *exportAction = bar->addAction(QStringLiteral("Экспорт в Excel"));
    exportAction->setObjectName(QStringLiteral("ExportToExcelAction"));
    exportAction->setToolTip(exportAction->text());
    exportAction->setStatusTip(exportAction->text());
    QMenu *view = bar->addMenu(QStringLiteral("Вид"));
    QAction *timeline = view->addAction(QStringLiteral("Шкала времени"));
    timeline->setObjectName(QStringLiteral("TimelineAction"));
    timeline->setCheckable(true);
    timeline->setChecked(true);
    connect(timeline, &QAction::toggled, this, [this](bool AShown) { FTimelineStrip->setVisible(AShown); });
    FTimelineAction = timeline;
    QAction *goToTime = view->addAction(QStringLiteral("Перейти ко времени…"));
    goToTime->setObjectName(QStringLiteral("GoToTimeAction"));
    goToTime->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    connect(goToTime, &QAction::triggered, this, [this] {
        // A time alone falls on the focused record's day, or the newest one's.
        const int row = FLogView->FocusedRow() >= 0 ? FLogView->FocusedRow() : 0;
        std::optional<QDate> day;
        // Guards the empty log, where the fallback row 0 does not exist.
        if (row < FLogModel->rowCount()) {
            // The date column is read as Latin-1 raw text in the form dd.MM.yyyy. Text that does
            // not parse leaves `day` empty, and `AskAndGo` gets no day.
            const QDate date = QDate::fromString(QString::fromLatin1(FLogModel->Store().RawText(row, DateColumn)),
                                                 QStringLiteral("dd.MM.yyyy"));
            if (date.isValid())
                day = date;
        }
        FTimelineGoTo->AskAndGo(this, day);
    });
}

// A single row 29 pixels high: the file-name box takes the spare width, then the label and the
// fixed-width list of known logs. Both a validated name and a chosen log end in `LoadFile`. A
// chosen log first writes its path into the box, because `LoadFile` reads the name from there.
QWidget *TZOVerOzidodMainForm::CreateTopPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("TopPanel"));
    panel->setFixedHeight(29);
    FFileNameEdit = new TZNFileNameEdit(panel);
    auto *label = new QLabel(QStringLiteral("Мои логи:"), panel);
    FMyLogsComboBox = new TZNMyLogsComboBox(panel);
    FMyLogsComboBox->setFixedWidth(264);
    auto *layout = new QHBoxLayout(panel);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(6);
    layout->addWidget(FFileNameEdit, 1);
    layout->addWidget(label);
    layout->addWidget(FMyLogsComboBox);
    connect(FFileNameEdit, &TZNFileNameEdit::Validated, this, &TZOVerOzidodMainForm::LoadFile);
    connect(FMyLogsComboBox, &TZNMyLogsComboBox::LogChosen, this, [this](const QString &APath) {
        FFileNameEdit->SetText(APath);
        LoadFile();
    });
    return panel;
}

// Builds the records area (a label, then a horizontal splitter holding the stacked table pages and
// the stack pane) above the original-record pane, in a vertical splitter. The two splitters are
// kept in fields for the settings to save and restore.
QWidget *TZOVerOzidodMainForm::CreateContainerPanel()
{
    auto *container = new QSplitter(Qt::Vertical, this);
    container->setObjectName(QStringLiteral("ContainerPanel"));
    container->setHandleWidth(4);
    container->setChildrenCollapsible(false);

    auto *records = new QWidget(container);
    records->setObjectName(QStringLiteral("RecordsPanel"));
    auto *recordsLayout = new QVBoxLayout(records);
    recordsLayout->setContentsMargins(0, 0, 0, 0);
    recordsLayout->setSpacing(0);
    auto *logLabel = new QLabel(QStringLiteral("Лог:"), records);
    logLabel->setContentsMargins(2, 2, 2, 2);
    recordsLayout->addWidget(logLabel);

    auto *split = new QSplitter(Qt::Horizontal, records);
    split->setHandleWidth(4);
    split->setChildrenCollapsible(false);
    // The grid shows one view at a time: the plain one, or the replication one.
    auto *grid = new QStackedWidget(split);
    grid->setObjectName(QStringLiteral("LogLevel"));
    auto *plain = new QWidget(grid);
    plain->setObjectName(QStringLiteral("Log"));
    auto *gridLayout = new QVBoxLayout(plain);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setSpacing(0);
    FLogTableView = new TZNLogTableView(plain);
    FLogTableView->SetRawLineColumn(OriginalRecordColumn);
    FLogTableView->setObjectName(QStringLiteral("LogTableView"));
    FLogTableView->setModel(FLogModel);
    FFilterBox = new TZNFilterBox(plain);
    FFindBar = new TZNFindBar(plain);
    // On the plain page, the timeline strip sits above the table and the find and filter bars
    // below it. The replication page has no strip.
    FTimelineStrip = new TZNTimelineStrip(plain);
    FTimelineStrip->setObjectName(QStringLiteral("TimelineStrip"));
    gridLayout->addWidget(FTimelineStrip);
    gridLayout->addWidget(FLogTableView, 1);
    gridLayout->addWidget(FFindBar);
    gridLayout->addWidget(FFilterBox);
    grid->addWidget(plain);
    FPlainPage = plain;
    FReplPage = new QWidget(grid);
    FReplPage->setObjectName(QStringLiteral("ReplLog"));
    auto *replLayout = new QVBoxLayout(FReplPage);
    replLayout->setContentsMargins(0, 0, 0, 0);
    replLayout->setSpacing(0);
    FReplLogTableView = new TZNReplTableView(FReplPage);
    FReplLogTableView->SetRawLineColumn(rpOriginalRecord);
    FReplLogTableView->setModel(FReplModel);
    FReplLogTableView->SetSource(FReplModel);
    FReplFilterBox = new TZNFilterBox(FReplPage);
    FReplFindBar = new TZNFindBar(FReplPage);
    replLayout->addWidget(FReplLogTableView, 1);
    replLayout->addWidget(FReplFindBar);
    replLayout->addWidget(FReplFilterBox);
    grid->addWidget(FReplPage);
    FLogLevel = grid;
    FStackPane = new TZNStackPane(split);
    split->addWidget(grid);
    split->addWidget(FStackPane);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    // With a window width of 1170, the grid gets 1170 − 395 − 4 = 771 pixels, the stack pane 395
    // and the handle 4. The stretch factors give later width changes to the grid only.
    split->setSizes({1170 - 395 - 4, 395});
    FStackSplitter = split;
    recordsLayout->addWidget(split, 1);

    FOriginalRecordPane = new TZNOriginalRecordPane(container);
    container->addWidget(records);
    container->addWidget(FOriginalRecordPane);
    container->setStretchFactor(0, 1);
    container->setStretchFactor(1, 0);
    // 691 − 29 − 200 − 4 = 458 pixels for the records above a 200-pixel original-record pane.
    container->setSizes({691 - 29 - 200 - 4, 200});
    FContainer = container;

    // The columns' widths, made for Tahoma, scaled to the font in use.
    const double widthScale = TZNDesignFont::WidthScale(font());
    QHeaderView *header = FLogTableView->horizontalHeader();
    // The plain header's default section size is also the fallback width for replication columns
    // below.
    const int defaultWidth = header->defaultSectionSize();
    for (int column = 0; column < ZN_LOG_COLUMN_COUNT; ++column) {
        const TLogColumnInfo &info = LogColumnInfo(static_cast<TLogColumn>(column));
        // A width of zero or less in the column table means the header's default. The result is
        // scaled, and columns not marked shown at start are hidden.
        header->resizeSection(column, TZNDesignFont::Scaled(info.Width > 0 ? info.Width : defaultWidth, widthScale));
        header->setSectionHidden(column, !info.ShownAtStart);
    }
    QHeaderView *replHeader = FReplLogTableView->horizontalHeader();
    for (int column = 0; column < ZN_REPL_PARAM_COUNT; ++column) {
        const TReplColumnInfo &info = ReplColumnInfo(column);
        replHeader->resizeSection(column,
                                  TZNDesignFont::Scaled(info.Width > 0 ? info.Width : defaultWidth, widthScale));
        replHeader->setSectionHidden(column, !info.Shown);
    }
    // Column filtering is offered through the header: every replication column except the
    // original-record one, and every plain column except the bookmark column. Separate predicates
    // decide which columns are offered.
    FReplLogTableView->FilterHeader()->SetFilterable([](int ALogical) { return ALogical != replOriginalRecordColumn; });
    FReplLogTableView->FilterHeader()->SetOffered([](int ALogical) { return ReplColumnInfo(ALogical).Offered; });
    FLogTableView->FilterHeader()->SetFilterable([](int ALogical) { return ALogical != BookmarkColumn; });
    FLogTableView->FilterHeader()->SetOffered(
        [](int ALogical) { return LogColumnInfo(static_cast<TLogColumn>(ALogical)).InColumnChooser; });
    return container;
}

// The record count text sits in a fixed 350-pixel panel, and the progress bar takes the rest. The
// range 0–1000 is in tenths of a percent, matching the `*1000` in the wake-up handlers.
void TZOVerOzidodMainForm::CreateStatusBar()
{
    FRecordCountPanel = new QLabel(this);
    FRecordCountPanel->setObjectName(QStringLiteral("RecordCountPanel"));
    FRecordCountPanel->setFixedWidth(350);
    FProgressBar = new QProgressBar(this);
    FProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    FProgressBar->setTextVisible(false);
    FProgressBar->setRange(0, 1000);
    FProgressBar->setValue(0);
    FProgressBar->setMaximumHeight(16);
    statusBar()->addWidget(FRecordCountPanel);
    statusBar()->addWidget(FProgressBar, 1);
    statusBar()->setSizeGripEnabled(true);
}

// Each controller ties together a model, its proxy, its table, its filter and find bars and the
// status bar. The form then hooks their focus, shown-model and count signals to its own slots and
// to the timeline strip. This must run after the panels are built.
void TZOVerOzidodMainForm::ConnectViews()
{
    FLogView = new TZNLogViewController(FLogModel, FLogProxy, FLogTableView, FFilterBox, FFindBar, statusBar(), this);
    FReplView = new TZNReplViewController(FReplModel, FReplProxy, FReplLogTableView, FReplFilterBox, FReplFindBar,
                                          statusBar(), this);
    connect(FLogView, &TZNTableController::FocusedRowChanged, this,
            &TZOVerOzidodMainForm::LogTableViewFocusedRecordChanged);
    connect(FReplView, &TZNTableController::FocusedRowChanged, this,
            &TZOVerOzidodMainForm::ReplLogTableViewFocusedRecordChanged);
    connect(FLogView, &TZNTableController::ShownModelChanged, this, &TZOVerOzidodMainForm::ShownModelChanged);
    FTimelineCounter = new TZNTimelineCounter(*FLogModel, *FTimelineStrip, this);
    // Going to a time focuses a source row through the plain controller.
    FTimelineGoTo = new TZNTimelineGoTo(*FLogModel, [this](int ARow) { return FLogView->FocusSourceRow(ARow); }, this);
    connect(FTimelineStrip, &TZNTimelineStrip::BucketClicked, FTimelineGoTo, &TZNTimelineGoTo::GoToSpan);
    // A range dragged across the strip narrows the table, with the other conditions.
    connect(FTimelineStrip, &TZNTimelineStrip::RangeSelected, this, [this](qint64 AFrom, qint64 ATo) {
        // The current criteria are copied and only the time range is replaced, so the filter box's
        // other conditions still apply. Setting the criteria active turns the filter on even if it
        // was off.
        TZNFilterCriteria criteria = FLogProxy->Criteria();
        criteria.SetTimeRange({AFrom, ATo, DateColumn, TimeColumn});
        criteria.SetActive(true);
        FLogView->SetCriteria(criteria);
    });
    connect(FTimelineStrip, &TZNTimelineStrip::RangeCleared, this, [this] {
        // Clearing removes only the time range and leaves the criteria's active state as it was.
        TZNFilterCriteria criteria = FLogProxy->Criteria();
        criteria.ClearTimeRange();
        FLogView->SetCriteria(criteria);
    });
    // The strip marks the times of the records on screen.
    const auto showSpan = [this] {
        std::vector<int> rows;
        // `rowAt` gives −1 where no row lies. With three rows and a taller viewport, `first` is 0
        // and `last` is −1, so the loop runs to `rowCount() − 1` and covers rows 0–2. With no rows
        // at all, `first` is −1 and the loop does not run, which gives an empty span.
        const int last = FLogTableView->rowAt(FLogTableView->viewport()->height() - 1);
        const int first = FLogTableView->rowAt(0);
        QAbstractItemModel *shown = FLogView->ShownModel();
        for (int row = qMax(0, first); first >= 0 && row <= (last >= 0 ? last : shown->rowCount() - 1); ++row)
            rows.push_back(FLogView->SourceRow(shown->index(row, 0)));
        FTimelineStrip->SetShownSpan(FTimelineCounter->SpanOf(rows));
    };
    // The shown span is recomputed whenever scrolling, a count change or a new shown model can
    // move which records are on screen.
    connect(FLogTableView->verticalScrollBar(), &QScrollBar::valueChanged, this, showSpan);
    connect(FLogView, &TZNTableController::CountChanged, this, showSpan);
    connect(FLogView, &TZNTableController::ShownModelChanged, this, showSpan);
    connect(FLogView, &TZNTableController::CountChanged, this, [this] {
        const TZNFilterCriteria &criteria = FLogProxy->Criteria();
        const auto &range = criteria.TimeRange();
        // The strip shows a selected range only while the criteria hold one and are active. A
        // range kept in inactive criteria is drawn as none.
        FTimelineStrip->SetRange(range && criteria.IsActive() ? std::optional(std::pair(range->From, range->To))
                                                             : std::nullopt);
    });
    // A count change in either controller refreshes the panel. `UpdateRecordCountInfo` shows the
    // count of the active view only.
    for (TZNTableController *view : {static_cast<TZNTableController *>(FLogView),
                                     static_cast<TZNTableController *>(FReplView)})
        connect(view, &TZNTableController::CountChanged, this, &TZOVerOzidodMainForm::UpdateRecordCountInfo);
}

// The active view follows the page shown in the stacked widget, which `LoadFile` sets from the
// file name.
TZNTableController *TZOVerOzidodMainForm::ActiveView() const
{
    if (IsReplViewActive())
        return FReplView;
    return FLogView;
}

// The model currently set on the plain table, whichever one the controller put there.
QAbstractItemModel *TZOVerOzidodMainForm::ShownModel() const
{
    return FLogTableView->model();
}

TZNLogSorter *TZOVerOzidodMainForm::LogSorter() const { return FLogView->LogSorter(); }
TZNLogFilterer *TZOVerOzidodMainForm::LogFilterer() const { return FLogView->Filterer(); }
TZNReplSorter *TZOVerOzidodMainForm::ReplSorter() const { return FReplView->ReplSorter(); }
TZNReplFilterer *TZOVerOzidodMainForm::ReplFilterer() const { return FReplView->Filterer(); }
TZNColumnValues *TZOVerOzidodMainForm::ColumnValues() const { return FLogView->ColumnValues(); }
TZNColumnValues *TZOVerOzidodMainForm::ReplColumnValues() const { return FReplView->ColumnValues(); }
TZNFinder *TZOVerOzidodMainForm::LogFinder() const { return FLogView->Finder(); }
TZNFinder *TZOVerOzidodMainForm::ReplFinder() const { return FReplView->Finder(); }
// True while either controller still holds lines not yet moved into its table. It decides both the
// rescheduling of drains and the hiding of the progress bar.
bool TZOVerOzidodMainForm::IsDraining() const { return FLogView->HasPending() || FReplView->HasPending(); }

// Only records whose full exception text is exactly `EMemoryReport` have a visualizer. Any other
// record, or no current row, gives null.
std::unique_ptr<IVisualizer> TZOVerOzidodMainForm::GetVisualizer() const
{
    const int row = SourceRow(FLogTableView->currentIndex());
    if (row < 0)
        return nullptr;
    if (FLogModel->index(row, ExceptionColumn).data(TZNLogTableModel::FullTextRole).toString() == QLatin1String("EMemoryReport"))
        return std::make_unique<TZNMemoryMapVisualizer>();
    return nullptr;
}

// The info column's full text is handed to the visualizer. A memory-report parse error goes to the
// error report instead of leaving the slot.
void TZOVerOzidodMainForm::LogTableViewDblClick()
{
    // Anywhere in the table: the focused record is the one shown.
    const std::unique_ptr<IVisualizer> visualizer = GetVisualizer();
    if (!visualizer)
        return;
    const int row = SourceRow(FLogTableView->currentIndex());
    try {
        visualizer->Show(FLogModel->index(row, InfoColumn).data(TZNLogTableModel::FullTextRole).toString());
    } catch (const TZNMemoryReportError &e) {
        TZNErrorReport::Report(QStringLiteral("TZNMemoryReportError"), QString::fromStdString(e.what()));
    }
}

int TZOVerOzidodMainForm::SourceRow(const QModelIndex &AShownIndex) const
{
    return FLogView->SourceRow(AShownIndex);
}

// A negative row means nothing is focused, so the strip's focused moment and the original-record
// pane are cleared.
void TZOVerOzidodMainForm::ReplLogTableViewFocusedRecordChanged(int ARow)
{
    if (ARow < 0) {
        FTimelineStrip->SetFocusedMoment(std::nullopt);
        FOriginalRecordPane->SetText({});
        return;
    }
    // The memo keeps line ends as LF.
    QString originalRecord = FReplModel->Text(ARow, replOriginalRecordColumn);
    originalRecord.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // An unchanged text is not set again, so the pane keeps its state while focus moves between
    // records with the same line.
    if (originalRecord != FOriginalRecordPane->Text())
        FOriginalRecordPane->SetText(originalRecord);
}

// A negative row clears the original-record and stack panes. Otherwise the details are built from
// the store with the settings in the options.
void TZOVerOzidodMainForm::LogTableViewFocusedRecordChanged(int ARow)
{
    if (ARow < 0) {
        FOriginalRecordPane->SetText({});
        FStackPane->Clear();
        return;
    }
    const TZNRecordDetails details = TZNRecordDetails::Of(FLogModel->Store(), ARow, FOptions.Settings);
    // The strip's moment is set before the early return below, so it follows every focus change
    // even when the panes keep their content.
    FTimelineStrip->SetFocusedMoment(FTimelineCounter->MomentOf(ARow));
    // The panes already show this record, or one with the same line.
    if (details.OriginalRecord == FOriginalRecordPane->Text())
        return;
    FOriginalRecordPane->SetText(details.OriginalRecord);
    FStackPane->FillStack(details.Stack);
    FStackPane->SetAdditionalInfo(details.AdditionalInfo);
    FStackPane->ExpandStackByAdditionalInfo();
}

void TZOVerOzidodMainForm::SortBy(int AColumn, Qt::SortOrder AOrder)
{
    FLogView->SortBy(AColumn, AOrder);
}

void TZOVerOzidodMainForm::LoadFile()
{
    // The page is switched before the readers start, because `CreateNewParserThreads` picks the
    // reader kind from `IsReplViewActive`.
    const QString name = FFileNameEdit->Text();
    // Replication logs are known by their names.
    if (IsReplLog(name))
        FLogLevel->setCurrentWidget(FReplPage);
    else
        FLogLevel->setCurrentWidget(FPlainPage);
    CreateNewParserThreads();
    // Goes into the box's recent names, even when the name is already being read.
    FFileNameEdit->AddRecentName(name);
}

// The two share folders come from the settings file in the options, or the default one. They fill
// the combo box's folders at once. A low-priority thread that frees itself then looks for further
// logs, and when it ends its entries are added to the box. The window is the callback's context.
void TZOVerOzidodMainForm::ExploreAvialableLogFiles()
{
    const std::array<QString, 2> shares = TZNLogDiscovery::SiteFolders(
        FOptions.SettingsFile.isEmpty() ? TZNLogDiscovery::SettingsFile() : FOptions.SettingsFile);
    FMyLogsComboBox->SetFolders(TZNLogDiscovery::FillLogFolders(shares[0], shares[1]));
    auto *explorer = new TZNLogDiscoveryThread(FMyLogsComboBox->Folders(), TZNLogDiscovery::GetComputerNetName(),
                                               FOptions.LogLister);
    explorer->SetFreeOnTerminate(true);
    explorer->SetOnTerminate(this, [this](TZNThread *AThread) {
        FMyLogsComboBox->AddEntries(static_cast<TZNLogDiscoveryThread *>(AThread)->Entries());
    });
    explorer->start(QThread::LowPriority);
}

// Only the first argument is used. It is called from the first `showEvent` after the settings are
// restored, so a name given here replaces the restored one.
void TZOVerOzidodMainForm::ParseCommandLine()
{
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return;
    // An argument that decodes to nothing keeps the restored name, unless
    // it names a file as it stands ("%00").
    const QString name = LogFileNameFromArgument(arguments.at(1));
    // Both the converted name and the plain URL decoding must be empty to keep the restored name.
    // Otherwise the box gets the converted name, even an empty one.
    if (name.isEmpty() && URLDecode(arguments.at(1)).isEmpty())
        return;
    FFileNameEdit->SetText(name);
}

// Only a reader still running blocks a restart for the same name. Scan completion clears
// `FLogParser`, and the monitor is not checked, so choosing the same name after a full read starts
// reading again.
void TZOVerOzidodMainForm::CreateNewParserThreads()
{
    const QString name = FFileNameEdit->Text();
    if (FLogParser && FLogParser->FileName() == name)
        return;
    if (FReplLogParser && FReplLogParser->FileName() == name)
        return;
    // All readers are stopped and both views cleared before anything new starts. The progress bar
    // is reset, and the count panel shows why the file could not be opened (empty when it can be).
    FreeParser();
    FreeMonitor();
    FreeReplParser();
    // Rows of two files never meet in one table.
    FLogView->Clear();
    FReplView->Clear();
    FHideProgressWhenDrained = false;
    FOriginalRecordPane->SetText({});
    FStackPane->Clear();
    FRecordCountPanel->setText(ReasonText(name));
    FProgressBar->setValue(0);

    // A replication log gets a single reader and no monitor. Its wake-ups arrive as
    // `ZN_WM_REPL_STRINGS_READY`.
    if (IsReplViewActive()) {
        auto *repl = new TZNReadReplStringsThread;
        repl->SetFileName(name);
        repl->SetFormToWakeUp(FWakeUpTarget);
        repl->SetFreeOnTerminate(true);
        repl->SetReportName(name);
        repl->SetOnTerminate(this, [this](TZNThread *ASender) { HideProgressOnScanComplete(ASender); });
        FReplLogParser = repl;
        repl->start(QThread::LowPriority);
        return;
    }

    // The parser and the monitor get the same boundary object, the same line digester of the store
    // and the same long-line setting. Only the parser has a queue limit.
    auto boundary = std::make_shared<TZNReadBoundary>();
    auto *parser = new TZNReadStringsFromEndThread;
    parser->SetFileName(name);
    parser->SetFormToWakeUp(FWakeUpTarget);
    parser->SetReadBoundary(boundary);
    parser->SetPollInterval(FOptions.PollInterval);
    parser->SetQueueLimit(ReaderQueueBytes);
    parser->SetLineDigester(FLogModel->Store().LineDigester(), TZNRecordStore::LongLine);
    parser->SetFreeOnTerminate(true);
    parser->SetReportName(name);
    parser->SetOnTerminate(this, [this](TZNThread *ASender) { HideProgressOnScanComplete(ASender); });
    FLogParser = parser;
    parser->start(QThread::LowPriority);

    auto *monitor = new TZNMonitorStringsOnEndThread;
    monitor->SetFileName(name);
    monitor->SetFormToWakeUp(FWakeUpTarget);
    monitor->SetReadBoundary(boundary);
    monitor->SetPollInterval(FOptions.PollInterval);
    monitor->SetLineDigester(FLogModel->Store().LineDigester(), TZNRecordStore::LongLine);
    monitor->SetFreeOnTerminate(true);
    // A monitor that ends by itself must not stay referenced.
    monitor->SetReportName(name);
    monitor->SetOnTerminate(this, [this](TZNThread *ASender) {
        // The pointer is cleared only if it still names this monitor, so a monitor that ends late
        // does not clear its successor.
        if (FLogMonitor == ASender)
            FLogMonitor = nullptr;
    });
    FLogMonitor = monitor;
    monitor->start(QThread::LowPriority);
}

// Does nothing for a name with no existing file. The three reader pointers are taken out of the
// form, so later code no longer touches them, and are handed to `TZNDeleteAndReread`, some
// possibly null. The restart callback runs when it has finished.
void TZOVerOzidodMainForm::DeleteCurrentFileActionExecute()
{
    const QString name = FFileNameEdit->Text();
    if (!TZNLogFile::Exists(name))
        return;
    // The table keeps the records read so far until the log is opened again.
    const std::vector<TZNThread *> readers = {std::exchange(FLogParser, nullptr), std::exchange(FLogMonitor, nullptr),
                                              std::exchange(FReplLogParser, nullptr)};
    TZNDeleteAndReread::Start(name, readers, this, [this] { DeleteFileAndRestartOnTerminate(); });
}

// After the free calls, no reader pointer matches the name, so `LoadFile` really starts reading
// again instead of being skipped by the same-name check.
void TZOVerOzidodMainForm::DeleteFileAndRestartOnTerminate()
{
    // Readers started since the command was given (another log opened
    // meanwhile) give way to the name in the box.
    FreeParser();
    FreeMonitor();
    FreeReplParser();
    LoadFile();
}

void TZOVerOzidodMainForm::FreeParser()
{
    // The pointer is nulled before `Terminate`, so a second call finds nothing to stop. The same
    // holds for the two functions below.
    if (TZNReadStringsFromEndThread *parser = std::exchange(FLogParser, nullptr))
        parser->Terminate();
}

void TZOVerOzidodMainForm::FreeMonitor()
{
    if (TZNMonitorStringsOnEndThread *monitor = std::exchange(FLogMonitor, nullptr))
        monitor->Terminate();
}

void TZOVerOzidodMainForm::FreeReplParser()
{
    if (TZNReadReplStringsThread *repl = std::exchange(FReplLogParser, nullptr))
        repl->Terminate();
}

bool TZOVerOzidodMainForm::IsReplViewActive() const { return FLogLevel->currentWidget() == FReplPage; }

QAbstractItemModel *TZOVerOzidodMainForm::ReplShownModel() const { return FReplView->ShownModel(); }

// Clears whichever reader pointer names the finished sender. If lines are still queued, hiding the
// bar is left to the last drain through the flag. Otherwise it is hidden now.
void TZOVerOzidodMainForm::HideProgressOnScanComplete(TZNThread *ASender)
{
    // The reader destroys itself right after this.
    if (FLogParser == ASender)
        FLogParser = nullptr;
    if (FReplLogParser == ASender)
        FReplLogParser = nullptr;
    if (IsDraining())
        FHideProgressWhenDrained = true;
    else
        FProgressBar->hide();
}

// Hides the bar only once the reader has finished (flag set) and nothing is left to drain. The
// flag is reset so this happens once.
void TZOVerOzidodMainForm::HideProgressIfDrained()
{
    if (!IsDraining() && FHideProgressWhenDrained) {
        FHideProgressWhenDrained = false;
        FProgressBar->hide();
    }
}

void TZOVerOzidodMainForm::ScheduleDrain()
{
    // A timer, not a posted call: posted events that keep coming (a reader's
    // wake-ups) are all handled in one pass of the event loop, and a drain
    // among them would keep timers and input waiting until the log is in.
    if (!FDrainTimer) {
        // Created on first use and reused. Zero interval and single shot means one drain per timer
        // pass of the event loop.
        FDrainTimer = new QTimer(this);
        FDrainTimer->setSingleShot(true);
        FDrainTimer->setInterval(0);
        connect(FDrainTimer, &QTimer::timeout, this, &TZOVerOzidodMainForm::DrainSlice);
    }
    // A timer already pending is left alone, so at most one drain waits at a time.
    if (!FDrainTimer->isActive())
        FDrainTimer->start();
}

void TZOVerOzidodMainForm::HandleReplStringsReadyMessage(qint64 AWParam, qint64 ALParam)
{
    // Wake-ups that arrive while a drain slice runs are dropped. The running drain already empties
    // the queues.
    if (HandleStringsReadyMessageInProgress)
        return;
    FProgressBar->show();
    // Position over total in tenths of a percent, computed in 64 bits. For example, 250 of 1000
    // gives 250. A total of zero shows a full bar.
    FProgressBar->setValue(ALParam > 0 ? int(AWParam * 1000 / ALParam) : 1000);
    // A wake-up from a reader already stopped only moves the bar.
    if (!FReplLogParser)
        return;
    // Replication lines are moved in full into the controller's queue and drained at once, not
    // through the timer.
    FReplLogParser->TakeAll(FReplView->Pending());
    DrainSlice();
}

// Three custom event types from the readers are consumed here. Everything else goes to
// QMainWindow.
bool TZOVerOzidodMainForm::event(QEvent *AEvent)
{
    if (AEvent->type() == ZN_WM_STRINGS_READY) {
        auto *wakeUp = static_cast<TZNWakeUpEvent *>(AEvent);
        HandleStringsReadyMessage(wakeUp->WParam, wakeUp->LParam);
        return true;
    }
    if (AEvent->type() == ZN_WM_NEW_STRINGS_READY) {
        HandleNewStringsReadyMessage();
        return true;
    }
    if (AEvent->type() == ZN_WM_REPL_STRINGS_READY) {
        auto *wakeUp = static_cast<TZNWakeUpEvent *>(AEvent);
        HandleReplStringsReadyMessage(wakeUp->WParam, wakeUp->LParam);
        return true;
    }
    return QMainWindow::event(AEvent);
}

void TZOVerOzidodMainForm::HandleStringsReadyMessage(qint64 AWParam, qint64 ALParam)
{
    if (HandleStringsReadyMessageInProgress)
        return;
    FProgressBar->show();
    FProgressBar->setValue(ALParam > 0 ? int(AWParam * 1000 / ALParam) : 1000);
    if (!FLogParser)
        return;
    // The first lines go in at once; later ones wait for the drain's turn.
    // Drained here, within the wake-up, a table that keeps up with its reader
    // would draw the next wake-up into the same pass of posted events, and
    // so on, keeping timers and input waiting for as long as the log reads.
    const bool first = !FLogView->HasPending() && FLogModel->rowCount() == 0;
    // The parser's lines go into the plain controller's queue. The second argument is false here
    // and true for the monitor's lines.
    FLogView->Take(*FLogParser, false);
    if (first)
        DrainSlice();
    else
        ScheduleDrain();
}

// Lines from the monitor, which reads the end of the log, are taken and drained at once. Nothing
// happens once the monitor has been stopped.
void TZOVerOzidodMainForm::HandleNewStringsReadyMessage()
{
    if (!FLogMonitor)
        return;
    FLogView->Take(*FLogMonitor, true);
    DrainSlice();
}

// The guard flag is set for the slice, so wake-up handlers return early meanwhile. Each controller
// gets its own deadline of `DrainSliceMs`, so one slice can last up to twice that. Afterwards,
// another slice is scheduled while anything is queued. Otherwise a deferred progress-bar hide is
// done.
void TZOVerOzidodMainForm::DrainSlice()
{
    HandleStringsReadyMessageInProgress = true;
    // Only the reader of the log shown now, not one that is being stopped.
    FLogView->SetReader(FLogParser);
    for (TZNTableController *view : {static_cast<TZNTableController *>(FLogView),
                                     static_cast<TZNTableController *>(FReplView)})
        view->DrainSlice(QDeadlineTimer(FOptions.DrainSliceMs));
    HandleStringsReadyMessageInProgress = false;
    if (IsDraining())
        ScheduleDrain();
    else
        HideProgressIfDrained();
}

// Balloons appear only while the window is hidden. The title is the record's exception text and
// the body its message.
void TZOVerOzidodMainForm::AnnounceNewRecord(int ASourceRow)
{
    if (FIsApplicationVisible)
        return;
    const TZNRecordStore &store = FLogModel->Store();
    FTray->ShowBalloon(store.Text(ASourceRow, ExceptionColumn), store.Text(ASourceRow, MessageColumn));
}

// Shows the count text of whichever view is active, whichever controller emitted the signal.
void TZOVerOzidodMainForm::UpdateRecordCountInfo()
{
    FRecordCountPanel->setText(ActiveView()->CountText());
}

// Only the topmost selected row (smallest shown row number) is toggled. Its shown row is mapped to
// a source row first.
void TZOVerOzidodMainForm::ToggleBookmark()
{
    const QModelIndexList rows = FLogTableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const QModelIndex first = *std::min_element(rows.begin(), rows.end(),
                                                [](const QModelIndex &A, const QModelIndex &B) { return A.row() < B.row(); });
    FLogModel->ToggleBookmark(SourceRow(first));
}

// Showing restores the window state remembered on the last hide, maximised or normal, and brings
// the window forward. `FIsApplicationVisible` tracks this separately from Qt's own visibility, and
// the tray and the balloons rely on it.
void TZOVerOzidodMainForm::SetApplicationVisibility(bool AValue)
{
    if (AValue) {
        show();
        setWindowState(FOldWindowState);
        raise();
        activateWindow();
    } else {
        FOldWindowState = isMaximized() ? Qt::WindowMaximized : Qt::WindowNoState;
        hide();
    }
    FIsApplicationVisible = AValue;
}

void TZOVerOzidodMainForm::TrayIconClick()
{
    SetApplicationVisibility(!FIsApplicationVisible);
}

bool TZOVerOzidodMainForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The window sees every key before the focused control does.
    if (AEvent->type() == QEvent::KeyPress && AWatched->isWidgetType()
        && static_cast<QWidget *>(AWatched)->window() == this) {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        // The keypad modifier is dropped, so keypad keys match the same combinations.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        // Find in the table shown: Ctrl+F opens its bar, F3 and Shift+F3
        // step through the matches, Esc closes the bar and nothing else.
        TZNTableController *view = ActiveView();
        // While a cell of the active table is being edited, find keys are left to the editor.
        if (!view->View()->IsEditing()) {
            TZNFindController *find = view->Find();
            if (key->key() == Qt::Key_F && modifiers == Qt::ControlModifier) {
                find->Bar()->Open();
                return true;
            }
            if (key->key() == Qt::Key_F3 && (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
                // F3 steps forward and Shift+F3 backward.
                find->Step(modifiers == Qt::NoModifier);
                return true;
            }
            if (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier && find->Bar()->IsOpen()) {
                find->Bar()->Close();
                return true;
            }
        }
        // An Esc not taken by an open find bar closes the window, unless either table is editing.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier
            && !FLogTableView->IsEditing() && !FReplLogTableView->IsEditing()) {
            close();
            return true;
        }
        // Ctrl+B works in either view and even while editing. It always acts on the plain table's
        // selection.
        if (key->key() == Qt::Key_B && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            ToggleBookmark();
            return true;
        }
    }
    return QMainWindow::eventFilter(AWatched, AEvent);
}

// Only the first show does the start-up work. The settings are restored first, then the timeline
// check mark is matched to the restored strip. The command line is read next, so its name wins
// over the restored one, and then the log is loaded.
void TZOVerOzidodMainForm::showEvent(QShowEvent *AEvent)
{
    QMainWindow::showEvent(AEvent);
    if (!std::exchange(FFirstTimeShow, false))
        return;
    if (FSettings)
        FSettings->Restore();
    FTimelineAction->setChecked(!FTimelineStrip->isHidden());
    ParseCommandLine();
    LoadFile();
}

// Saves the settings and stops the plain-log parser and monitor before the window closes.
void TZOVerOzidodMainForm::closeEvent(QCloseEvent *AEvent)
{
    if (FSettings)
        FSettings->Save();
    FreeParser();
    FreeMonitor();
    QMainWindow::closeEvent(AEvent);
}

void TZOVerOzidodMainForm::changeEvent(QEvent *AEvent)
{
    QMainWindow::changeEvent(AEvent);
    // Only a minimise of a window counted as visible is turned into hiding, so a hide done from
    // the tray does not run this again.
    if (AEvent->type() == QEvent::WindowStateChange && isMinimized() && FIsApplicationVisible) {
        // Minimising hides the window to the notification area.
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            FOldWindowState = isMaximized() ? Qt::WindowMaximized : Qt::WindowNoState;
            hide();
            FIsApplicationVisible = false;
        });
    }
}
