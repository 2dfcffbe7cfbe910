// %-escapes and the zoverozidod: links that name a log.

#include "ZNCodePage.h"
#include "ZNURLDecode.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The tests expect URLDecode to turn each %-escape into the one character of that code, and
// LogFileNameFromArgument to strip a link prefix, decode, and take the reading of a name that
// exists on disk.
class TestURLDecode : public QObject
{
    Q_OBJECT

private slots:
    void urlDecode_data();
    void urlDecode();
    void logFileName_data();
    void logFileName();
    void escapesOfAnExistingFile_data();
    void escapesOfAnExistingFile();
    void existingNameIsTakenAsItStands_data();
    void existingNameIsTakenAsItStands();
};

void TestURLDecode::urlDecode_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain text unchanged") << u"C:\\Logs\\app.log"_s << u"C:\\Logs\\app.log"_s;
    QTest::newRow("empty text") << QString() << QString();
    QTest::newRow("%20 is a space") << u"a%20b"_s << u"a b"_s;
    QTest::newRow("%41 is A") << u"%41"_s << u"A"_s;
    // Hex digits are read in either case.
    QTest::newRow("lower-case hex digits") << u"%5c%5C"_s << u"\\\\"_s;
    // %D0%9F stays two characters, U+00D0 and U+009F; URLDecode does not join bytes as UTF-8.
    QTest::newRow("each escape is one character") << u"%D0%9F"_s << u"\u00D0\u009F"_s;
    QTest::newRow("%FF is the last character") << u"%FF"_s << u"\u00FF"_s;
    QTest::newRow("plus stays") << u"a+b"_s << u"a+b"_s;
    // An escape of code zero yields no character.
    QTest::newRow("%00 yields nothing") << u"a%00b"_s << u"ab"_s;
    // In "%do" the 'd' is a hex digit but the 'o' is not, so the percent and both characters after
    // it go, leaving "100ne".
    QTest::newRow("malformed escape dropped with its two characters")
        << u"C:\\Logs\\100%done.log"_s << u"C:\\Logs\\100ne.log"_s;
    QTest::newRow("bad second digit drops both") << u"x%4Gy"_s << u"xy"_s;
    QTest::newRow("percent as last character dropped") << u"abc%"_s << u"abc"_s;
    // A single hex digit at the very end is taken as the whole escape: %4 gives U+0004.
    QTest::newRow("one digit at the end is an escape") << u"abc%4"_s << u"abc\u0004"_s;
    QTest::newRow("one non-digit at the end dropped") << u"abc%z"_s << u"abc"_s;
    // %25 gives a percent that is not read again together with the "41" behind it.
    QTest::newRow("percent escapes are not decoded twice") << u"%2541"_s << u"%41"_s;
    // "%%4" is one malformed escape and goes whole, leaving only "1".
    QTest::newRow("percent behind percent takes it along") << u"%%41"_s << u"1"_s;
    QTest::newRow("non-ASCII text unchanged") << u"Журнал №1.log"_s << u"Журнал №1.log"_s;
}

void TestURLDecode::urlDecode()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QCOMPARE(URLDecode(source), expected);
}

void TestURLDecode::logFileName_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain path") << u"C:\\Logs\\app.log"_s << u"C:\\Logs\\app.log"_s;
    // The long prefix is removed and the rest decoded, %5C giving a backslash.
    QTest::newRow("long prefix with escapes") << u"zoverozidod://C:%5CLogs%5Capp.log"_s << u"C:\\Logs\\app.log"_s;
    QTest::newRow("short prefix") << u"zoverozidod:C:\\Logs\\app.log"_s << u"C:\\Logs\\app.log"_s;
    // Prefixes match only in lower case; the text is decoded all the same.
    QTest::newRow("prefix in capitals not recognised")
        << u"ZOVERozidod:C:%5Cx.log"_s << u"ZOVERozidod:C:\\x.log"_s;
    // The long prefix and then the short one are each removed at most once, so long-then-short
    // loses both and short-then-long only the short one.
    QTest::newRow("long prefix then short prefix loses both")
        << u"zoverozidod://zoverozidod:C:/x.log"_s << u"C:/x.log"_s;
    QTest::newRow("short prefix then long prefix loses the short one")
        << u"zoverozidod:zoverozidod://x.log"_s << u"zoverozidod://x.log"_s;
    // The prefix is matched after decoding, so %3A serves as its colon.
    QTest::newRow("escaped colon of the prefix") << u"zoverozidod%3A//C:/x.log"_s << u"C:/x.log"_s;
    // After the short prefix the slash stays, leaving an absolute path.
    QTest::newRow("short prefix keeps one slash") << u"zoverozidod:/var/log/x.log"_s << u"/var/log/x.log"_s;
    QTest::newRow("percent in a plain path is decoded") << u"C:\\Logs\\100%done.log"_s << u"C:\\Logs\\100ne.log"_s;
    // A prefix with nothing behind it yields an empty name.
    QTest::newRow("long prefix alone") << u"zoverozidod://"_s << QString();
    QTest::newRow("short prefix alone") << u"zoverozidod:"_s << QString();
    // A prefix counts only at the start of the argument.
    QTest::newRow("prefix in the middle stays") << u"C:/zoverozidod:x"_s << u"C:/zoverozidod:x"_s;
    // Read otherwise, the escapes would make "zoverozidod:///", naming the root folder.
    QTest::newRow("malformed escapes have no other reading") << u"zove%%rozidod:///"_s << u"zoveozidod:///"_s;
}

void TestURLDecode::logFileName()
{
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    QCOMPARE(LogFileNameFromArgument(argument), expected);
}

void TestURLDecode::escapesOfAnExistingFile_data()
{
    QTest::addColumn<QString>("file"); // created in a scratch folder; empty: none
    QTest::addColumn<QByteArray>("escaped"); // the name's bytes, %-escaped
    QTest::addColumn<QString>("expected"); // the name taken, in that folder

    const QString cyrillic = u"Протокол.log"_s;
    // toPercentEncoding escapes every byte outside unreserved ASCII, so each byte of the Cyrillic
    // letters becomes its own %XX.
    const QByteArray utf8 = cyrillic.toUtf8().toPercentEncoding();
    const QByteArray ansi = TZNCodePage::Windows1251().FromUnicode(cyrillic).toPercentEncoding();
    // What a byte-wise decoding makes of the UTF-8 escapes: a character per byte.
    const QString oneCharPerByte = QString::fromLatin1(cyrillic.toUtf8());
    // Whichever reading of the escapes names the created file is the one taken.
    QTest::newRow("UTF-8 escapes of an existing file") << cyrillic << utf8 << cyrillic;
    QTest::newRow("Windows-1251 escapes of an existing file") << cyrillic << ansi << cyrillic;
    QTest::newRow("a character per byte wins when that file exists")
        << oneCharPerByte << utf8 << oneCharPerByte;
    // Nothing there yet: the name waited for is the one a user means.
    QTest::newRow("no such file: the UTF-8 reading, to be waited for") << QString() << utf8 << cyrillic;
    const QString folderAndFile = u"Папка/Новый.log"_s;
    QTest::newRow("no such file nor folder: the UTF-8 reading")
        << QString() << folderAndFile.toUtf8().toPercentEncoding("/") << folderAndFile;
    // Without a file, Windows-1251 bytes are not read as that code page; each byte becomes one
    // character.
    QTest::newRow("no such file, Windows-1251 escapes: a character per byte")
        << QString() << ansi << QString::fromLatin1(TZNCodePage::Windows1251().FromUnicode(cyrillic));
    // The trailing %D0 is an unfinished UTF-8 sequence, so the name falls back to a character per
    // byte.
    QTest::newRow("no such file, UTF-8 cut short: a character per byte")
        << QString() << QByteArray("%D0%9F%D0.log") << u"\u00D0\u009F\u00D0.log"_s;
    // A zero or malformed escape among UTF-8 bytes gives the plain decoding, with that escape
    // dropped.
    QTest::newRow("no such file, a zero escape beside UTF-8: as decoded")
        << QString() << QByteArray("%D0%9F%00.log") << u"\u00D0\u009F.log"_s;
    QTest::newRow("no such file, a malformed escape beside UTF-8: as decoded")
        << QString() << QByteArray("%D0%9F%G1.log") << u"\u00D0\u009F.log"_s;
}

void TestURLDecode::escapesOfAnExistingFile()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, escaped);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!file.isEmpty()) {
        QFile created(dir.filePath(file));
        QVERIFY(created.open(QIODevice::WriteOnly));
    }
    // Both prefixes must give the same name; the escaped bytes go in as Latin-1, one character per
    // byte.
    const QString folder = dir.path() + u'/';
    for (const QString &prefix : {u"zoverozidod://"_s, u"zoverozidod:"_s})
        QCOMPARE(LogFileNameFromArgument(prefix + folder + QString::fromLatin1(escaped)), folder + expected);
}

void TestURLDecode::existingNameIsTakenAsItStands_data()
{
    QTest::addColumn<QStringList>("files"); // created in a scratch folder
    QTest::addColumn<QString>("argument"); // the scratch folder's path stands for "DIR"
    QTest::addColumn<QString>("expected"); // the name taken, in that folder

    // Decoded, each of these would name the other file.
    QTest::newRow("malformed escape") << QStringList{u"a%G1.log"_s, u"a.log"_s} << u"DIR/a%G1.log"_s
                                      << u"a%G1.log"_s;
    // A plain argument naming an existing file is taken undecoded, though its decoding names
    // another existing file.
    QTest::newRow("zero escape") << QStringList{u"a%00.log"_s, u"a.log"_s} << u"DIR/a%00.log"_s << u"a%00.log"_s;
    QTest::newRow("well-formed escape") << QStringList{u"a%41.log"_s, u"aA.log"_s} << u"DIR/a%41.log"_s
                                        << u"a%41.log"_s;
    QTest::newRow("UTF-8 escapes") << QStringList{u"%D0%9F.log"_s, u"П.log"_s} << u"DIR/%D0%9F.log"_s
                                   << u"%D0%9F.log"_s;
    // Not there as it stands: decoded as before.
    QTest::newRow("missing name decoded") << QStringList{u"a.log"_s} << u"DIR/a%G1.log"_s << u"a.log"_s;
    // "b%41" exists only as a folder, which does not count, so it is decoded to bA.
    QTest::newRow("a folder is no file to open")
        << QStringList{u"b%41/"_s, u"bA"_s} << u"DIR/b%41"_s << u"bA"_s;
    // A link is decoded, whatever its path would name undecoded.
    QTest::newRow("link") << QStringList{u"a%41.log"_s, u"aA.log"_s} << u"zoverozidod://DIR/a%41.log"_s
                          << u"aA.log"_s;
}

void TestURLDecode::existingNameIsTakenAsItStands()
{
    QFETCH(QStringList, files);
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString &file : files) {
        // A trailing slash marks a folder to make instead of a file.
        if (file.endsWith(u'/')) {
            QVERIFY(QDir(dir.path()).mkdir(file));
            continue;
        }
        QFile created(dir.filePath(file));
        QVERIFY(created.open(QIODevice::WriteOnly));
    }
    // "DIR" in the argument stands for the scratch folder's path.
    argument.replace(u"DIR"_s, dir.path());
    QCOMPARE(LogFileNameFromArgument(argument), dir.filePath(expected));
}

QTEST_GUILESS_MAIN(TestURLDecode)
#include "tst_ZNURLDecode.moc"
