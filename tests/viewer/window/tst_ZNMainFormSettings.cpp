// What the window keeps in ZOVerOzidod.ini from one run to the next.
#include "desktop/ZNTrayNotifier.h"
#include "jobs/ZNLogFilter.h"
#include "plain/ZNLogFilterProxy.h"
#include "plain/ZNLogTableModel.h"
#include "replication/ZNReplTableModel.h"
#include "replication/ZNReplTableView.h"
#include "tables/ZNLogTableView.h"
#include "window/ZNFileNameEdit.h"
#include "window/ZNMainFormSettings.h"
#include "window/ZOVerOzidodMainFm.h"
#include "ZNCodePage.h"
#include "ZNErrorReport.h"
#include "ZNLogColumns.h"

#include <QFile>
#include <QHeaderView>
#include <QScopeGuard>
#include <QScreen>
#include <QSplitter>
#include <QTemporaryDir>
#include <QAction>
#include <QTest>

#include <map>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Tray notifier that drops every balloon, so a window built by Show can announce appended records
// without a desktop notification showing during these tests.
class TQuietTray : public ITrayNotifier
{
public:
    void ShowBalloon(const QString &, const QString &) override {}
};

// Replaces the file with the bytes given. A failed open or a short write ends the run through
// qFatal, because every check after it would read a file other than the one meant.
void WriteFile(const QString &AName, const QByteArray &ABytes)
{
    QFile file(AName);
    if (!file.open(QIODevice::WriteOnly) || file.write(ABytes) != ABytes.size())
        qFatal("cannot write %s", qPrintable(AName));
}

// The primary screen's logical dots per inch, rounded to an integer as the PixelsPerInch key holds
// it. restore_data builds one placement with this value, which is applied, and one with this value
// plus 24, which is not.
int CurrentPixelsPerInch()
{
    return qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch());
}

} // namespace

// Each test writes the settings file or leaves it absent, shows a window on it through Show, then
// checks what the window restored or what it wrote back when it closed. Errors reported through
// TZNErrorReport go into FErrors, and most tests end by requiring that list to be empty.
class TestMainFormSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void restore_data();
    void restore();
    void mainLogFallback();
    void roundTripThroughARestart();
    void everyStoredPropertySurvivesARestart();
    void unreadOrUnwrittenFileIsReported_data();
    void unreadOrUnwrittenFileIsReported();

private:
    std::unique_ptr<TZOVerOzidodMainForm> Show();
    QHeaderView *LogHeader(TZOVerOzidodMainForm &AForm) { return AForm.LogTableView()->horizontalHeader(); }

    // One temporary folder for the whole test object. It holds the settings file, the logs the
    // tests write, and the data folder that init points XDG_DATA_HOME at.
    QTemporaryDir FDir;
    QString FIni;
    // Messages of the errors reported during the current test, in the order they came.
    QStringList FErrors;
};

void TestMainFormSettings::init()
{
    // Removed before each test: closing the previous test's window wrote this file, and the next
    // test must not restore from it.
    FIni = FDir.filePath(u"ZOVerOzidod.ini"_s);
    QFile::remove(FIni);
    FErrors.clear();
    // The handler keeps only the message. cleanup sets an empty handler again, so reports made
    // after the test do not land in FErrors.
    TZNErrorReport::SetHandler([this](const TZNRaisedObject &AError) { FErrors << AError.Message; });
    // The user's and the system's folders are of this test only.
    qputenv("XDG_DATA_HOME", QFile::encodeName(FDir.filePath(u"data"_s)));
}

void TestMainFormSettings::cleanup()
{
    TZNErrorReport::SetHandler({});
    // Called with a 5000 ms limit, so that threads started by one test's window do not run into
    // the next test.
    TZNThread::TerminateAndWaitAll(5000);
}

std::unique_ptr<TZOVerOzidodMainForm> TestMainFormSettings::Show()
{
    TZOVerOzidodMainForm::TOptions options;
    options.Tray = new TQuietTray;
    options.SettingsFile = FIni;
    // The lister finds no logs in any folder, so the My logs list stays at its special entry and
    // the folder search never touches real shares.
    options.LogLister = [](const QString &) { return QStringList(); };
    auto form = std::make_unique<TZOVerOzidodMainForm>(options);
    options.Tray->setParent(form.get());
    form->show();
    // An unexposed window only produces a warning: the restore checks on headers and settings
    // still run without it.
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("the window was not shown");
    return form;
}

void TestMainFormSettings::restore_data()
{
    // Each row gives the text of the [ZOVerOzidodMainForm] section and the name of a check that
    // restore branches on. A %1 in a section stands for the log file that restore writes before
    // loading.
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("check");

    QString recent;
    // Recent_0 to Recent_24, 25 names in all. The window keeps 20 of them, so r20 to r24 are
    // dropped and r0 stays first.
    for (int k = 0; k < 25; ++k)
        recent += u"Recent_%1=/logs/r%1.log\r\n"_s.arg(k);
    QTest::newRow("recent names 0 to 24: 0 to 19, number 0 on top") << recent << u"recent20"_s;
    QTest::newRow("names differing in case are two files here")
        << u"Recent_0=/logs/A.log\r\nRecent_1=/logs/a.log\r\n"_s << u"recentCase"_s;
    for (const char *on : {"TRUE", "Y", "yes", "1"})
        QTest::newRow(qPrintable(u"Filtered=%1: on"_s.arg(QLatin1String(on))))
            << u"Filtered=%1\r\n"_s.arg(QLatin1String(on)) << u"filterOn"_s;
    for (const char *off : {"FALSE", "N", "no", "0"})
        QTest::newRow(qPrintable(u"Filtered=%1: off"_s.arg(QLatin1String(off))))
            << u"Filtered=%1\r\n"_s.arg(QLatin1String(off)) << u"filterOff"_s;
    // A Filter value that is not base64 is dropped without a report, and so is one that decodes to
    // bytes that are no filter. Filtered is still read, so the criteria come out active and empty.
    QTest::newRow("malformed filter ignored") << u"Filter=%%%not base64\r\nFiltered=TRUE\r\n"_s << u"filterOn"_s;
    QTest::newRow("filter bytes that are no filter ignored")
        << u"Filter=%1\r\nFiltered=TRUE\r\n"_s.arg(QLatin1String(QByteArray("garbage").toBase64())) << u"filterOn"_s;
    // The report names the file, the section and the key; the rest of the
    // file is restored all the same.
    QTest::newRow("bad boolean: reported, the log still opens")
        << u"Recent_0=%1\r\nFiltered=maybe\r\n"_s << u"bad Filtered maybe"_s;
    QTest::newRow("bad column position: reported, the log still opens")
        << u"DateColumn_Index=abc\r\nRecent_0=%1\r\nMessageColumn_Index=0\r\n"_s << u"bad DateColumn_Index abc"_s;
    QTest::newRow("bad pixels per inch: reported, the log still opens")
        << u"NormPos=5,6,797,592\r\nPixelsPerInch=ninety\r\nRecent_0=%1\r\n"_s << u"bad PixelsPerInch ninety"_s;
    // Position 99 is past the column count, so the date column goes last. Row 138 gives a negative
    // position, and the message column goes first.
    QTest::newRow("position out of range: the last") << u"DateColumn_Index=99\r\n"_s << u"dateLast"_s;
    QTest::newRow("negative position: the first") << u"MessageColumn_Index=-4\r\n"_s << u"messageFirst"_s;
    // Keys of the log table, the replication table and two panel sizes. restore checks each of
    // them under the check "properties".
    QTest::newRow("stored properties")
        << u"DateColumn_Visible=FALSE\r\nTimeColumn_Width=123\r\nreplRecord_Width=77\r\nreplBulkColumn_Visible=Y\r\n"
           u"OriginalRecordPanel_Height=150\r\nStackPanel_Width=300\r\n"_s
        << u"properties"_s;
    // Stored corners 5,6 and 797,592 at the screen's own DPI. restore expects QRect(5, 6, 792,
    // 586): the width is 797 - 5 = 792 and the height is 592 - 6 = 586.
    QTest::newRow("placement") << u"NormPos=5,6,797,592\r\nPixelsPerInch=%1\r\n"_s.arg(CurrentPixelsPerInch())
                               << u"placed"_s;
    QTest::newRow("placement of another pixels per inch")
        << u"NormPos=10,20,610,420\r\nPixelsPerInch=%1\r\n"_s.arg(CurrentPixelsPerInch() + 24) << u"notPlaced"_s;
    // Corners far off every screen. restore checks only that the window's left edge did not follow
    // the stored -9000.
    QTest::newRow("placement off every screen")
        << u"NormPos=-9000,-9000,-8400,-8600\r\nPixelsPerInch=%1\r\n"_s.arg(CurrentPixelsPerInch())
        << u"notPlaced"_s;
}

void TestMainFormSettings::restore()
{
    QFETCH(QString, section);
    QFETCH(QString, check);

    const QString log = FDir.filePath(u"opened.log"_s);
    // One tab-separated record, so that rows using %1 have a real log to open and count.
    WriteFile(log, "01.02.2024\t10:00:00.000\tMain(1)\tDEV\tUSER\t\tEAbort\tmessage\r\n");
    section.replace(u"%1"_s, log);
    WriteFile(FIni, TZNCodePage::Windows1251().FromUnicode(u"[Other]\r\nKeep=1\r\n[ZOVerOzidodMainForm]\r\n"_s + section));
    auto form = Show();
    QHeaderView *header = LogHeader(*form);
    // Taken before any check, so the filterOn and filterOff branches read the criteria exactly as
    // they were restored.
    const TZNFilterCriteria &criteria = form->LogProxy()->Criteria();

    if (check == u"recent20") {
        const QStringList names = form->FileNameEdit()->RecentNames();
        QCOMPARE(names.size(), 20);
        QCOMPARE(names.first(), u"/logs/r0.log"_s);
        QCOMPARE(names.last(), u"/logs/r19.log"_s);
        if (QCoreApplication::arguments().size() < 2)
            QCOMPARE(form->FileNameEdit()->Text(), u"/logs/r0.log"_s);
    } else if (check == u"recentCase") {
        QCOMPARE(form->FileNameEdit()->RecentNames(), QStringList({u"/logs/A.log"_s, u"/logs/a.log"_s}));
    } else if (check == u"filterOn" || check == u"filterOff") {
        QCOMPARE(criteria.IsActive(), check == u"filterOn");
        QVERIFY(criteria.IsEmpty());
    } else if (check.startsWith(u"bad ")) {
        // For example "bad Filtered maybe" splits into "bad", the key "Filtered" and the bad value
        // "maybe", which fill the expected report.
        const QStringList bad = check.split(u' ');
        // QTRY because the report may arrive only after Show has returned.
        QTRY_COMPARE(FErrors,
                     QStringList{u"Settings file %1, section [ZOVerOzidodMainForm], key %2: '%3' is not a valid "
                                 u"integer value; the default is used"_s.arg(FIni, bad[1], bad[2])});
        // The bad key did not stop the reading: the recent list still holds the log written above.
        QCOMPARE(form->FileNameEdit()->RecentNames(), QStringList{log});
        if (QCoreApplication::arguments().size() < 2)
            QTRY_COMPARE(form->LogModel()->rowCount(), 1);
        // The sound position behind the bad one is taken.
        if (bad[1] == u"DateColumn_Index")
            QCOMPARE(header->visualIndex(MessageColumn), 0);
        // Written back sound.
        form->close();
        TZNIniFile file(FIni);
        QVERIFY(file.Load());
        QVERIFY_THROWS_NO_EXCEPTION(file.ReadBool(TZNMainFormSettings::Section(), bad[1], false));
        // Returns before the final check, because this row expects exactly one error in FErrors.
        return;
    } else if (check == u"dateLast") {
        QCOMPARE(header->visualIndex(DateColumn), header->count() - 1);
    } else if (check == u"messageFirst") {
        QCOMPARE(header->visualIndex(MessageColumn), 0);
    } else if (check == u"properties") {
        QVERIFY(header->isSectionHidden(DateColumn));
        QCOMPARE(header->sectionSize(TimeColumn), 123);
        QHeaderView *repl = form->ReplLogTableView()->horizontalHeader();
        QCOMPARE(repl->sectionSize(replRecord), 77);
        QVERIFY(!repl->isSectionHidden(replBulkColumn));
        const QList<QSplitter *> splitters = form->findChildren<QSplitter *>();
        // The splitter pane sizes come from OriginalRecordPanel_Height and StackPanel_Width. Only
        // some splitter having each size is required, not which splitter has which.
        QVERIFY(std::any_of(splitters.begin(), splitters.end(), [](QSplitter *A) { return A->sizes().value(1) == 150; }));
        QVERIFY(std::any_of(splitters.begin(), splitters.end(), [](QSplitter *A) { return A->sizes().value(1) == 300; }));
    } else if (check == u"placed") {

        QCOMPARE(form->geometry(), QRect(5, 6, 792, 586));
    } else if (check == u"notPlaced") {
        QVERIFY(form->geometry().left() > -1000);
    }
    QCOMPARE(FErrors, QStringList());
}

void TestMainFormSettings::mainLogFallback()
{
    // No recent name: the computer's main log, from the last folder that has it.
    const QString computer = TZNLogDiscovery::GetComputerNetName();
    const QString share = FDir.filePath(u"share1/"_s);
    const QString user = FDir.filePath(u"data/Tarvik/Corvane/"_s);
    QDir().mkpath(share);
    QDir().mkpath(user);
    // Both main logs are empty: only their existence matters for the choice. The share is listed
    // under LogFolders and the user's folder lies under XDG_DATA_HOME, which init set.
    WriteFile(share + computer + u".corvane.znrte.log"_s, "");
    WriteFile(user + computer + u".corvane.znrte.log"_s, "");
    WriteFile(FIni, "[LogFolders]\r\nFolder1=" + QFile::encodeName(share) + "\r\n");
    auto form = Show();
    if (QCoreApplication::arguments().size() < 2)
        QCOMPARE(form->FileNameEdit()->Text(), user + computer + u".corvane.znrte.log"_s);
    // Destroying the first window may write the settings file. The WriteFile below then replaces
    // that file whole.
    form.reset();

    // A recent name wins, even one whose file is gone.
    WriteFile(FIni, "[LogFolders]\r\nFolder1=" + QFile::encodeName(share) + "\r\n[ZOVerOzidodMainForm]\r\nRecent_0=/gone.log\r\n");
    form = Show();
    if (QCoreApplication::arguments().size() < 2)
        QCOMPARE(form->FileNameEdit()->Text(), u"/gone.log"_s);
    QCOMPARE(FErrors, QStringList());
}

void TestMainFormSettings::roundTripThroughARestart()
{
    const QString first = FDir.filePath(u"first.log"_s);
    const QString second = FDir.filePath(u"second.log"_s);
    WriteFile(first, "01.02.2024\t10:00:00.000\tMain(1)\tDEV\tUSER\t\tEAbort\tmessage\r\n");
    WriteFile(second, "01.02.2024\t10:00:00.000\tMain(1)\tDEV\tUSER\t\tEAbort\tmessage\r\n");
    // A section of others, read back at the end to show the window keeps it as it was.
    WriteFile(FIni, "[LogFolders]\r\nFolder0=/mnt/site\r\n");

    TZNFilterCriteria criteria;
    TZNColumnFilter filter;
    filter.Column = ExceptionColumn;
    filter.Kind = TZNColumnFilter::TKind::Contains;
    filter.Text = u"Abort"_s;
    criteria.SetColumnFilter(filter);
    // A filter that is set but switched off, so the round trip must keep both the filter and its
    // off state.
    criteria.SetActive(false);
    {
        auto form = Show();
        form->setGeometry(3, 4, 794, 590);
        QHeaderView *header = LogHeader(*form);
        // The width is set before the column is hidden, so the width of a hidden column must
        // survive the restart.
        header->resizeSection(UserColumn, 141);
        header->setSectionHidden(UserColumn, true);
        header->setSectionHidden(LocalUserColumn, false);
        header->resizeSection(MessageColumn, 333);
        header->moveSection(header->visualIndex(MessageColumn), 2);
        form->ReplLogTableView()->horizontalHeader()->resizeSection(replDateColumn, 91);
        // The second file is opened last, so it becomes the first recent name, with the first file
        // behind it.
        for (const QString &name : {first, second}) {
            form->FileNameEdit()->SetText(name);
            form->LoadFile();
        }
        form->LogProxy()->SetCriteria(criteria);
        auto *timeline = form->findChild<QAction *>(u"TimelineAction"_s);
        QVERIFY(timeline && timeline->isChecked());
        // The timeline starts checked, and triggering turns it off. The second window must come up
        // with it off and its strip hidden.
        timeline->trigger();
        // Closing writes the settings. The scope's end then destroys this window before the second
        // one is shown.
        form->close();
    }
    QVERIFY(QFile::exists(FIni));

    auto form = Show();
    QHeaderView *header = LogHeader(*form);
    if (QCoreApplication::arguments().size() < 2)
        QCOMPARE(form->FileNameEdit()->Text(), second);
    QCOMPARE(form->FileNameEdit()->RecentNames().mid(0, 2), QStringList({second, first}));
    QCOMPARE(form->geometry(), QRect(3, 4, 794, 590));
    QVERIFY(header->isSectionHidden(UserColumn));
    // A hidden QHeaderView section reports a size of 0, so the column is shown again before its
    // stored width is compared.
    header->setSectionHidden(UserColumn, false);
    QCOMPARE(header->sectionSize(UserColumn), 141);
    QCOMPARE(header->sectionSize(MessageColumn), 333);
    QCOMPARE(header->visualIndex(MessageColumn), 2);
    QCOMPARE(form->ReplLogTableView()->horizontalHeader()->sectionSize(replDateColumn), 91);
    QCOMPARE(form->LogProxy()->Criteria(), criteria);
    QVERIFY(form->findChild<QWidget *>(u"TimelineStrip"_s)->isHidden());
    QVERIFY(!form->findChild<QAction *>(u"TimelineAction"_s)->isChecked());
    // Sections of others are kept.
    TZNIniFile file(FIni);
    QVERIFY(file.Load());
    QCOMPARE(file.ReadString(u"LogFolders"_s, u"Folder0"_s), u"/mnt/site"_s);
    // The visual position is stored as plain decimal text under the column's _Index key.
    QCOMPARE(file.ReadString(u"ZOVerOzidodMainForm"_s, u"DateColumn_Index"_s), u"%1"_s.arg(header->visualIndex(DateColumn)));
    QCOMPARE(FErrors, QStringList());
}

void TestMainFormSettings::everyStoredPropertySurvivesARestart()
{
    QStringList keys;
    std::map<QString, int> values;
    {
        auto form = Show();
        const auto &properties = form->Settings()->Storage().Properties();
        int i = 0;
        for (const TZNFormStorage::TProperty &property : properties) {
            keys << property.Key;
            // Widths apart from each other; every other column hidden.
            const int value = property.IsBool ? (i % 4 == 0 ? 0 : 1) : 40 + 3 * i;
            property.Set(value);
            // The value expected after the restart is what Get returns after Set, not the raw
            // value, because the property may adjust what it is given.
            values[property.Key] = property.Get();
            ++i;
        }
        form->close();
    }
    // 48 stored properties. Four keys pin their order: the panel height first, a visibility key
    // third, a replication width at index 24 and a replication visibility key last.
    QCOMPARE(keys.size(), 48);
    QCOMPARE(keys.first(), u"OriginalRecordPanel_Height"_s);
    QCOMPARE(keys[2], u"CompIdColumn_Visible"_s);
    QCOMPARE(keys[24], u"replActionNumberColumn_Width"_s);
    QCOMPARE(keys.last(), u"replBulkColumn_Visible"_s);

    auto form = Show();
    // The second window read every property from the file the first one wrote when it closed.
    for (const TZNFormStorage::TProperty &property : form->Settings()->Storage().Properties())
        QVERIFY2(property.Get() == values[property.Key],
                 qPrintable(u"%1: %2, not %3"_s.arg(property.Key).arg(property.Get()).arg(values[property.Key])));
    QCOMPARE(FErrors, QStringList());
}

void TestMainFormSettings::unreadOrUnwrittenFileIsReported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");

    // Not read: the defaults, the main log among them, and the thing in the
    // file's place stays as it is.
    QTest::newRow("folder in its place") << u"folder"_s << u"The settings file %1 is not read (is a folder)"_s;
    QTest::newRow("FIFO in its place") << u"fifo"_s << u"The settings file %1 is not read (not a regular file)"_s;
    QTest::newRow("link to a FIFO in its place")
        << u"linkToFifo"_s << u"The settings file %1 is not read (not a regular file)"_s;
    // Read (there is none), but its folder is a file: it cannot be written.
    QTest::newRow("its folder is a file") << u"folderIsAFile"_s << u"Cannot write the settings file %1"_s;
}

void TestMainFormSettings::unreadOrUnwrittenFileIsReported()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);

    const QString mainLog = FDir.filePath(u"data/Tarvik/Corvane/"_s) + TZNLogDiscovery::GetComputerNetName()
                            + u".corvane.znrte.log"_s;
    // A main log in the user's data folder, so the window has a log to fall back on even when the
    // settings file cannot be read.
    QDir().mkpath(QFileInfo(mainLog).path());
    WriteFile(mainLog, "");
    const QString folder = FDir.filePath(u"config"_s);
    const QString original = FIni;
    // The guard undoes whatever stands in the file's place: it restores FIni changed by the
    // folderIsAFile row and removes the folder, the pipe and the link. QFile::remove in init
    // cannot remove a folder.
    const auto restoreIni = qScopeGuard([&] {
        FIni = original;
        QDir(FIni).removeRecursively();
        QFile::remove(FIni);
        QFile::remove(folder);
        QFile::remove(mainLog);
        QFile::remove(FDir.filePath(u"pipe"_s));
    });
    if (kind == u"folder") {
        QVERIFY(QDir().mkpath(FIni));
    } else if (kind == u"fifo" || kind == u"linkToFifo") {
#ifdef Q_OS_UNIX
        // For the link, a pipe of the test's own: nothing else is at risk.
        const QString fifo = kind == u"fifo" ? FIni : FDir.filePath(u"pipe"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        if (fifo != FIni)
            QVERIFY(QFile::link(fifo, FIni));
#else
        QSKIP("no FIFOs here");
#endif
    } else {
        // "not a folder" is 12 bytes. The last check finds the same 12, so the window did not
        // replace this file while trying to write beneath it.
        WriteFile(folder, "not a folder");
        FIni = folder + u"/ZOVerOzidod.ini"_s;
    }
    {
        auto form = Show();
        if (QCoreApplication::arguments().size() < 2)
            QCOMPARE(form->FileNameEdit()->Text(), mainLog);
        // A file that cannot be read is reported once while the window opens. A folder that is a
        // file is reported only when closing writes the settings, so no error is expected before
        // then.
        QTRY_COMPARE(FErrors.size(), kind == u"folderIsAFile" ? 0 : 1);
        form->close();
    }
    QCOMPARE(FErrors.size(), 1);
    QVERIFY2(FErrors.first().startsWith(error.arg(FIni)), qPrintable(FErrors.first()));
    if (kind == u"folder")
        QVERIFY(QFileInfo(FIni).isDir());
    else if (kind == u"fifo" || kind == u"linkToFifo")
        QVERIFY(!QFileInfo(FIni).isFile());
    else
        QCOMPARE(QFileInfo(folder).size(), qint64(12));
}

QTEST_MAIN(TestMainFormSettings)
#include "tst_ZNMainFormSettings.moc"
