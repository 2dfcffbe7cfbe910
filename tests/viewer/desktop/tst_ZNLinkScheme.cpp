// Registering the viewer for zoverozidod: links, the freedesktop way, in a
// home of its own.
#include "desktop/ZNLinkScheme.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Drives the real xdg-mime inside a throwaway home; FHome's directory is removed when the test
// object goes.
class TestLinkScheme : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void execProgram_data();
    void execProgram();
    void registration_data();
    void registration();

private:
    QString Query() const;
    QTemporaryDir FHome;
};

void TestLinkScheme::initTestCase()
{
    // xdg-mime is the only judge of which handler is the default, so without it there is nothing
    // to check.
    if (QStandardPaths::findExecutable(u"xdg-mime"_s).isEmpty())
        QSKIP("xdg-mime is not installed");
    // Nothing of the machine's own desktop may answer.
    qputenv("HOME", QFile::encodeName(FHome.path()));
    // Each variable points at a subdirectory named after the variable itself, e.g. XDG_DATA_HOME
    // at <home>/XDG_DATA_HOME. This is why registration looks for "XDG_DATA_HOME/applications".
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_STATE_HOME",
                             "XDG_CACHE_HOME"})
        qputenv(name, QFile::encodeName(FHome.filePath(QString::fromLatin1(name))));
    // Without these, xdg-mime is not told of any desktop.
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
}

QString TestLinkScheme::Query() const
{
    // Gives an empty string when no handler is registered or xdg-mime prints nothing.
    QProcess query;
    query.start(u"xdg-mime"_s, {u"query"_s, u"default"_s, u"x-scheme-handler/zoverozidod"_s});
    query.waitForFinished();
    return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
}

void TestLinkScheme::execProgram_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << u"/usr/bin/zoverozidod"_s << u"/usr/bin/zoverozidod"_s;
    // A blank forces the whole path into double quotes.
    QTest::newRow("blank") << u"/opt/my apps/zoverozidod"_s << u"\"/opt/my apps/zoverozidod\""_s;
    // Inside quotes, $ and " each get a backslash, and the entry format then doubles that
    // backslash, giving "/opt/a\\$b\\"c/z".
    QTest::newRow("dollar and quote") << u"/opt/a$b\"c/z"_s << u"\"/opt/a\\\\$b\\\\\"c/z\""_s;
    // A percent is doubled so it is not read as a field code such as %u.
    QTest::newRow("percent") << u"/opt/100%/z"_s << u"/opt/100%%/z"_s;
    QTest::newRow("Cyrillic") << u"/opt/Логи/z"_s << u"/opt/Логи/z"_s;
}

void TestLinkScheme::execProgram()
{
    QFETCH(QString, program);
    QFETCH(QString, exec);
    QCOMPARE(TZNLinkScheme::ExecProgram(program), exec);
}

void TestLinkScheme::registration_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("none registered: ours") << false;
    QTest::newRow("another registered: left alone") << true;
}

void TestLinkScheme::registration()
{
    QFETCH(bool, existing);
    // Removing and recreating the home gives each row an empty home with no registration from the
    // row before.
    QDir(FHome.path()).removeRecursively();
    QDir().mkpath(FHome.path());
    const QString applications = FHome.filePath(u"XDG_DATA_HOME/applications"_s);
    const QString ours = applications + u"/zoverozidod-url.desktop"_s;
    if (existing) {
        QDir().mkpath(applications);
        QFile other(applications + u"/other.desktop"_s);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other %u\n"
                    "MimeType=x-scheme-handler/zoverozidod;\n");
        other.close();
        // Makes the other entry the default through xdg-mime itself, as another program would.
        QCOMPARE(QProcess::execute(u"xdg-mime"_s, {u"default"_s, u"other.desktop"_s, u"x-scheme-handler/zoverozidod"_s}),
                 0);
        QCOMPARE(Query(), u"other.desktop"_s);
    } else {
        QCOMPARE(Query(), QString());
    }

    // The blank in "my apps" means the Exec line must come out quoted.
    const QString program = FHome.filePath(u"my apps/zoverozidod"_s);
    TZNLinkScheme::RegisterCustomURLProtocol(program);

    // An existing default must be kept: no entry of ours is written and the answer stays the other
    // one.
    if (existing) {
        QVERIFY(!QFile::exists(ours));
        QCOMPARE(Query(), u"other.desktop"_s);
        return;
    }
    QCOMPARE(Query(), u"zoverozidod-url.desktop"_s);
    QFile entry(ours);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    QVERIFY2(text.contains(u"\nExec=\""_s + program + u"\" %u\n"_s), qPrintable(text));
    QVERIFY(text.contains(u"\nMimeType=x-scheme-handler/zoverozidod;\n"_s));
    QVERIFY(text.contains(u"\nNoDisplay=true\n"_s));
    // The validator is optional, so it is used only where installed.
    if (!QStandardPaths::findExecutable(u"desktop-file-validate"_s).isEmpty()) {
        QProcess validate;
        validate.start(u"desktop-file-validate"_s, {ours});
        QVERIFY(validate.waitForFinished());
        QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
    }
    // A second start changes nothing.
    const QDateTime written = QFileInfo(ours).lastModified();
    // Even with a different path the file is not rewritten, as its unchanged modification time
    // shows.
    TZNLinkScheme::RegisterCustomURLProtocol(u"/elsewhere/zoverozidod"_s);
    QCOMPARE(QFileInfo(ours).lastModified(), written);
    QCOMPARE(Query(), u"zoverozidod-url.desktop"_s);
}

QTEST_GUILESS_MAIN(TestLinkScheme)
#include "tst_ZNLinkScheme.moc"
