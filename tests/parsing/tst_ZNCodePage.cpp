// Decoding the log's 8-bit text.

#include "ZNCodePage.h"

#include <QStringDecoder>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Holds bytes 0 to 255 in order, so the index of each byte equals its value. Table checks and
// oracle comparisons index by byte through this.
QByteArray AllBytes()
{
    QByteArray bytes(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        bytes[b] = char(b);
    return bytes;
}

// The "prefix:" start checks that AppendUtf8 adds to the end of the buffer and does not replace
// its contents.
QByteArray Utf8Of(const TZNCodePage &APage, QByteArrayView AText)
{
    QByteArray out = "prefix:"_ba;
    APage.AppendUtf8(out, AText);
    return out;
}

} // namespace

// Checks the fixed Windows-1251 table, its decoding and its conversion to UTF-8, the round trip
// back to bytes, and which encoding names ByName accepts.
class TestCodePage : public QObject
{
    Q_OBJECT

private slots:
    void windows1251_data();
    void windows1251();
    void windows1251AgainstQt();
    void windows1251Text();
    void windows1251BackToBytes();
    void appendUtf8_data();
    void appendUtf8();
    void byName_data();
    void byName();
};

// The rows cover control and ASCII bytes, which map to themselves, and upper-half letters outside
// the contiguous А–я block. Byte 0x98, which has no character, must decode to U+FFFD.
void TestCodePage::windows1251_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("character");

    QTest::newRow("NUL") << 0x00 << 0x0000;
    QTest::newRow("TAB") << 0x09 << 0x0009;
    QTest::newRow("A") << 0x41 << 0x0041;
    QTest::newRow("DEL") << 0x7F << 0x007F;
    QTest::newRow("Ђ") << 0x80 << 0x0402;
    QTest::newRow("euro sign") << 0x88 << 0x20AC;
    QTest::newRow("0x98 has no character") << 0x98 << 0xFFFD;
    QTest::newRow("no-break space") << 0xA0 << 0x00A0;
    QTest::newRow("Ґ") << 0xA5 << 0x0490;
    QTest::newRow("Ё") << 0xA8 << 0x0401;
    QTest::newRow("«") << 0xAB << 0x00AB;
    QTest::newRow("І") << 0xB2 << 0x0406;
    QTest::newRow("і") << 0xB3 << 0x0456;
    QTest::newRow("ґ") << 0xB4 << 0x0491;
    QTest::newRow("ё") << 0xB8 << 0x0451;
    QTest::newRow("№") << 0xB9 << 0x2116;
    QTest::newRow("»") << 0xBB << 0x00BB;
    QTest::newRow("А") << 0xC0 << 0x0410;
    QTest::newRow("Я") << 0xDF << 0x042F;
    QTest::newRow("а") << 0xE0 << 0x0430;
    QTest::newRow("я") << 0xFF << 0x044F;
}

void TestCodePage::windows1251()
{
    QFETCH(int, byte);
    QFETCH(int, character);

    // Three views of one mapping must agree: ToUnicode of the single byte, the table indexed by
    // the byte value, and the UTF-8 appended after the prefix.
    const TZNCodePage page = TZNCodePage::Windows1251();
    const QByteArray text(1, char(byte));
    const QString expected{QChar(char16_t(character))};
    QCOMPARE(page.ToUnicode(text), expected);
    QVERIFY(page.Table());
    QCOMPARE(int(page.Table()[byte]), character);
    QCOMPARE(Utf8Of(page, text), "prefix:"_ba + expected.toUtf8());
}

// The whole table against Qt's own converter, where Qt has one.
void TestCodePage::windows1251AgainstQt()
{
    // Qt's own decoder serves as the oracle for all 256 bytes. The test is skipped where Qt has no
    // converter for this code page.
    QStringDecoder oracle("windows-1251");
    if (!oracle.isValid())
        QSKIP("Qt has no windows-1251 converter here (built without ICU)");
    const QByteArray bytes = AllBytes();
    const QString expected = oracle.decode(bytes);
    // Both results must have 256 characters, so each byte gives exactly one UTF-16 unit and none
    // is dropped or combined.
    QCOMPARE(expected.size(), 256);
    const QString actual = TZNCodePage::Windows1251().ToUnicode(bytes);
    QCOMPARE(actual.size(), 256);
    for (int b = 0; b < 256; ++b) {
        if (b == 0x98)
            continue; // undefined in the code page; ours gives U+FFFD (row above)
        QVERIFY2(actual.at(b) == expected.at(b),
                 qPrintable(u"byte 0x%1: ours U+%2, Qt U+%3"_s.arg(b, 2, 16)
                                .arg(actual.at(b).unicode(), 4, 16, QLatin1Char('0'))
                                .arg(expected.at(b).unicode(), 4, 16, QLatin1Char('0'))));
    }
}

void TestCodePage::windows1251Text()
{
    const TZNCodePage page = TZNCodePage::Windows1251();
    // The literal is broken after "\xb9" because a hex escape takes every hex digit that follows
    // it. Without the break, the "5" would join the escape.
    const QByteArray text = "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0! \xb9" "5 \xab\xc5\xb8\xbb"_ba;
    QCOMPARE(page.ToUnicode(text), u"Привет, мир! №5 «Её»"_s);
    // Empty input decodes to an empty string.
    QCOMPARE(page.ToUnicode(QByteArray()), QString());
    QCOMPARE(page.Name(), u"windows-1251"_s);
}

void TestCodePage::windows1251BackToBytes()
{
    const TZNCodePage page = TZNCodePage::Windows1251();
    QByteArray bytes = AllBytes();
    // Byte 0x98 is removed because it decodes to U+FFFD, and U+FFFD encodes back as '?', as the
    // next comparison shows. The other 255 bytes must survive the round trip unchanged.
    bytes.remove(0x98, 1);
    QCOMPARE(page.FromUnicode(page.ToUnicode(bytes)), bytes);
    // Characters the code page lacks, the replacement character included.
    QCOMPARE(page.FromUnicode(u"aä\uFFFDЖ"_s), "a??\xc6"_ba);
}

void TestCodePage::appendUtf8_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("text");

    const QByteArray all = AllBytes();
    // Each row names an encoding and gives bytes to decode. What is appended must always equal the
    // UTF-8 of that encoding's own ToUnicode result.
    QTest::newRow("windows-1251, every byte") << u"windows-1251"_s << all;
    QTest::newRow("utf-8, Cyrillic") << u"utf-8"_s << u"Привет, №5"_s.toUtf8();
    // Invalid UTF-8 is included so that AppendUtf8 has to handle malformed sequences exactly as
    // ToUnicode does.
    QTest::newRow("utf-8, invalid sequences") << u"utf-8"_s << "ok \xff \xc0\x80 \xd0"_ba;
    QTest::newRow("latin1, every byte") << u"latin1"_s << all;
    // The KOI8-R rows are added only where Qt has that converter.
    if (QStringDecoder("koi8-r").isValid())
        QTest::newRow("koi8-r, every byte") << u"koi8-r"_s << all;
}

// Appending UTF-8 gives the bytes of the decoded text, behind what was there.
void TestCodePage::appendUtf8()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, text);

    // Every name in these rows must be accepted, so an empty optional fails the test before it is
    // dereferenced.
    const std::optional<TZNCodePage> page = TZNCodePage::ByName(name);
    QVERIFY(page);
    QCOMPARE(Utf8Of(*page, text), "prefix:"_ba + page->ToUnicode(text).toUtf8());
}

void TestCodePage::byName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<QString>("decoded");

    // Every spelling of Windows-1251 must decode this pair the same way, with the undefined byte
    // 0x98 becoming U+FFFD.
    const QByteArray pe1251 = "\xcf\x98"_ba;
    const QString pe = u"П\uFFFD"_s;
    QTest::newRow("windows-1251") << u"windows-1251"_s << true << pe1251 << pe;
    QTest::newRow("Windows-1251 in capitals") << u"WINDOWS-1251"_s << true << pe1251 << pe;
    QTest::newRow("cp1251") << u"cp1251"_s << true << pe1251 << pe;
    QTest::newRow("CP1251") << u"CP1251"_s << true << pe1251 << pe;
    // Names are expected to match without regard to case and after surrounding blanks are trimmed.
    QTest::newRow("cp1251 with blanks around") << u" cp1251 "_s << true << pe1251 << pe;
    QTest::newRow("utf-8") << u"utf-8"_s << true << "\xd0\x9f"_ba << u"П"_s;
    QTest::newRow("UTF-8") << u"UTF-8"_s << true << "\xd0\x9f"_ba << u"П"_s;
    QTest::newRow("utf8") << u"utf8"_s << true << "\xd0\x9f"_ba << u"П"_s;
    QTest::newRow("latin1") << u"latin1"_s << true << "\xe4"_ba << u"ä"_s;
    if (QStringDecoder("koi8-r").isValid())
        QTest::newRow("koi8-r") << u"koi8-r"_s << true << "\xf0\xd2"_ba << u"Пр"_s;
    // Encodings whose units are wider than one byte are refused; the row name notes that CR LF
    // would become two bytes each. Unknown and empty names are refused too.
    QTest::newRow("utf-16 writes CR LF as two bytes each") << u"utf-16"_s << false << QByteArray() << QString();
    QTest::newRow("utf-16le") << u"UTF-16LE"_s << false << QByteArray() << QString();
    QTest::newRow("utf-32") << u"utf-32"_s << false << QByteArray() << QString();
    QTest::newRow("nonsense") << u"no-such-encoding"_s << false << QByteArray() << QString();
    QTest::newRow("empty name") << QString() << false << QByteArray() << QString();
}

void TestCodePage::byName()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, sample);
    QFETCH(QString, decoded);

    const std::optional<TZNCodePage> page = TZNCodePage::ByName(name);
    QCOMPARE(page.has_value(), accepted);
    if (!page)
        return;
    // Any accepted page must report a non-empty name.
    QVERIFY(!page->Name().isEmpty());
    QCOMPARE(page->ToUnicode(sample), decoded);
    // Line and field ends stay what they are.
    QCOMPARE(page->ToUnicode("a\tb\r\n"_ba), u"a\tb\r\n"_s);
    QCOMPARE(page->FromUnicode(u"a\tb\r\n"_s), "a\tb\r\n"_ba);
}

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_ZNCodePage.moc"
