// Finding the computer's own logs in the four folders, and telling their kinds.
#include "ZNCodePage.h"
#include "ZNLogDiscovery.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Checks TZNLogDiscovery: name kinds, the computer-name mask, folder search order, short folder
// names, and how the user, system and site folders are found.
class TestLogDiscovery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void kinds_data();
    void kinds();
    void mask_data();
    void mask();
    void foldersSearchedInOrder();
    void shortNames_data();
    void shortNames();
    void siteFolders();

private:
    // A temporary home that lives as long as the test object; initTestCase points the environment
    // at it, so every folder lookup lands inside it.
    QTemporaryDir FHome;
};

void TestLogDiscovery::initTestCase()
{
    // Set once before any test; siteFolders needs WINEPREFIX and USER "kassa" to build the path
    // under the Wine prefix.
    qputenv("HOME", QFile::encodeName(FHome.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(FHome.filePath(u"data"_s)));
    qputenv("WINEPREFIX", QFile::encodeName(FHome.filePath(u"wine"_s)));
    qputenv("USER", "kassa");
}

void TestLogDiscovery::kinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("main");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("postfixed");

    // Columns are main, known, postfixed: the main log matches in any case, a suffix after ".log"
    // such as ".1" or "_old" counts as postfixed, and a name without ".log" counts as postfixed
    // too.
    QTest::newRow("main log") << u"PC1.corvane.znrte.log"_s << true << false << false;
    QTest::newRow("main log rotated") << u"PC1.corvane.znrte.log.1"_s << true << false << true;
    QTest::newRow("main log, other case") << u"pc1.CORVANE.ZnRte.LOG"_s << true << false << false;
    QTest::newRow("known tool") << u"PC1_znotter.log"_s << false << true << false;
    QTest::newRow("known tool, capitals") << u"PC1_ZNRAVEN.log_old"_s << false << true << true;
    QTest::newRow("other") << u"PC1_other.log"_s << false << false << false;
    QTest::newRow("no extension") << u"--- Особый ---"_s << false << false << true;
    QTest::newRow("extension in capitals") << u"PC1.LOG"_s << false << false << false;
}

void TestLogDiscovery::kinds()
{
    QFETCH(QString, name);
    QFETCH(bool, main);
    QFETCH(bool, known);
    QFETCH(bool, postfixed);
    QCOMPARE(TZNLogDiscovery::IsMainLogFile(name), main);
    QCOMPARE(TZNLogDiscovery::IsKnownLogFile(name), known);
    QCOMPARE(TZNLogDiscovery::IsPostfixedLog(name), postfixed);
}

void TestLogDiscovery::mask_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("computer");
    QTest::addColumn<bool>("matches");

    // The computer name has to come before ".log", in any case ("x_pc1_y.log.2" matches); an empty
    // computer name accepts any name holding ".log".
    QTest::newRow("main log") << u"PC1.corvane.znrte.log"_s << u"PC1"_s << true;
    QTest::newRow("name inside") << u"x_pc1_y.log.2"_s << u"PC1"_s << true;
    QTest::newRow("another computer") << u"PC2.corvane.znrte.log"_s << u"PC1"_s << false;
    QTest::newRow(".log before the name") << u"a.log.PC1"_s << u"PC1"_s << false;
    QTest::newRow("no .log") << u"PC1.txt"_s << u"PC1"_s << false;
    QTest::newRow("no computer name: any .log") << u"x.log"_s << QString() << true;
}

void TestLogDiscovery::mask()
{
    QFETCH(QString, name);
    QFETCH(QString, computer);
    QFETCH(bool, matches);
    QCOMPARE(TZNLogDiscovery::MatchesMask(name, computer), matches);
}

void TestLogDiscovery::foldersSearchedInOrder()
{
    QTemporaryDir root;
    // Creates parent folders and an empty file; a failing QVERIFY returns only from this lambda,
    // though the test is still marked failed.
    const auto make = [&](const QString &APath) {
        QDir().mkpath(QFileInfo(root.filePath(APath)).path());
        QFile file(root.filePath(APath));
        QVERIFY(file.open(QIODevice::WriteOnly));
    };
    make(u"share0/PC1.corvane.znrte.log"_s);
    make(u"share0/PC2.corvane.znrte.log"_s);
    make(u"user/pc1_znotter.log"_s);
    make(u"user/PC1.corvane.znrte.log.1"_s);
    // A folder named like a log is listed as an entry, as the expected user entries show.
    QDir().mkpath(root.filePath(u"user/PC1.folder.log"_s));
    make(u"system/PC1_other.log"_s);
    // Four folders by index; "missing/" does not exist and yields nothing, and the PC2 file does
    // not match, leaving 1 + 3 + 1 = 5 entries.
    const TZNLogDiscovery::TFolders folders = {root.filePath(u"share0/"_s), root.filePath(u"missing/"_s),
                                               root.filePath(u"user/"_s), root.filePath(u"system/"_s)};
    const std::vector<TZNLogDiscovery::TEntry> entries = TZNLogDiscovery::ExploreAvialableLogFiles(folders, u"PC1"_s);
    QStringList found;
    for (const TZNLogDiscovery::TEntry &entry : entries)
        found << QStringLiteral("%1 %2").arg(entry.Folder).arg(entry.Name);
    // Within a folder, the file system's order.
    QStringList user = found.filter(QRegularExpression(u"^2 "_s));
    user.sort();
    QCOMPARE(found.first(), u"0 PC1.corvane.znrte.log"_s);
    QCOMPARE(user, QStringList({u"2 PC1.corvane.znrte.log.1"_s, u"2 PC1.folder.log"_s, u"2 pc1_znotter.log"_s}));
    QCOMPARE(found.last(), u"3 PC1_other.log"_s);
    QCOMPARE(found.size(), 5);
    QVERIFY(std::is_sorted(entries.begin(), entries.end(),
                           [](const auto &A, const auto &B) { return A.Folder < B.Folder; }));
}

void TestLogDiscovery::shortNames_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("shortName");
    QTest::newRow("system") << TZNLogDiscovery::GetSystemProfileLogPath() << u"systemprofile"_s;
    QTest::newRow("user") << TZNLogDiscovery::GetUserProfileLogPath() << u"userprofile"_s;
    // Traced: "/mnt/corvane-logs/" gives its last folder "corvane-logs", while both network
    // spellings give the server name "logsrv".
    QTest::newRow("mounted share") << u"/mnt/corvane-logs/"_s << u"corvane-logs"_s;
    QTest::newRow("network path") << u"//logsrv/logs/"_s << u"logsrv"_s;
    QTest::newRow("Windows share") << u"\\\\logsrv\\logs\\"_s << u"logsrv"_s;
}

void TestLogDiscovery::shortNames()
{
    QFETCH(QString, folder);
    QFETCH(QString, shortName);
    QCOMPARE(TZNLogDiscovery::GetShortDirectoryName(folder), shortName);
}

void TestLogDiscovery::siteFolders()
{
#ifdef Q_OS_WIN
    // The shell's folders, whatever the environment says.
    QVERIFY2(TZNLogDiscovery::GetUserProfileLogPath().endsWith(u"/AppData/Roaming/Tarvik/Corvane/"_s),
             qPrintable(TZNLogDiscovery::GetUserProfileLogPath()));
    QVERIFY2(TZNLogDiscovery::GetSystemProfileLogPath().endsWith(
                 u"/system32/config/systemprofile/AppData/Roaming/Tarvik/Corvane/"_s, Qt::CaseInsensitive),
             qPrintable(TZNLogDiscovery::GetSystemProfileLogPath()));
    QSKIP("the rest is where logs are on Linux");
#endif
    // The user's folder: the native one, else Wine's when only that exists.
    QCOMPARE(TZNLogDiscovery::GetUserProfileLogPath(), FHome.filePath(u"data/Tarvik/Corvane/"_s));
    // Built from WINEPREFIX and USER as set in initTestCase.
    const QString wine = FHome.filePath(u"wine/drive_c/users/kassa/AppData/Roaming/Tarvik/Corvane/"_s);
    QVERIFY(QDir().mkpath(wine));
    // The Wine folder is chosen only while the native one is missing; once it is created below,
    // the native path wins again.
    QCOMPARE(TZNLogDiscovery::GetUserProfileLogPath(), wine);
    QVERIFY(QDir().mkpath(FHome.filePath(u"data/Tarvik/Corvane"_s)));
    QCOMPARE(TZNLogDiscovery::GetUserProfileLogPath(), FHome.filePath(u"data/Tarvik/Corvane/"_s));

    const QString ini = FHome.filePath(u"ZOVerOzidod.ini"_s);
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written in Windows-1251 with CR LF: Folder0 in [Other] must be ignored, "FOLDER0 = " in
    // [logfolders] must match despite case and blanks, and the blank line must be skipped.
    file.write(TZNCodePage::Windows1251().FromUnicode(
        u"; site folders\r\n[Other]\r\nFolder0=/wrong\r\n[logfolders]\r\nFOLDER0 = /mnt/Логи\r\n\r\nFolder1=/mnt/b/\r\n"_s));
    file.close();
    const std::array<QString, 2> shares = TZNLogDiscovery::SiteFolders(ini);
    QCOMPARE(shares[0], u"/mnt/Логи"_s);
    QCOMPARE(shares[1], u"/mnt/b/"_s);
    // The share gains a trailing slash, an empty second share gives an empty folder 1, and folder
    // 3 is the fixed system path under /var/log.
    const TZNLogDiscovery::TFolders folders = TZNLogDiscovery::FillLogFolders(shares[0], QString());
    QCOMPARE(folders[0], u"/mnt/Логи/"_s);
    QCOMPARE(folders[1], QString());
    QCOMPARE(folders[3], u"/var/log/Tarvik/Corvane/"_s);
    // An ini file that does not exist gives empty site folders.
    QCOMPARE(TZNLogDiscovery::SiteFolders(FHome.filePath(u"none.ini"_s))[0], QString());
}

QTEST_GUILESS_MAIN(TestLogDiscovery)
#include "tst_ZNLogDiscovery.moc"
