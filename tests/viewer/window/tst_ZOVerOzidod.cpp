// The real program starts on a log given as a link, keeps running, and
// registers itself for such links; the name it opens is the one meant.

#include "ZNIniFile.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void startsOnALink();
    void opensTheFileMeant_data();
    void opensTheFileMeant();
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
};

void TestProgram::answersWithoutADisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("output");
    QTest::newRow("version") << QStringLiteral("--version") << QStringLiteral("zoverozidod " ZN_VERSION_STRING "\n");
    QTest::newRow("help") << QStringLiteral("--help") << QStringLiteral("usage: zoverozidod [LOG]\n");
}

void TestProgram::answersWithoutADisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, output);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ZN_VIEWER_PATH), {option});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY2(QString::fromUtf8(program.readAllStandardOutput()).startsWith(output), qPrintable(option));
}

void TestProgram::startsOnALink()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("smoke.log"));
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("01.02.2024\t10:00:00.000\tMain(1)\tDEV\tUSER\t\tEAbort\tmessage\r\n");
    file.close();
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // A home of its own: the registration and any crash report stay in it.
    QTemporaryDir home;
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
                                 "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(variable), home.filePath(QString::fromLatin1(variable)));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(ZN_VIEWER_PATH),
                  {QStringLiteral("zoverozidod://") + QString::fromLatin1(QUrl::toPercentEncoding(name, "/"))});
    QVERIFY(program.waitForStarted());
    // Still running once it has had time to open the log: it did not fail on
    // its way up.
    QVERIFY2(!program.waitForFinished(2000), program.readAllStandardError().constData());
    if (!QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
        QTRY_VERIFY(QFile::exists(home.filePath(QStringLiteral("XDG_DATA_HOME/applications/zoverozidod-url.desktop"))));
    // Asked to end, it ends as its window's closing would: the settings are written.
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QFile settings(home.filePath(QStringLiteral("XDG_CONFIG_HOME/ZOVerOzidod.ini")));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QVERIFY(settings.readAll().contains("Recent_0=" + QFile::encodeName(name)));
}

void TestProgram::opensTheFileMeant_data()
{
    QTest::addColumn<QStringList>("files"); // created before the start
    QTest::addColumn<QString>("argument"); // "DIR" stands for their folder, the program's own
    QTest::addColumn<QString>("opened"); // the name in the file name box

    QTest::newRow("UTF-8 link to a log not there yet")
        << QStringList() << u"zoverozidod://DIR/%D0%9F%D0%B0%D0%BF%D0%BA%D0%B0/%D0%9D%D0%BE%D0%B2%D1%8B%D0%B9.log"_s
        << u"DIR/Папка/Новый.log"_s;
    QTest::newRow("existing name with a malformed escape")
        << QStringList{u"a%G1.log"_s, u"a.log"_s} << u"DIR/a%G1.log"_s << u"DIR/a%G1.log"_s;
    QTest::newRow("existing name with a zero escape")
        << QStringList{u"a%00.log"_s, u"a.log"_s} << u"DIR/a%00.log"_s << u"DIR/a%00.log"_s;
    // Decoded, the name is nothing at all.
    QTest::newRow("existing name of a zero escape alone") << QStringList{u"%00"_s} << u"%00"_s << u"%00"_s;
}

void TestProgram::opensTheFileMeant()
{
    QFETCH(QStringList, files);
    QFETCH(QString, argument);
    QFETCH(QString, opened);
    QTemporaryDir dir;
    for (const QString &file : files) {
        QFile created(dir.filePath(file));
        QVERIFY(created.open(QIODevice::WriteOnly));
    }
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"HOME"_s, home.path());
    for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
                                 "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(variable), home.filePath(QString::fromLatin1(variable)));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(dir.path());
    program.start(QStringLiteral(ZN_VIEWER_PATH), {argument.replace(u"DIR"_s, dir.path())});
    QVERIFY(program.waitForStarted());
    QVERIFY2(!program.waitForFinished(2000), program.readAllStandardError().constData());
    // The name opened is the first of the recent names, kept when it ends.
    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    TZNIniFile settings(home.filePath(u"XDG_CONFIG_HOME/ZOVerOzidod.ini"_s));
    QVERIFY(settings.Load());
    const QString recent = settings.ReadString(u"ZOVerOzidodMainForm"_s, u"Recent_0"_s);
    QCOMPARE(recent, opened.replace(u"DIR"_s, dir.path()));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_ZOVerOzidod.moc"
