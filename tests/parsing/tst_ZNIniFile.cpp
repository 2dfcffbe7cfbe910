// The settings file's dialect: what is read from a text, and what is written back.
#include "ZNCodePage.h"
#include "ZNIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

// Tests how values are read from a settings text, the round trip through a file in each encoding,
// and the cases where nothing may be read or written.
class TestIniFile : public QObject
{
    Q_OBJECT
private slots:
    void booleans_data();
    void booleans();
    void integers_data();
    void integers();
    void lines();
    void roundTrip_data();
    void roundTrip();
    void readOnlyIsNeverWritten();
    void failedWriteKeepsTheOldFile();
    void onlyARegularFileOfSaneSizeIsRead_data();
    void onlyARegularFileOfSaneSizeIsRead();
};

void TestIniFile::booleans_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected"); // -1: a conversion error
    // True words, any non-zero number such as -3, and padded words all read as true. False words,
    // 0 and an empty value read as false. Any other word, "on" included, throws.
    for (const char *word : {"TRUE", "true", "Yes", "y", "1", "-3", " YES "})
        QTest::newRow(word) << QString::fromLatin1(word) << 1;
    for (const char *word : {"FALSE", "false", "No", "n", "0", ""})
        QTest::newRow(*word ? word : "empty") << QString::fromLatin1(word) << 0;
    QTest::newRow("other word") << u"maybe"_s << -1;
    QTest::newRow("on") << u"on"_s << -1;
}

void TestIniFile::booleans()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    TZNIniFile file;
    // The section "S" and key "KEY" are looked up against "[S]" and "Key", so the lookup must
    // ignore case.
    file.Parse(TZNCodePage::Windows1251().FromUnicode(u"[S]\r\nKey="_s + value + u"\r\n"_s));
    if (expected < 0) {
        QVERIFY_THROWS_EXCEPTION(TZNConvertError, file.ReadBool(u"s"_s, u"KEY"_s, false));
        return;
    }
    // The default is the opposite of the expected value, so a fallback to the default cannot pass.
    QCOMPARE(file.ReadBool(u"s"_s, u"KEY"_s, !expected), expected == 1);
}

void TestIniFile::integers_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("valid");
    QTest::newRow("decimal") << u"42"_s << 42 << true;
    QTest::newRow("negative") << u"-7"_s << -7 << true;
    // An empty value reads as 0, not as the default. Trailing letters and values beyond int range
    // throw rather than being cut.
    QTest::newRow("empty is 0") << QString() << 0 << true;
    QTest::newRow("blanks around") << u" 12 "_s << 12 << true;
    QTest::newRow("letters") << u"abc"_s << 0 << false;
    QTest::newRow("trailing letters") << u"12px"_s << 0 << false;
    QTest::newRow("too large") << u"99999999999"_s << 0 << false;
}

void TestIniFile::integers()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    QFETCH(bool, valid);
    TZNIniFile file;
    file.Parse("[S]\r\nN=" + value.toLatin1() + "\r\n");
    if (!valid) {
        QVERIFY_THROWS_EXCEPTION(TZNConvertError, file.ReadInteger(u"S"_s, u"N"_s, 5));
        return;
    }
    QCOMPARE(file.ReadInteger(u"S"_s, u"N"_s, 5), expected);
    // A missing key gives the default, 5.
    QCOMPARE(file.ReadInteger(u"S"_s, u"Missing"_s, 5), 5);
}

void TestIniFile::lines()
{
    TZNIniFile file;
    file.Parse(TZNCodePage::Windows1251().FromUnicode(
        u"; comment\r\n\r\n  [Main]  \r\n  Text = a = b ; not a comment \r\nEmpty=\r\n[main]\r\nSecond=2\r\n"
        u"Text=later\r\n[Пути]\r\nЛог=C:\\Логи\\x.log\r\n"_s));
    // Blanks around a line go; the value is the rest of the line after "=".
    QCOMPARE(file.ReadString(u"MAIN"_s, u"text"_s), u" a = b ; not a comment"_s);
    // A key with an empty value exists, and reading it gives the empty value, not the default "x".
    QVERIFY(file.ValueExists(u"main"_s, u"Empty"_s));
    QCOMPARE(file.ReadString(u"main"_s, u"Empty"_s, u"x"_s), QString());
    // A section met twice is one; the first of two equal keys counts.
    QCOMPARE(file.ReadString(u"Main"_s, u"Second"_s), u"2"_s);
    // Cyrillic section and key names also match without regard to case, and the backslashes of the
    // value stay as written.
    QCOMPARE(file.ReadString(u"пути"_s, u"ЛОГ"_s), u"C:\\Логи\\x.log"_s);
    // A key known only in another section does not exist in this one.
    QVERIFY(!file.ValueExists(u"Other"_s, u"Text"_s));
}

void TestIniFile::roundTrip_data()
{
    // The encoding of the file is chosen by its byte-order mark: none means Windows-1251.
    QTest::addColumn<QByteArray>("bom");
    QTest::newRow("ANSI") << QByteArray();
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF");
    QTest::newRow("UTF-16 LE with byte-order mark") << QByteArray("\xFF\xFE");
}

void TestIniFile::roundTrip()
{
    QFETCH(QByteArray, bom);
    QTemporaryDir dir;
    const QString name = dir.filePath(u"ZOVerOzidod.ini"_s);
    const QString text = u"[Unknown]\r\nKept=значение\r\n[ZOVerOzidodMainForm]\r\nRecent_0=C:\\Логи\\a.log\r\n"_s;
    QByteArray bytes;
    if (bom.isEmpty())
        bytes = TZNCodePage::Windows1251().FromUnicode(text);
    else if (bom.startsWith("\xEF"))
        bytes = bom + text.toUtf8();
    else
        bytes = bom + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QFile out(name);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    TZNIniFile file(name);
    QVERIFY(file.Load());
    QCOMPARE(file.ReadString(u"ZOVerOzidodMainForm"_s, u"Recent_0"_s), u"C:\\Логи\\a.log"_s);
    // WriteBool writes TRUE, as the reread below shows.
    file.WriteBool(u"ZOVerOzidodMainForm"_s, u"Filtered"_s, true);
    // Section and key are spelled in other cases here, yet they update the existing key, which
    // keeps its first spelling.
    file.WriteInteger(u"zoverozidodmainform"_s, u"RECENT_0"_s, -3);
    QString error;
    QVERIFY2(file.Save(error), qPrintable(error));

    QFile in(name);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray written = in.readAll();
    // Save keeps the file's byte-order mark, and with it the file's encoding.
    QVERIFY(written.startsWith(bom));
    TZNIniFile again(name);
    QVERIFY(again.Load());
    // A section the program does not use survives the save unchanged.
    QCOMPARE(again.ReadString(u"Unknown"_s, u"Kept"_s), u"значение"_s);
    QCOMPARE(again.ReadInteger(u"ZOVerOzidodMainForm"_s, u"Recent_0"_s, 0), -3);
    QCOMPARE(again.ReadString(u"ZOVerOzidodMainForm"_s, u"Filtered"_s), u"TRUE"_s);
    if (bom.isEmpty()) {
        // One key per line in the ANSI page, the key keeping its first spelling.
        QVERIFY(written.contains("Recent_0=-3\r\n"));
        QVERIFY(written.contains(TZNCodePage::Windows1251().FromUnicode(u"Kept=значение\r\n"_s)));
    }
}

void TestIniFile::readOnlyIsNeverWritten()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(u"ZOVerOzidod.ini"_s);
    QFile out(name);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("[S]\r\nA=1\r\n");
    out.close();
    // The file is made read-only. Save must still report success, and the file keeps its old
    // bytes.
    QVERIFY(QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    TZNIniFile file(name);
    QVERIFY(file.Load());
    QCOMPARE(file.ReadInteger(u"S"_s, u"A"_s, 0), 1);
    file.WriteInteger(u"S"_s, u"A"_s, 2);
    QString error;
    QVERIFY(file.Save(error));
    QFile in(name);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), QByteArray("[S]\r\nA=1\r\n"));
}

void TestIniFile::failedWriteKeepsTheOldFile()
{
    // The folder of the file is a file: nothing can be written there, and
    // the failure says why.
    QTemporaryDir dir;
    // A file named "config" stands where the folder should be, so the settings path below cannot
    // be created.
    QFile blocker(dir.filePath(u"config"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.write("not a folder");
    blocker.close();
    TZNIniFile file(dir.filePath(u"config/ZOVerOzidod.ini"_s));
    file.WriteInteger(u"S"_s, u"A"_s, 2);
    QString error;
    // Save fails with an explanation, and the file in the way is left untouched.
    QVERIFY(!file.Save(error));
    QVERIFY2(error.startsWith(u"Cannot write the settings file "_s), qPrintable(error));
    QVERIFY(blocker.open(QIODevice::ReadOnly));
    QCOMPARE(blocker.readAll(), QByteArray("not a folder"));
}

void TestIniFile::onlyARegularFileOfSaneSizeIsRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem"); // empty: read

#ifndef Q_OS_WIN
    // Qt's links on Windows are shortcut files, which are no settings.
    QTest::newRow("link to a regular file: read") << u"link"_s << QString();
#endif
    // The file is exactly the size limit and must be read. One more line makes it too large.
    QTest::newRow("as large as allowed: read") << u"largest"_s << QString();
    QTest::newRow("folder") << u"folder"_s << u"is a folder"_s;
    // Reading these would wait for a writer for ever, or never end.
    QTest::newRow("FIFO") << u"fifo"_s << u"not a regular file"_s;
    // A link to a device or a pipe; a pipe of the test's own, so that a
    // file written through the link harms nothing.
    QTest::newRow("link to a FIFO") << u"linkToFifo"_s << u"not a regular file"_s;
    QTest::newRow("too large") << u"large"_s << u"larger than 4 MiB"_s;
}

void TestIniFile::onlyARegularFileOfSaneSizeIsRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);

    QTemporaryDir dir;
    const QString name = dir.filePath(u"ZOVerOzidod.ini"_s);
    const QString target = dir.filePath(u"elsewhere.ini"_s);
    const QByteArray settings = "[S]\r\nA=1\r\n";
    const auto write = [](const QString &AName, const QByteArray &ABytes) {
        QFile out(AName);
        return out.open(QIODevice::WriteOnly) && out.write(ABytes) == ABytes.size();
    };
    if (kind == u"link") {
        QVERIFY(write(target, settings));
        QVERIFY(QFile::link(target, name));
    } else if (kind == u"largest" || kind == u"large") {
        // The 10 bytes of settings, "; ", the filler and "\r\n" add up to MaxFileSize: 10 + 2 +
        // (Max − 14) + 2. The "large" row adds 5 more bytes.
        QByteArray bytes = settings + "; " + QByteArray(TZNIniFile::MaxFileSize - settings.size() - 4, 'x') + "\r\n";
        if (kind == u"large")
            bytes += "B=2\r\n";
        QVERIFY(write(name, bytes));
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkdir(name));
    } else if (kind == u"fifo" || kind == u"linkToFifo") {
#ifdef Q_OS_UNIX
        const QString fifo = kind == u"fifo" ? name : target;
        // The FIFO is made at the settings path itself, or at the target that the link then names.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        if (fifo != name)
            QVERIFY(QFile::link(fifo, name));
#else
        QSKIP("no FIFOs here");
#endif
    }
    // What is in the file's place, taken now (a QFileInfo looks only when asked).
    const auto kindOf = [](const QString &AName) {
        const QFileInfo info(AName);
        return QStringList{info.isSymLink() ? u"link"_s : QString(), info.isDir() ? u"folder"_s : QString(),
                           info.isFile() ? u"file"_s : QString(), QString::number(info.size())};
    };
    // The state of the path before loading, to compare after Save when the load was refused.
    const QStringList before = kindOf(name);

    TZNIniFile file(name);
    // Load succeeds only when no problem is expected, and Problem() must contain the expected
    // words.
    QCOMPARE(file.Load(), problem.isEmpty());
    QVERIFY2(file.Problem().contains(problem) && file.Problem().isEmpty() == problem.isEmpty(),
             qPrintable(file.Problem()));
    // A refused file is not read, so the key gives its default, 0.
    QCOMPARE(file.ReadInteger(u"S"_s, u"A"_s, 0), problem.isEmpty() ? 1 : 0);

    // What was not read is not written over.
    file.WriteInteger(u"S"_s, u"A"_s, 3);
    QString error;
    // Save reports success even when the load was refused, but it leaves whatever stands at the
    // path as it was.
    QVERIFY2(file.Save(error), qPrintable(error));
    if (!problem.isEmpty()) {
        QCOMPARE(kindOf(name), before);
        return;
    }
    TZNIniFile again(name);
    QVERIFY(again.Load());
    QCOMPARE(again.ReadInteger(u"S"_s, u"A"_s, 0), 3);
    // A link stays a link: the file it names is the one written.
    QCOMPARE(QFileInfo(name).isSymLink(), kind == u"link");
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_ZNIniFile.moc"
