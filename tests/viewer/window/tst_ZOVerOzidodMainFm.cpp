/*
 * GUI tests of the log viewer's main window. init builds a fresh window for each test with a 20 ms
 * poll interval and a tray that records its balloons. Tests write tab-separated records to a log
 * in a temporary folder through Append, open it through the file name box and LoadFile, and wait
 * until the reader thread has finished and the model holds every row. They then drive the table,
 * the filter proxy, the detail panes, the find bar, the My logs box and the tray, often appending
 * more records while the monitor thread watches the file. cleanup destroys the window first, then
 * waits for the threads it started.
 */
#include "desktop/ZNTrayNotifier.h"
#include "details/ZNDetailPanes.h"
#include "details/ZNStackListBox.h"
#include "plain/ZNLogFilterProxy.h"
#include "plain/ZNLogFinder.h"
#include "plain/ZNLogTableModel.h"
#include "replication/ZNReplTableView.h"
#include "tables/ZNColumnValues.h"
#include "tables/ZNFilterBox.h"
#include "tables/ZNFilterPopup.h"
#include "tables/ZNFindBar.h"
#include "tables/ZNLogTableView.h"
#include "widgets/ZNReadableColor.h"
#include "window/ZNDesignFont.h"
#include "window/ZNFileNameEdit.h"
#include "window/ZNMyLogsComboBox.h"
#include "window/ZOVerOzidodMainFm.h"
#include "ZNErrorReport.h"

#include <QAbstractItemModelTester>
#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QCheckBox>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Poll interval, in milliseconds, given to every window init builds, so appended records reach the
// table within a few tens of milliseconds.
constexpr int Poll = 20;

class TFakeTray : public ITrayNotifier
{
public:
    // Title and text of each balloon, in the order the window asked for them.
    QList<std::pair<QString, QString>> Balloons;
    void ShowBalloon(const QString &ATitle, const QString &AText) override { Balloons.append({ATitle, AText}); }
};

// A record of 14 fields whose exception and message name it.
QByteArray Record(const QByteArray &AName)
{
    // The exception field holds "E" plus the name, and the message field holds "message " plus the
    // name followed by two stack frames. newestFirstAfterLoad shows the window splits these into
    // the message column and the stack column. No line end is added: callers add CR LF.
    return "01.02.2024\t10:00:00.000\tMain(1)\tDEV\tUSER\t\tE" + AName + "\tmessage " + AName
           + " <- A.B (1) <- C.D\tClient.exe\t1.0.0.1\t\tComp\tDOM\\user\tFalse";
}

// Records AFrom up to ATo - 1, each ending in CR LF. Records("r", 0, 3) writes r0, r1 and r2 in
// file order, and the table shows r2 on top.
QByteArray Records(const char *APrefix, int AFrom, int ATo)
{
    QByteArray text;
    for (int i = AFrom; i < ATo; ++i)
        text += Record(APrefix + QByteArray::number(i)) + "\r\n";
    return text;
}

// Creates the file if it is missing and otherwise writes at its end, so a log being watched grows
// the way a writer would grow it.
void Append(const QString &AName, const QByteArray &ABytes)
{
    QFile file(AName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(ABytes) != ABytes.size())
        qFatal("cannot append to %s", qPrintable(AName));
}

} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void captionAndLayout();
    void newestFirstAfterLoad();
    void appendedRecordsLandOnTop_data();
    void appendedRecordsLandOnTop();
    void unfinishedLastLineShowsAtOnceAndGrows();
    void truncatedLogWithoutACopySaysRecordsMayBeLost();
    void sortShowsItsColumnAndKeepsTheFocusInSight();
    void ctrlHomeAndEndKeepTheColumn();
    void olderFocusedRecordStaysInPlace();
    void copiesSelectedRecords();
    void hugeRecordShowsItsBeginning();
    void sameFileWhileReadingDoesNothing();
    void anotherFileReplacesTheReaders();
    void deleteAndReread_data();
    void deleteAndReread();
    void myLogsLook_data();
    void myLogsLook();
    void myLogsReadOnTheirBackground_data();
    void myLogsReadOnTheirBackground();
    void myLogsEntryUnderTheMouseReads_data();
    void myLogsEntryUnderTheMouseReads();
    void myLogsChooseAndHangingFolder();
    void filterCountsInStatusBar();
    void filterDropDownOpensWhenItsValuesAreIn();
    void filteredOutFocusGoesToTheFirstShownRow_data();
    void filteredOutFocusGoesToTheFirstShownRow();
    void filteredAndSortedTableTakesAppendedRecords();
    void ctrlBTogglesBookmark();
    void findBarStepsFiltersAndClosesAlone();
    void findLooksInTheWholeRecord();
    void findBarLeavesTheSplitterAlone_data();
    void findBarLeavesTheSplitterAlone();
    void headerCaptionsFitTheirRoom_data();
    void headerCaptionsFitTheirRoom();
    void escapeClosesFromAnyControl_data();
    void escapeClosesFromAnyControl();
    void balloonsOnlyWhileHiddenAndOnlyForAppended();
    void unreadableLogSaysWhy_data();
    void unreadableLogSaysWhy();
    void focusFillsTheDetailPanes();
    void focusOnTheSameRawLineChangesNothing();

private:
    // Recreated by init for every test and destroyed by cleanup.
    std::unique_ptr<TZOVerOzidodMainForm> FForm;
    TFakeTray *FTray = nullptr;
    QTemporaryDir FDir;
    // A new name per test, because FDir is shared by all tests and would otherwise hold a log
    // written by an earlier one.
    QString FName;

    QString Cell(int ARow, TLogColumn AColumn) const
    {
        // Reads through ShownModel, which after SortBy or a filter is the proxy rather than the
        // log model, so row numbers are the rows as shown.
        return FForm->ShownModel()->index(ARow, AColumn).data().toString();
    }
    void Open(const QString &AName)
    {
        FForm->FileNameEdit()->SetText(AName);
        FForm->LoadFile();
    }
    // A window on screen with a log of ARows records open in it.
    bool ShowAndOpen(const QByteArray &AContent, int ARows)
    {
        // A fixed size, so tests that check what is in sight do not depend on the window's first
        // size.
        FForm->resize(1000, 700);
        FForm->show();
        if (!QTest::qWaitForWindowExposed(FForm.get()))
            return false;
        Append(FName, AContent);
        Open(FName);
        WaitUntilRead(ARows);
        return FForm->LogModel()->rowCount() == ARows;
    }
    void WaitUntilRead(int ARows)
    {
        // A 20 s limit, because large logs are read on a thread. The row count alone is not
        // enough: the second wait also requires the parser to be gone and the window to have
        // stopped draining, so later checks see a finished read.
        QTRY_COMPARE_WITH_TIMEOUT(FForm->LogModel()->rowCount(), ARows, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!FForm->LogParser() && !FForm->IsDraining(), 20000);
    }
};

void TestMainForm::init()
{
    FTray = new TFakeTray;
    TZOVerOzidodMainForm::TOptions options;
    options.PollInterval = Poll;
    options.Tray = FTray;
    FForm = std::make_unique<TZOVerOzidodMainForm>(options);
    FTray->setParent(FForm.get());
    // Counts across all tests of the run, so each test's log name is new within the shared folder.
    static int counter = 0;
    FName = FDir.filePath(QStringLiteral("log%1.log").arg(++counter));
}

void TestMainForm::cleanup()
{
    // The window goes first, so its readers and monitors are no longer in use when the threads are
    // waited for.
    FForm.reset();
    TZNThread::TerminateAndWaitAll(5000);
}

void TestMainForm::captionAndLayout()
{
    QCOMPARE(FForm->windowTitle(), QStringLiteral("ZOVerOzidod (1.0.0.0)"));
    QCOMPARE(FForm->RecordCountPanel()->width(), 350);
    QCOMPARE(FForm->findChild<QComboBox *>(QStringLiteral("MyLogsComboBox"))->currentText(),
             QStringLiteral("--- Особый ---"));
    QCOMPARE(FForm->findChild<QWidget *>(QStringLiteral("TopPanel"))->height(), 29);
    // Shown at start: the columns so marked, in their order, as wide as the
    // design has them for its font.
    const QHeaderView *header = FForm->LogTableView()->horizontalHeader();
    // Design widths are scaled by the window's font. A column too narrow for its filter button,
    // sort arrow and one letter gets the header's minimum size instead.
    const double scale = TZNDesignFont::WidthScale(FForm->font());
    for (int column = 0; column < ZN_LOG_COLUMN_COUNT; ++column) {
        const TLogColumnInfo &info = LogColumnInfo(static_cast<TLogColumn>(column));
        QCOMPARE(header->isSectionHidden(column), !info.ShownAtStart);
        QCOMPARE(header->visualIndex(column), column);
        // Save where that is too narrow for its filter button, its sort
        // arrow and a letter of its caption.
        if (info.Width > 0 && info.ShownAtStart)
            QCOMPARE(header->sectionSize(column),
                     qMax(TZNDesignFont::Scaled(info.Width, scale), header->minimumSectionSize()));
    }
    // Whatever the font: a date and a time fit their columns, as with Tahoma.
    const QFontMetrics metrics(FForm->LogTableView()->font());
    // Both sides of a cell: the focus frame's horizontal margin plus one pixel, twice over.
    const int margins = 2 * (FForm->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
    QVERIFY(metrics.horizontalAdvance(u"22.01.2024"_s) + margins <= header->sectionSize(DateColumn));
    QVERIFY(metrics.horizontalAdvance(u"12:08:22.710"_s) + margins <= header->sectionSize(TimeColumn));
    QCOMPARE(FForm->LogModel()->headerData(MessageColumn, Qt::Horizontal).toString(), QStringLiteral("Сообщение"));
}

void TestMainForm::newestFirstAfterLoad()
{
    // 3000 records and then an empty line. The empty line makes no record, so exactly 3000 rows
    // are expected.
    Append(FName, Records("r", 0, 3000) + "\r\n");
    // Checks the log model's consistency at every insertion while the file is read.
    QAbstractItemModelTester tester(FForm->LogModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    Open(FName);
    WaitUntilRead(3000);
    // The newest record is on top: r2999, the last line in the file, is row 0 and r0 is row 2999.
    QCOMPARE(Cell(0, ExceptionColumn), QStringLiteral("Er2999"));
    QCOMPARE(Cell(2999, ExceptionColumn), QStringLiteral("Er0"));
    QCOMPARE(Cell(0, MessageColumn), QStringLiteral("message r2999"));
    QCOMPARE(Cell(0, StackColumn), QStringLiteral("<- A.B (1) <- C.D"));
    QCOMPARE(FForm->RecordCountPanel()->text(), QStringLiteral("Записей: 3000"));
    QCOMPARE(FForm->LogTableView()->currentIndex().row(), 0);
    QTRY_VERIFY(FForm->ProgressBar()->isHidden());
}

void TestMainForm::appendedRecordsLandOnTop_data()
{
    QTest::addColumn<int>("focusedRow");
    QTest::addColumn<int>("expectedFocus");
    QTest::newRow("focus on the newest follows the newest") << 0 << 0;
    // Three records arrive above the focused row, so an older record focused on row 4 moves to row
    // 7 (4 + 3). A focus on row 0 stays on row 0, now the newest record.
    QTest::newRow("focus on an older record stays on it") << 4 << 7;
}

void TestMainForm::appendedRecordsLandOnTop()
{
    QFETCH(int, focusedRow);
    QFETCH(int, expectedFocus);
    Append(FName, Records("old", 0, 10));
    Open(FName);
    WaitUntilRead(10);
    auto *view = FForm->LogTableView();
    view->setCurrentIndex(FForm->ShownModel()->index(focusedRow, DateColumn));
    Append(FName, Records("new", 0, 3));
    QTRY_COMPARE_WITH_TIMEOUT(FForm->LogModel()->rowCount(), 13, 10000);
    QStringList top;
    for (int row = 0; row < 4; ++row)
        top << Cell(row, ExceptionColumn);
    // New records arrive newest first, above the old ones: new2, new1, new0, then old9.
    QCOMPARE(top, (QStringList{u"Enew2"_s, u"Enew1"_s, u"Enew0"_s, u"Eold9"_s}));
    QCOMPARE(view->currentIndex().row(), expectedFocus);
    QCOMPARE(FForm->RecordCountPanel()->text(), QStringLiteral("Записей: 13"));
}

void TestMainForm::sameFileWhileReadingDoesNothing()
{
    Append(FName, Records("r", 0, 500));
    Open(FName);
    // The reader cannot end before the window has drained it: it still runs.
    TZNReadStringsFromEndThread *first = FForm->LogParser();
    QVERIFY(first);
    // Loading the same file while its reader still runs keeps that reader: the pointer is
    // unchanged.
    FForm->LoadFile();
    QCOMPARE(FForm->LogParser(), first);
    WaitUntilRead(500);
    // Chosen again once read: read again from scratch.
    FForm->LoadFile();
    QVERIFY(FForm->LogParser());
    // Once read, the same file is loaded again from scratch: the model is emptied first, then
    // refilled.
    QCOMPARE(FForm->LogModel()->rowCount(), 0);
    WaitUntilRead(500);
}

void TestMainForm::deleteAndReread_data()
{
    QTest::addColumn<QString>("event");
    QTest::newRow("written anew") << u"none"_s;
    QTest::newRow("gone before it could be deleted") << u"gone"_s;
    QTest::newRow("no such file") << u"missing"_s;
}

void TestMainForm::deleteAndReread()
{
    QFETCH(QString, event);
    QStringList errors;
    // Each report is recorded as class name, colon and message, so the gone row can check which
    // error class was raised.
    TZNErrorReport::SetHandler([&](const TZNRaisedObject &AError) { errors << AError.ClassName + u": "_s + AError.Message; });
    const auto restore = qScopeGuard([] { TZNErrorReport::SetHandler({}); });
    ShowAndOpen(Records("old", 0, 5), 5);
    QAction *action = FForm->findChild<QAction *>(u"DeleteCurrentFileAction"_s);
    QVERIFY(action && action->isEnabled());

    if (event == u"missing") {
        // The box names a file other than the one open. Deleting then does nothing: the open log
        // stays on disk, its monitor keeps running and no error is reported.
        FForm->FileNameEdit()->SetText(FName + u".none"_s);
        action->trigger();
        // Gives any queued work 50 ms to run before checking that nothing happened.
        QTest::qWait(50);
        QVERIFY(QFile::exists(FName));
        QVERIFY(FForm->LogMonitor());
        QCOMPARE(errors, QStringList());
        return;
    }
    action->trigger();
    // The readers are stopping; the old records stay until the log is opened again.
    QVERIFY(!FForm->LogParser() && !FForm->LogMonitor());
    QCOMPARE(FForm->LogModel()->rowCount(), 5);
    if (event == u"gone") {
        // Removing the file first leaves the window nothing to delete, so it reports one
        // TZNDeleteError whose Russian text names the file.
        QVERIFY(QFile::remove(FName));
        QTRY_COMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(u"TZNDeleteError: Не удалось удалить файл «"_s + FName + u"»: "_s),
                 qPrintable(errors.first()));
        // Nothing is opened again.
        QVERIFY(!FForm->LogMonitor());
        QCOMPARE(FForm->LogModel()->rowCount(), 5);
        return;
    }
    // Otherwise the file is deleted, a monitor watches its name again with the model emptied, and
    // records written afterwards are read as a fresh log.
    QTRY_VERIFY(!QFile::exists(FName));
    QTRY_VERIFY(FForm->LogMonitor());
    QCOMPARE(FForm->LogModel()->rowCount(), 0);
    Append(FName, Records("new", 0, 3));
    QTRY_COMPARE_WITH_TIMEOUT(FForm->LogModel()->rowCount(), 3, 10000);
    QCOMPARE(Cell(0, ExceptionColumn), u"Enew2"_s);
    QCOMPARE(errors, QStringList());
}

void TestMainForm::myLogsLook_data()
{
    QTest::addColumn<QString>("name");
    // An index into the four folders set by myLogsLook: 0 the share, 1 an empty one, 2 the user's
    // profile, 3 the system profile. -1 adds no entry and tests entry 0 alone.
    QTest::addColumn<int>("folder");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("colour");

    // The entry's text is the file name, " - " and a short name for its folder, such as
    // "userprofile" for folder 2.
    QTest::newRow("main log, user's folder") << u"PC1.corvane.znrte.log"_s << 2 << false
                                             << u"PC1.corvane.znrte.log - userprofile"_s << true << u"text"_s;
    QTest::newRow("rotated main log") << u"PC1.corvane.znrte.log.1"_s << 3 << false
                                      << u"PC1.corvane.znrte.log.1 - systemprofile"_s << true << u"highlight"_s;
    QTest::newRow("rotated main log, focused") << u"PC1.corvane.znrte.log.1"_s << 3 << true
                                               << u"PC1.corvane.znrte.log.1 - systemprofile"_s << true << u"text"_s;
    QTest::newRow("known tool on a share") << u"PC1_znotter.log"_s << 0 << false
                                           << u"PC1_znotter.log - corvane-logs"_s << false << u"text"_s;
    QTest::newRow("other log") << u"PC1_other.log"_s << 2 << false << u"PC1_other.log - userprofile"_s << false
                               << u"silver"_s;
    // The special entry 0 is highlighted when not focused and silver when focused, the reverse of
    // a rotated main log.
    QTest::newRow("entry 0") << QString() << -1 << false << u"--- Особый ---"_s << false << u"highlight"_s;
    QTest::newRow("entry 0, focused") << QString() << -1 << true << u"--- Особый ---"_s << false << u"silver"_s;
}

void TestMainForm::myLogsLook()
{
    QFETCH(QString, name);
    QFETCH(int, folder);
    QFETCH(bool, focused);
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QFETCH(QString, colour);

    TZNMyLogsComboBox box;
    box.SetFolders({u"/mnt/corvane-logs/"_s, QString(), TZNLogDiscovery::GetUserProfileLogPath(),
                    TZNLogDiscovery::GetSystemProfileLogPath()});
    int index = 0;
    if (folder >= 0) {
        box.AddEntries({{name, folder}});
        // Entry 0 always exists, so the added log is entry 1.
        index = 1;
    }
    const TZNMyLogsComboBox::TLook look = box.Look(index, focused);
    QCOMPARE(look.Text, text);
    QCOMPARE(look.Bold, bold);
    const QColor expected = colour == u"text"_s        ? box.palette().color(QPalette::WindowText)
                            : colour == u"highlight"_s ? box.palette().color(QPalette::Highlight)
                                                       : QColor(192, 192, 192);
    QCOMPARE(look.Color, expected);
}

void TestMainForm::myLogsReadOnTheirBackground_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("focused");
    // White lists with the desktops' highlights, and a dark list.
    QTest::newRow("white, not focused") << QColor(Qt::white) << false;
    QTest::newRow("the desktop's blue highlight") << QColor(0x30, 0x8c, 0xc6) << true;
    QTest::newRow("Windows blue highlight") << QColor(0x00, 0x78, 0xd7) << true;
    QTest::newRow("light highlight") << QColor(0xcc, 0xe8, 0xff) << true;
    QTest::newRow("dark list, not focused") << QColor(0x2a, 0x2a, 0x2a) << false;
}

void TestMainForm::myLogsReadOnTheirBackground()
{
    QFETCH(QColor, background);
    QFETCH(bool, focused);
    TZNMyLogsComboBox box;
    box.AddEntries({{u"PC1.corvane.znrte.log"_s, 2}, {u"PC1.corvane.znrte.log.1"_s, 3}, {u"PC1_znotter.log"_s, 0},
                    {u"PC1_other.log"_s, 2}, {u"PC1_other.log.1"_s, 2}});
    for (int index = 0; index < box.count(); ++index) {
        // The colour with no background given is compared with the one chosen for this background:
        // a design colour whose contrast ratio reaches 4.5 must be kept as it is.
        const QColor design = box.Look(index, focused).Color;
        const QColor shown = box.Look(index, focused, background).Color;
        const QString what = box.itemText(index) + u": "_s + shown.name() + u" on "_s + background.name();
        QVERIFY2(ZNContrastRatio(shown, background) >= 4.5, qPrintable(what));
        // A colour that reads stays as designed.
        if (ZNContrastRatio(design, background) >= 4.5)
            QVERIFY2(shown == design, qPrintable(what));
    }
}

void TestMainForm::myLogsEntryUnderTheMouseReads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("selected");
    QTest::newRow("silver log under the mouse") << u"PC1_other.log"_s << true;
    QTest::newRow("rotated log under the mouse") << u"PC1_other.log.1"_s << true;
    QTest::newRow("silver log on white") << u"PC1_other.log"_s << false;
    QTest::newRow("rotated log on white") << u"PC1_other.log.1"_s << false;
}

void TestMainForm::myLogsEntryUnderTheMouseReads()
{
    // Drawn as the drop-down draws it: every pixel of the text reads on
    // the entry's background.
    QFETCH(QString, name);
    QFETCH(bool, selected);
    TZNMyLogsComboBox box;
    // Entry 1 is this log drawn by the list's own delegate, silver for both names as myLogsLook
    // has them.
    box.AddEntries({{name, 2}});
    QPalette palette = box.view()->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
    QStyleOptionViewItem option;
    option.initFrom(box.view());
    option.palette = palette;
    option.rect = QRect(0, 0, 300, 20);
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    if (selected)
        option.state |= QStyle::State_Selected;
    option.font.setStyleStrategy(QFont::NoAntialias); // the pen's own colour, unblended
    option.widget = box.view();
    QImage image(option.rect.size(), QImage::Format_RGB32);
    const QColor background = palette.color(selected ? QPalette::Highlight : QPalette::Base);
    image.fill(background); // the list's own background under the entry
    {
        QPainter painter(&image);
        // Entry 1 is the added log, and entry 0 is the special entry.
        box.view()->itemDelegate()->paint(&painter, option, box.model()->index(1, 0));
    }
    // Every pixel that differs from the background counts as text. Requiring some text stops a
    // blank drawing from passing.
    int text = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel == background)
                continue;
            ++text;
            QVERIFY2(ZNContrastRatio(pixel, background) >= 4.5,
                     qPrintable(pixel.name() + u" on "_s + background.name()));
        }
    }
    QVERIFY(text > 0);
}

void TestMainForm::myLogsChooseAndHangingFolder()
{
    // A share that does not answer: the window is there at once, and the
    // list fills when the search is done.
    QSemaphore answer;
    TZNMainFormOptions options;
    options.PollInterval = 20;
    // The lister blocks on the semaphore, but only for the system profile folder. The window is
    // shown and exposed while it blocks, so the search must run off the window's thread.
    options.LogLister = [&, dir = FDir.path()](const QString &AFolder) {
        if (AFolder == TZNLogDiscovery::GetSystemProfileLogPath()) {
            answer.acquire();
            return QStringList{u"%1.corvane.znrte.log"_s.arg(TZNLogDiscovery::GetComputerNetName()),
                               u"unrelated.log"_s};
        }
        return QStringList();
    };
    auto form = std::make_unique<TZOVerOzidodMainForm>(options);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    TZNMyLogsComboBox *box = form->MyLogsComboBox();
    // Only the special entry exists while the lister is blocked.
    QCOMPARE(box->count(), 1);
    answer.release();
    // The lister returned two names, yet the box grows by one: unrelated.log is not added.
    QTRY_COMPARE(box->count(), 2);
    const QString path = TZNLogDiscovery::GetSystemProfileLogPath() + box->itemText(1);
    QCOMPARE(box->PathOf(1), path);

    // Choosing it puts its path in the box and opens it; entry 0 opens nothing.
    QSignalSpy chosen(box, &TZNMyLogsComboBox::LogChosen);
    // setCurrentIndex does not emit activated, so the test emits it itself, as a choice by the
    // user would.
    box->setCurrentIndex(1);
    emit box->activated(1);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(form->FileNameEdit()->Text(), path);
    box->setCurrentIndex(0);
    emit box->activated(0);
    // Entry 0 emits no LogChosen and leaves the file name box as it was.
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(form->FileNameEdit()->Text(), path);
}

void TestMainForm::anotherFileReplacesTheReaders()
{
    // 20000 records, so the first reader is still at work when the second log is opened.
    Append(FName, Records("a", 0, 20000));
    const QString other = FName + QStringLiteral(".other");
    Append(other, Records("b", 0, 50));
    Open(FName);
    // QPointer turns null when the object is deleted, which lets the test see the old reader and
    // monitor go.
    QPointer<TZNReadStringsFromEndThread> oldParser = FForm->LogParser();
    QPointer<TZNMonitorStringsOnEndThread> oldMonitor = FForm->LogMonitor();
    Open(other);
    QVERIFY(FForm->LogParser() != oldParser);
    WaitUntilRead(50);
    QTRY_VERIFY(oldParser.isNull() && oldMonitor.isNull());
    // Nothing of the old log came in, and the old reader's end left the new monitor alone.
    for (int row = 0; row < 50; ++row)
        QVERIFY(Cell(row, ExceptionColumn).startsWith(u"Eb"));
    QVERIFY(FForm->LogMonitor());
    Append(other, Records("c", 0, 1));
    QTRY_COMPARE_WITH_TIMEOUT(Cell(0, ExceptionColumn), QStringLiteral("Ec0"), 10000);
}

void TestMainForm::filterCountsInStatusBar()
{
    Append(FName, Records("r", 0, 30));
    Open(FName);
    WaitUntilRead(30);
    TZNFilterCriteria criteria;
    TZNColumnFilter filter;
    filter.Column = ExceptionColumn;
    filter.Kind = TZNColumnFilter::TKind::Values;
    filter.Values = QStringList{u"Er1"_s, u"Er2"_s, u"Er3"_s};
    criteria.SetColumnFilter(filter);
    FForm->LogProxy()->SetCriteria(criteria);
    // Three of the 30 exception values pass: the panel shows the total, then the count after the
    // filter.
    QCOMPARE(FForm->RecordCountPanel()->text(), QStringLiteral("Записей: 30, с учетом фильтра: 3"));
    QVERIFY(FForm->FilterBox()->isVisibleTo(FForm.get()));
    // Switching the filter off shows only the total, and switching it on restores the count.
    // ClearRequested removes the filter altogether.
    emit FForm->FilterBox()->ActiveToggled(false);
    QCOMPARE(FForm->RecordCountPanel()->text(), QStringLiteral("Записей: 30"));
    emit FForm->FilterBox()->ActiveToggled(true);
    QCOMPARE(FForm->RecordCountPanel()->text(), QStringLiteral("Записей: 30, с учетом фильтра: 3"));
    emit FForm->FilterBox()->ClearRequested();
    QCOMPARE(FForm->RecordCountPanel()->text(), QStringLiteral("Записей: 30"));
}

// The panes never show a record the table does not: a focused record that
// the filter hides gives its place to the first one shown.
void TestMainForm::filteredOutFocusGoesToTheFirstShownRow_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<QStringList>("passing");
    QTest::addColumn<QString>("shownInPanes");
    QTest::newRow("focused record passes") << u"r2"_s << QStringList{u"Er1"_s, u"Er2"_s, u"Er3"_s} << u"r2"_s;
    // Records are newest first, so among the passing r1, r2 and r3 the first shown row is r3.
    QTest::newRow("focused record hidden") << u"r10"_s << QStringList{u"Er1"_s, u"Er2"_s, u"Er3"_s} << u"r3"_s;
    QTest::newRow("nothing passes") << u"r10"_s << QStringList{u"Enone"_s} << QString();
}

void TestMainForm::filteredOutFocusGoesToTheFirstShownRow()
{
    QFETCH(QString, focused);
    QFETCH(QStringList, passing);
    QFETCH(QString, shownInPanes);
    Append(FName, Records("r", 0, 30));
    Open(FName);
    WaitUntilRead(30);
    // Newest on top: record rN is on row 29 - N.
    FForm->LogTableView()->setCurrentIndex(FForm->ShownModel()->index(29 - focused.mid(1).toInt(), MessageColumn));
    QVERIFY(FForm->OriginalRecordPane()->Text().contains(u"message "_s + focused + u" "_s));
    TZNFilterCriteria criteria;
    criteria.SetColumnFilter({ExceptionColumn, TZNColumnFilter::TKind::Values, passing, {}});
    FForm->LogProxy()->SetCriteria(criteria);
    // When nothing passes, the pane is emptied rather than left on a record the table hides.
    if (shownInPanes.isEmpty()) {
        QCOMPARE(FForm->OriginalRecordPane()->Text(), QString());
        return;
    }
    QVERIFY2(FForm->OriginalRecordPane()->Text().contains(u"message "_s + shownInPanes + u" "_s),
             qPrintable(FForm->OriginalRecordPane()->Text()));
    QCOMPARE(FForm->LogTableView()->currentIndex().siblingAtColumn(MessageColumn).data().toString(),
             u"message "_s + shownInPanes);
}

// The values are collected off the window's thread; a second click before
// they are in replaces the first, and only its drop-down opens.
void TestMainForm::filterDropDownOpensWhenItsValuesAreIn()
{
    QVERIFY(ShowAndOpen(Records("r", 0, 30), 30));
    const QRect section(FForm->mapToGlobal(QPoint(10, 10)), QSize(100, 20));
    // Two clicks before any values are in: the message column, then the exception column.
    emit FForm->LogTableView()->FilterHeader()->FilterButtonClicked(MessageColumn, section);
    emit FForm->LogTableView()->FilterHeader()->FilterButtonClicked(ExceptionColumn, section);
    QTRY_VERIFY(FForm->findChild<TZNFilterPopup *>() && !FForm->ColumnValues()->IsCollecting());
    // Gives a popup left over from the first click time to appear before the popups are counted.
    QTest::qWait(50);
    const QList<TZNFilterPopup *> popups = FForm->findChildren<TZNFilterPopup *>();
    QCOMPARE(popups.size(), 1);
    QCOMPARE(popups[0]->Column(), int(ExceptionColumn));
    QAbstractItemModel *values = popups[0]->ValueModel();
    // Three rows stand before the 30 distinct exception values.
    QCOMPARE(values->rowCount(), 3 + 30);
    QCOMPARE(values->index(3, 0).data().toString(), u"Er0"_s);
    // Values are sorted as text, so Er9 comes last: Er1 is followed by Er10 to Er19, and Er3 by
    // Er30 onward.
    QCOMPARE(values->index(3 + 29, 0).data().toString(), u"Er9"_s);
    popups[0]->close();
}

void TestMainForm::filteredAndSortedTableTakesAppendedRecords()
{
    Append(FName, Records("r", 0, 12));
    Open(FName);
    WaitUntilRead(12);
    QAbstractItemModelTester tester(FForm->LogProxy(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    auto *view = FForm->LogTableView();
    // 12 records newest first: row 3 holds r8, since 11 - 3 = 8.
    view->setCurrentIndex(FForm->ShownModel()->index(3, DateColumn)); // Er8
    FForm->SortBy(ExceptionColumn, Qt::AscendingOrder);
    QCOMPARE(FForm->ShownModel(), static_cast<QAbstractItemModel *>(FForm->LogProxy()));
    QStringList sorted;
    for (int row = 0; row < 12; ++row)
        sorted << Cell(row, ExceptionColumn);
    QCOMPARE(sorted.first(), u"Er0"_s);
    QCOMPARE(sorted.at(1), u"Er1"_s);
    QCOMPARE(sorted.at(2), u"Er10"_s); // textual, not numeric
    QCOMPARE(Cell(view->currentIndex().row(), ExceptionColumn), u"Er8"_s); // the focus stays on its record

    TZNFilterCriteria criteria;
    TZNColumnFilter filter;
    filter.Column = MessageColumn;
    filter.Kind = TZNColumnFilter::TKind::Contains;
    filter.Text = u"NEW"_s;
    criteria.SetColumnFilter(filter);
    FForm->LogProxy()->SetCriteria(criteria);
    // Contains matches "NEW" against "message new0", so the match ignores case. No existing record
    // contains it, so nothing is shown.
    QCOMPARE(FForm->ShownModel()->rowCount(), 0);
    // Two matching records and one that does not: 15 in the model, 2 shown, with the sort still
    // ascending.
    Append(FName, Records("new", 0, 2) + Records("r", 12, 13));
    QTRY_COMPARE_WITH_TIMEOUT(FForm->LogModel()->rowCount(), 15, 10000);
    QTRY_COMPARE(FForm->ShownModel()->rowCount(), 2);
    QCOMPARE(Cell(0, ExceptionColumn), u"Enew0"_s);
    QCOMPARE(FForm->RecordCountPanel()->text(), QStringLiteral("Записей: 15, с учетом фильтра: 2"));

    // Back to the records' own order, unfiltered: newest first again.
    FForm->LogProxy()->SetCriteria({});
    // -1 leaves the sort. The shown model is the log model again, newest on top.
    FForm->SortBy(-1, Qt::AscendingOrder);
    QCOMPARE(FForm->ShownModel(), static_cast<QAbstractItemModel *>(FForm->LogModel()));
    QCOMPARE(Cell(0, ExceptionColumn), u"Er12"_s);
}

void TestMainForm::ctrlBTogglesBookmark()
{
    Append(FName, Records("r", 0, 5));
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    Open(FName);
    WaitUntilRead(5);
    auto *view = FForm->LogTableView();
    // With no selection, Ctrl+B bookmarks nothing.
    view->clearSelection();
    QTest::keyClick(view, Qt::Key_B, Qt::ControlModifier);
    for (int row = 0; row < 5; ++row)
        QVERIFY(!FForm->LogModel()->Bookmark(row));
    view->selectRow(2);
    QTest::keyClick(view, Qt::Key_B, Qt::ControlModifier);
    QVERIFY(FForm->LogModel()->Bookmark(2));
    QVERIFY(FForm->ShownModel()->index(2, MessageColumn).data(Qt::FontRole).value<QFont>().bold());
    QVERIFY(!FForm->ShownModel()->index(1, MessageColumn).data(Qt::FontRole).value<QFont>().bold());
    // Ctrl+B typed in the file name box still reaches the bookmark, and toggles row 2's bookmark
    // off.
    QTest::keyClick(FForm->FileNameEdit()->ComboBox()->lineEdit(), Qt::Key_B, Qt::ControlModifier);
    QVERIFY(!FForm->LogModel()->Bookmark(2));
}

// Ctrl+F opens the bar; Enter steps to a match; "show only matches" puts
// the search into the filter box, and clearing the filter unchecks it; Esc
// closes the bar and leaves the window open.
void TestMainForm::findBarStepsFiltersAndClosesAlone()
{
    QVERIFY(ShowAndOpen(Records("r", 0, 30), 30));
    FForm->LogTableView()->setFocus();
    QTest::keyClick(FForm->LogTableView(), Qt::Key_F, Qt::ControlModifier);
    TZNFindBar *bar = FForm->FindBar();
    QVERIFY(bar->IsOpen());
    auto *text = bar->findChild<QLineEdit *>(u"FindText"_s);
    QTRY_VERIFY(text->hasFocus());
    QTest::keyClicks(text, u"r1"_s);
    QTest::keyClick(text, Qt::Key_Return);
    // Records r1 and r10 .. r19; the newest of them is r19, on row 10.
    QTRY_COMPARE(FForm->LogFinder()->Count(), 11);
    QTRY_COMPARE(FForm->LogTableView()->currentIndex().row(), 10);
    QTRY_COMPARE(bar->findChild<QLabel *>(u"FindCount"_s)->text(), u"Найдено: 11"_s);

    // Only matches turns the search into a filter whose text holds '%r1%', and clearing that
    // filter unchecks the option.
    bar->findChild<QCheckBox *>(u"FindOnlyMatches"_s)->click();
    QTRY_COMPARE(FForm->ShownModel()->rowCount(), 11);
    QVERIFY(FForm->FilterBox()->Text().contains(u"'%r1%'"_s));
    emit FForm->FilterBox()->ClearRequested();
    QTRY_COMPARE(FForm->ShownModel()->rowCount(), 30);
    QVERIFY(!bar->OnlyMatches());

    // Escape in the find text closes only the bar, unlike escapeClosesFromAnyControl where Escape
    // closes the window.
    QTest::keyClick(text, Qt::Key_Escape);
    QVERIFY(!bar->IsOpen());
    QVERIFY(FForm->isVisible());
    QVERIFY(!FForm->LogFinder()->IsActive());
}

// By default find looks in the whole record, fields not shown too;
// "только видимые столбцы" keeps it to the columns shown.
void TestMainForm::findLooksInTheWholeRecord()
{
    // The OrderID appears only after "ADDITIONAL INFO:" within the message field. The additional
    // info column is hidden, so only a search of the whole record can find it.
    const QByteArray order = "01.02.2024\t10:00:00.000\tMain(1)\tDEV\tUSER\t\tEOrder\tSaved <- A.B (1)"
                             " <- ADDITIONAL INFO: A.B(OrderID=62201)\tClient.exe\t1.0.0.1\t\tComp\tDOM\\user\tFalse\r\n";
    // 5 + 1 + 3 = 9 records, with the order record having three records newer than it.
    QVERIFY(ShowAndOpen(Records("r", 0, 5) + order + Records("s", 0, 3), 9));
    QVERIFY(FForm->LogTableView()->horizontalHeader()->isSectionHidden(AdditionalInfoColumn));
    FForm->LogTableView()->setFocus();
    QTest::keyClick(FForm->LogTableView(), Qt::Key_F, Qt::ControlModifier);
    TZNFindBar *bar = FForm->FindBar();
    auto *text = bar->findChild<QLineEdit *>(u"FindText"_s);
    auto *count = bar->findChild<QLabel *>(u"FindCount"_s);
    QTest::keyClicks(text, u"OrderID=62201"_s);
    QTest::keyClick(text, Qt::Key_Return);
    QTRY_COMPARE(count->text(), u"Найдено: 1"_s);
    // Newest first: three records stand above it.
    QTRY_COMPARE(FForm->LogTableView()->currentIndex().row(), 3);

    auto *shownOnly = bar->findChild<QCheckBox *>(u"FindShownColumnsOnly"_s);
    QCOMPARE(shownOnly->text(), u"только видимые столбцы"_s);
    QVERIFY(!shownOnly->isChecked());
    shownOnly->click();
    // With only shown columns searched, the hidden additional info column is left out and nothing
    // is found.
    QTRY_COMPARE(count->text(), u"Не найдено"_s);
    shownOnly->click();
    QTRY_COMPARE(count->text(), u"Найдено: 1"_s);
}

// Opening the find bar leaves the table and the stack pane their widths:
// what does not fit of the bar's options goes into its "»" menu.
void TestMainForm::findBarLeavesTheSplitterAlone_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("stackWidth");
    QTest::newRow("the window's first size") << 1170 << 0;
    QTest::newRow("the narrowest window") << 790 << 0;
    QTest::newRow("the stack pane dragged wide") << 1170 << 780;
}

void TestMainForm::findBarLeavesTheSplitterAlone()
{
    QFETCH(int, windowWidth);
    QFETCH(int, stackWidth);
    FForm->resize(windowWidth, FForm->height());
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    TZNFindBar *bar = FForm->FindBar();
    QSplitter *splitter = nullptr;
    // The horizontal splitter holding the bar: the table on one side, the stack pane on the other.
    for (QSplitter *candidate : FForm->findChildren<QSplitter *>()) {
        if (candidate->orientation() == Qt::Horizontal && candidate->isAncestorOf(bar))
            splitter = candidate;
    }
    QVERIFY(splitter);
    if (stackWidth > 0) {
        const QList<int> sizes = splitter->sizes();
        // The stack pane gets stackWidth and the table the rest, so the splitter's total stays the
        // same.
        splitter->setSizes({sizes[0] + sizes[1] - stackWidth, stackWidth});
    }
    // Lets the layout settle before the sizes are taken, so the comparison sees only the bar's
    // effect.
    QTest::qWait(50);
    const QList<int> before = splitter->sizes();
    FForm->LogTableView()->setFocus();
    QTest::keyClick(FForm->LogTableView(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar->IsOpen());
    QTest::qWait(50);
    QCOMPARE(splitter->sizes(), before);

    // Each control lies whole within the bar, and each option is on it or in the menu.
    for (QWidget *child : bar->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible())
            QVERIFY2(bar->rect().contains(child->geometry()), qPrintable(child->objectName()));
    }
    auto *more = bar->findChild<QToolButton *>(u"FindMore"_s);
    // Emitting aboutToShow fills the menu with the options that did not fit, before its actions
    // are counted.
    emit more->menu()->aboutToShow();
    int inMenu = 0;
    for (const char *name : {"FindMatchCase", "FindRegex", "FindShownColumnsOnly", "FindOnlyMatches"}) {
        auto *option = bar->findChild<QAbstractButton *>(QLatin1String(name));
        QVERIFY(option);
        // Each option hidden on the bar is counted as one in the menu. The "»" button must be
        // visible exactly when the count is above zero.
        inMenu += !option->isVisible();
    }
    QCOMPARE(more->isVisible(), inMenu > 0);
    QCOMPARE(more->menu()->actions().size(), inMenu);
    // At the window's first size with the stack pane as designed, all four options fit on the bar.
    if (windowWidth == 1170 && stackWidth == 0)
        QCOMPARE(inMenu, 0);
}

// In both tables at the widths they start with: every caption within its
// room beside its filter button (and the sort arrow), whole or cut with "…";
// the header high enough for the captions and the buttons.
void TestMainForm::headerCaptionsFitTheirRoom_data()
{
    QTest::addColumn<bool>("replication");
    QTest::addColumn<bool>("sorted");
    QTest::newRow("plain table") << false << false;
    QTest::newRow("plain table, sorted by the column") << false << true;
    QTest::newRow("replication table") << true << false;
    QTest::newRow("replication table, sorted by the column") << true << true;
}

void TestMainForm::headerCaptionsFitTheirRoom()
{
    QFETCH(bool, replication);
    QFETCH(bool, sorted);
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    if (replication) {
        const QString name = FDir.filePath(u"header_Передача_данных_на_ЦО.log"_s);
        // An empty log under this name makes the window show the replication table, whose header
        // is then awaited.
        Append(name, {});
        Open(name);
    }
    TZNLogTableView *view = replication ? static_cast<TZNLogTableView *>(FForm->ReplLogTableView())
                                        : FForm->LogTableView();
    TZNFilterHeader *header = view->FilterHeader();
    QTRY_VERIFY(header->isVisible());
    const QFontMetrics metrics = header->fontMetrics();
    QVERIFY(header->height() >= metrics.height() + 2);
    QVERIFY(header->height() >= TZNFilterHeader::ButtonWidth + 2);
    int shownColumns = 0;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        ++shownColumns;
        // The arrow is placed in the column under test, or nowhere when unsorted, so its room is
        // taken from that column only.
        header->setSortIndicatorShown(sorted);
        header->setSortIndicator(sorted ? column : -1, Qt::AscendingOrder);
        const QString caption = view->model()->headerData(column, Qt::Horizontal).toString();
        const TZNFilterHeader::TSectionParts parts = header->SectionParts(column);
        const QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
        QVERIFY2(parts.Button.width() >= TZNFilterHeader::ButtonWidth && parts.Button.height() >= 16
                     && section.contains(parts.Button),
                 qPrintable(caption));
        QCOMPARE(!parts.Arrow.isEmpty(), sorted);
        QVERIFY2(section.contains(parts.Caption) && !parts.Caption.intersects(parts.Button)
                     && !parts.Caption.intersects(parts.Arrow),
                 qPrintable(caption));
        const QString shown = header->ShownCaption(column);
        // The caption as drawn has more than one character and fits its room, either whole or as a
        // prefix of the caption followed by "…".
        QVERIFY2(shown.size() > 1 && metrics.horizontalAdvance(shown) <= parts.Caption.width(), qPrintable(caption));
        QVERIFY2(shown == caption || (shown.endsWith(u'…') && caption.startsWith(shown.chopped(1))),
                 qPrintable(shown));
    }
    QVERIFY(shownColumns > 10);
}

void TestMainForm::escapeClosesFromAnyControl_data()
{
    QTest::addColumn<QString>("control");
    QTest::newRow("record grid") << QStringLiteral("LogTableView");
    QTest::newRow("file name box") << QStringLiteral("FileNameEdit");
    QTest::newRow("original record memo") << QStringLiteral("OriginalRecordMemo");
}

void TestMainForm::escapeClosesFromAnyControl()
{
    QFETCH(QString, control);
    FForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(FForm.get()));
    QWidget *widget = FForm->findChild<QWidget *>(control);
    QVERIFY(widget);
    // Keys go to the combo box's line edit, where typing happens.
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        widget = combo->lineEdit();
    QTest::keyClick(widget, Qt::Key_Escape);
    QVERIFY(!FForm->isVisible());
}

void TestMainForm::balloonsOnlyWhileHiddenAndOnlyForAppended()
{
    Append(FName, Records("old", 0, 5));
    FForm->show();
    // The window is hidden as a tray application would be, after being shown once.
    FForm->SetApplicationVisibility(false);
    Open(FName);
    WaitUntilRead(5);
    QVERIFY(FTray->Balloons.isEmpty()); // the first reading announces nothing
    Append(FName, Records("new", 0, 3));
    QTRY_COMPARE_WITH_TIMEOUT(FTray->Balloons.size(), 3, 10000);
    // The last balloon is for new0, the first of the three in the file.
    QCOMPARE(FTray->Balloons.last(), std::make_pair(u"Enew0"_s, u"message new0"_s));
    FForm->SetApplicationVisibility(true);
    QVERIFY(FForm->isVisible());
    Append(FName, Records("shown", 0, 2));
    QTRY_COMPARE_WITH_TIMEOUT(FForm->LogModel()->rowCount(), 10, 10000);
    // Records appended while the window is visible raise no balloon: the count stays at three.
    QCOMPARE(FTray->Balloons.size(), 3);
}

void TestMainForm::unreadableLogSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("folder") << u"folder"_s << u"Не удалось открыть лог: это папка"_s;
    QTest::newRow("FIFO") << u"fifo"_s << u"Не удалось открыть лог: это не обычный файл"_s;
    QTest::newRow("missing: watched") << u"missing"_s << u"Файла нет: ожидание его появления"_s;
    // A first start with no log anywhere: nothing to read, nothing to say.
    QTest::newRow("no name: nothing said") << u"none"_s << QString();
}

void TestMainForm::unreadableLogSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    // FName does not exist yet, so it serves the missing row as it stands.
    QString name = FName;
    if (kind == u"none") {
        name.clear();
    } else if (kind == u"folder") {
        name = FDir.path();
    } else if (kind == u"fifo") {
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
#else
        QSKIP("no FIFOs here");
#endif
    }
    // The status bar explains it: the reader's failure is no error to report.
    QStringList reported;
    // Collects every thread failure that is handed over. The list must stay empty, because the
    // status bar explains an unreadable log.
    TZNThreadRegistry::SetHandOverHandler(
        [&](const TZNThreadRegistry::THandOver &AHandOver) {
            reported << AHandOver.Thread.Description + u' ' + TZNRaisedObject::FromException(AHandOver.Exception).Message + u' ' + AHandOver.Thread.Name;
        });
    const auto restore = qScopeGuard([] { TZNThreadRegistry::SetHandOverHandler({}); });
    Open(name);
    // The text is there as soon as Open returns, and it is checked again once the readers have
    // ended.
    QCOMPARE(FForm->RecordCountPanel()->text(), text);
    QTRY_VERIFY(!FForm->LogParser());
    // A missing file keeps its monitor, which waits for the file to appear. Appending then shows
    // its two records.
    if (kind != u"missing")
        QTRY_VERIFY(!FForm->LogMonitor());
    QCOMPARE(FForm->RecordCountPanel()->text(), text);
    QCOMPARE(FForm->LogModel()->rowCount(), 0);
    QVERIFY2(reported.isEmpty(), qPrintable(reported.join(u',')));
    if (kind == u"missing") {
        Append(name, Records("r", 0, 2));
        QTRY_COMPARE_WITH_TIMEOUT(FForm->RecordCountPanel()->text(), u"Записей: 2"_s, 10000);
    }
}

QTEST_MAIN(TestMainForm)
// The detail panes follow the focused record: its raw line, its stack with
// the frames that the additional information annotates, and that information.
void TestMainForm::unfinishedLastLineShowsAtOnceAndGrows()
{
    // A log whose writer stopped inside its last line: the line shows at
    // once, and the record and the panes follow it as it grows, until its
    // CR LF makes it final.
    const QByteArray last = Record("last");
    // Three records, then the first 40 bytes of a fourth with no line end: four rows, the
    // unfinished one on top.
    Append(FName, Records("r", 0, 3) + last.left(40));
    Open(FName);
    WaitUntilRead(4);
    QCOMPARE(FForm->LogModel()->Store().ProvisionalRow(), 0);
    QCOMPARE(FForm->LogTableView()->currentIndex().row(), 0);
    QCOMPARE(FForm->OriginalRecordPane()->Text(), QString::fromLatin1(last.left(40)));
    Append(FName, last.mid(40));
    QTRY_COMPARE_WITH_TIMEOUT(FForm->OriginalRecordPane()->Text(), QString::fromLatin1(last), 10000);
    QCOMPARE(Cell(0, ExceptionColumn), u"Elast"_s);
    // CR LF finishes the last record, and one more record follows it: 5 rows, with En0 above
    // Elast.
    Append(FName, "\r\n" + Records("n", 0, 1));
    QTRY_COMPARE_WITH_TIMEOUT(FForm->LogModel()->rowCount(), 5, 10000);
    QCOMPARE(Cell(0, ExceptionColumn), u"En0"_s);
    QCOMPARE(Cell(1, ExceptionColumn), u"Elast"_s);
    QCOMPARE(FForm->LogModel()->Store().ProvisionalRow(), -1);
    QCOMPARE(FForm->RecordCountPanel()->text(), QStringLiteral("Записей: 5"));
}

void TestMainForm::truncatedLogWithoutACopySaysRecordsMayBeLost()
{
    // Copied away and truncated, the copy put where a rotation's copy is
    // not looked for: the status bar says what may be missing.
    Append(FName, Records("r", 0, 3));
    Open(FName);
    WaitUntilRead(3);
    // Cut to nothing, then one new record. No copy stands beside the log, so the status bar warns
    // that records may be lost.
    QVERIFY(QFile::resize(FName, 0));
    Append(FName, Records("n", 0, 1));
    QTRY_COMPARE_WITH_TIMEOUT(FForm->statusBar()->currentMessage(),
                              QStringLiteral("Лог обрезан, а копии с его последними записями рядом с ним нет: "
                                             "записи, добавленные перед ротацией, могли потеряться"),
                              10000);
    // The notice comes before the log's new content is read.
    QTRY_COMPARE_WITH_TIMEOUT(Cell(0, ExceptionColumn), u"En0"_s, 10000);
}

void TestMainForm::sortShowsItsColumnAndKeepsTheFocusInSight()
{
    QVERIFY(ShowAndOpen(Records("r", 0, 300), 300));
    TZNLogTableView *view = FForm->LogTableView();
    QHeaderView *header = view->horizontalHeader();
    QVERIFY(!header->isSortIndicatorShown());
    // True while the focused cell's rectangle overlaps the visible area of the table.
    auto inSight = [view] { return view->viewport()->rect().intersects(view->visualRect(view->currentIndex())); };
    QCOMPARE(view->currentIndex().row(), 0);
    // "Er299" stands at about row 223 in ascending order, 76 in descending.
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        // The first click sorts ascending and the second descending, and the focus stays on Er299
        // each time.
        emit header->sectionClicked(ExceptionColumn);
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorSection(), int(ExceptionColumn));
        QCOMPARE(header->sortIndicatorOrder(), order);
        QCOMPARE(Cell(view->currentIndex().row(), ExceptionColumn), u"Er299"_s);
        QVERIFY2(inSight(), qPrintable(QStringLiteral("row %1").arg(view->currentIndex().row())));
    }
    // The records' own order again: no column shows an arrow.
    FForm->SortBy(-1, Qt::AscendingOrder);
    QVERIFY(!header->isSortIndicatorShown());
    QCOMPARE(view->currentIndex().row(), 0);
    QVERIFY(inSight());
}

void TestMainForm::ctrlHomeAndEndKeepTheColumn()
{
    QVERIFY(ShowAndOpen(Records("r", 0, 50), 50));
    TZNLogTableView *view = FForm->LogTableView();
    view->setCurrentIndex(FForm->ShownModel()->index(10, ExceptionColumn));
    QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
    // Ctrl+End goes to the last row, 49 of 50, and Ctrl+Home to row 0, both keeping the exception
    // column.
    QCOMPARE(view->currentIndex().row(), 49);
    QCOMPARE(view->currentIndex().column(), int(ExceptionColumn));
    QTest::keyClick(view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(view->currentIndex().row(), 0);
    QCOMPARE(view->currentIndex().column(), int(ExceptionColumn));
}

void TestMainForm::olderFocusedRecordStaysInPlace()
{
    // Records arriving on top must not push an older focused record (whose
    // details the panes show) out of sight: it keeps its place on screen.
    QVERIFY(ShowAndOpen(Records("old", 0, 200), 200));
    TZNLogTableView *view = FForm->LogTableView();
    const QModelIndex focused = FForm->ShownModel()->index(60, DateColumn);
    view->scrollTo(focused, QAbstractItemView::PositionAtCenter);
    view->setCurrentIndex(focused);
    const int top = view->visualRect(view->currentIndex()).top();
    Append(FName, Records("new", 0, 7));
    QTRY_COMPARE_WITH_TIMEOUT(FForm->LogModel()->rowCount(), 207, 10000);
    // Seven records arrived above, so the focus moves from row 60 to 67. The record is old139 (199
    // - 60), and its top pixel stays where it was, so the view scrolled with it.
    QCOMPARE(view->currentIndex().row(), 67);
    QCOMPARE(Cell(67, ExceptionColumn), u"Eold139"_s);
    QCOMPARE(view->visualRect(view->currentIndex()).top(), top);
}

void TestMainForm::copiesSelectedRecords()
{
    Append(FName, Records("r", 0, 5));
    Open(FName);
    WaitUntilRead(5);
    TZNLogTableView *view = FForm->LogTableView();
    QItemSelectionModel *selection = view->selectionModel();
    selection->clearSelection();
    // Selected out of order: copied in the order shown.
    for (const int row : {3, 1})
        selection->select(FForm->ShownModel()->index(row, DateColumn),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    // Ctrl+C copies raw lines ending in CR LF. Five records newest first put r3 on row 1 and r1 on
    // row 3, copied in that order.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString::fromLatin1(Record("r3") + "\r\n" + Record("r1") + "\r\n"));

    // The shown columns, in their shown order, under their captions.
    QHeaderView *header = view->horizontalHeader();
    // Moved to the first visual place, so Ctrl+Shift+C must follow the shown order rather than the
    // model's.
    header->moveSection(header->visualIndex(MessageColumn), 0);
    QStringList captions, first;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (header->isSectionHidden(column))
            continue;
        captions << FForm->LogModel()->headerData(column, Qt::Horizontal).toString();
        // FullTextRole gives each cell's full text, as the copy holds it.
        first << FForm->ShownModel()->index(1, column).data(TZNLogTableModel::FullTextRole).toString();
    }
    QCOMPARE(captions.first(), u"Сообщение"_s);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    const QStringList lines = QGuiApplication::clipboard()->text().split(u"\r\n"_s);
    QCOMPARE(lines.size(), 4); // header, two records, and the empty piece behind the last line end
    QCOMPARE(lines.at(0), captions.join(u'\t'));
    QCOMPARE(lines.at(1), first.join(u'\t'));
    QVERIFY(lines.at(1).startsWith(u"message r3\t"_s));
    QVERIFY(lines.at(2).startsWith(u"message r1\t"_s));
}

void TestMainForm::hugeRecordShowsItsBeginning()
{
    // A record of 50 MB: the panes show its beginning and say that it was
    // cut; the table copies it whole.
    const QByteArray frames = QByteArray(" <- Unit.TA.Run (12)").repeated(1 << 20);
    const QByteArray huge = "01.02.2024\t10:00:00.000\tMain(1)\tDEV\tUSER\t\tEHuge\t" + QByteArray(30 << 20, 'm')
                            + frames + "\tClient.exe\t1.0.0.1";
    Append(FName, huge + "\r\n" + Record("small") + "\r\n");
    Open(FName);
    WaitUntilRead(2);
    TZNLogTableView *view = FForm->LogTableView();
    QElapsedTimer clock;
    clock.start();
    view->setCurrentIndex(FForm->ShownModel()->index(1, DateColumn));
    // The time is only logged, not checked.
    qInfo("a record of %lld MB shown in %lld ms", qint64(huge.size() >> 20), qint64(clock.elapsed()));
    const QString shown = FForm->OriginalRecordPane()->Text();
    QVERIFY(shown.startsWith(u"01.02.2024\t10:00:00.000\tMain(1)"_s));
    QVERIFY(shown.size() < TZNRecordDetails::MaxOriginalRecord + 200);
    // The pane mentions the record's size in the system's regional format, with its non-breaking
    // spaces turned into plain ones for the comparison.
    const QString size = TZNRegionalSettings::System().FormatInteger(huge.size()).replace(QChar::Nbsp, u' ');
    QVERIFY2(shown.contains(size), qPrintable(shown.right(150)));
    TZNStackListBox *list = FForm->StackPane()->StackListBox();
    QVERIFY(list->count() > 0 && list->count() <= TZNRecordDetails::MaxStack / 4);
    // Back and forth: the small record, then the huge one again.
    view->setCurrentIndex(FForm->ShownModel()->index(0, DateColumn));
    QCOMPARE(FForm->OriginalRecordPane()->Text(), QString::fromLatin1(Record("small")));
    view->setCurrentIndex(FForm->ShownModel()->index(1, DateColumn));
    QCOMPARE(FForm->OriginalRecordPane()->Text(), shown);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    // Copying gives the whole record plus its CR LF: two characters more than the record.
    QCOMPARE(QGuiApplication::clipboard()->text().size(), huge.size() + 2);
}

void TestMainForm::focusFillsTheDetailPanes()
{
    // Three frames in the stack, then two lines of additional information after "ADDITIONAL
    // INFO:".
    const QByteArray annotated = "01.02.2024\t10:00:00.000\tMain(1)\tDEV\tUSER\t\tEX\tfailed <- Unit.TA.Run (12)"
                                 " <- Unit.TA.RunAll <- System.RAISE <- ADDITIONAL INFO: Unit.TA.Run(x=1) <- "
                                 "Unit.TB.Go(y=2)\tClient.exe\t1.0.0.1\t\tComp\tDOM\\user\tFalse";
    const QByteArray bare = "01.02.2024\t10:00:01.000\tMain(1)\tDEV\tUSER\t\tEY\tplain message\tClient.exe"
                            "\t1.0.0.1\t\tComp\tDOM\\user\tFalse";
    Append(FName, annotated + "\r\n" + bare + "\r\n");
    Open(FName);
    WaitUntilRead(2);
    TZNStackPane *stack = FForm->StackPane();
    TZNStackListBox *list = stack->StackListBox();
    // The newest record (the bare one) has the focus.
    QCOMPARE(FForm->OriginalRecordPane()->Text(), QString::fromLatin1(bare));
    QVERIFY(FForm->OriginalRecordPane()->Memo()->isEnabled());
    // The bare record has no frames, so the list shows its placeholder and the additional info
    // panel is hidden.
    QCOMPARE(list->count(), 0);
    QVERIFY(list->IsPlaceholderShown());
    QVERIFY(stack->AdditionalInfoPanel()->isHidden());

    FForm->LogTableView()->setCurrentIndex(FForm->ShownModel()->index(1, DateColumn));
    QCOMPARE(FForm->OriginalRecordPane()->Text(), QString::fromLatin1(annotated));
    QStringList frames;
    for (int row = 0; row < list->count(); ++row)
        frames << list->item(row)->text();
    QCOMPARE(frames, (QStringList{u"Unit.TA.Run (12)"_s, u"Unit.TA.RunAll"_s, u"System.RAISE"_s}));
    // "Unit.TA.Run" is a part of "Unit.TA.RunAll" too.
    QVERIFY(list->Annotation(0) && list->Annotation(1) && !list->Annotation(2));
    // The parameters of Unit.TA.Run(x=1) are shown at Unit.TA.RunAll, entry 1.
    QCOMPARE(list->Annotation(1)->Params(), u"(x=1)"_s);
    QCOMPARE(stack->AdditionalInfoLines(), (QStringList{u"Unit.TA.Run(x=1)"_s, u"Unit.TB.Go(y=2)"_s}));
    QVERIFY(!stack->AdditionalInfoPanel()->isHidden());
    // The panel's height is sized for the two lines of information.
    QCOMPARE(stack->AdditionalInfoPanel()->height(), stack->AdditionalInfoPanelHeight(2));

    // Back to the bare record: everything follows it.
    FForm->LogTableView()->setCurrentIndex(FForm->ShownModel()->index(0, DateColumn));
    QCOMPARE(list->count(), 0);
    QVERIFY(stack->AdditionalInfoPanel()->isHidden());

    // A new log empties the raw line and the stack.
    FForm->FileNameEdit()->SetText(FName + u".missing"_s);
    FForm->LoadFile();
    QVERIFY(FForm->OriginalRecordPane()->Text().isEmpty());
    QVERIFY(!FForm->OriginalRecordPane()->Memo()->isEnabled());
    QCOMPARE(list->count(), 0);
}

void TestMainForm::focusOnTheSameRawLineChangesNothing()
{
    // Two records with the same line, then another.
    Append(FName, Record("other") + "\r\n" + Record("same") + "\r\n" + Record("same") + "\r\n");
    Open(FName);
    WaitUntilRead(3);
    TZNStackListBox *list = FForm->StackPane()->StackListBox();
    // The same record's two frames, A.B (1) and C.D, are shown.
    QCOMPARE(list->count(), 2);
    // The stack pasted by hand stays while the focus moves to the same line.
    list->FillStack(u"<- Pasted.Frame"_s);
    FForm->LogTableView()->setCurrentIndex(FForm->ShownModel()->index(1, DateColumn));
    QCOMPARE(list->count(), 1);
    // Filtering and sorting keep the focused record: nothing changes either.
    FForm->SortBy(ExceptionColumn, Qt::AscendingOrder);
    QCOMPARE(list->count(), 1);
    FForm->SortBy(-1, Qt::AscendingOrder);
    // Row 2 is the other record, with a different line, so the list is refilled with its two
    // frames.
    FForm->LogTableView()->setCurrentIndex(FForm->ShownModel()->index(2, DateColumn));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), u"A.B (1)"_s);
    // No focused record: the panes keep what they show.
    FForm->LogTableView()->setCurrentIndex({});
    QCOMPARE(list->count(), 2);
    QVERIFY(!FForm->OriginalRecordPane()->Text().isEmpty());
}

#include "tst_ZOVerOzidodMainFm.moc"
