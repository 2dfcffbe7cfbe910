// Memory reports: the chunk map and the module list of an "EMemoryReport" record.
#include "ZNCodePage.h"
#include "ZNMemoryReport.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A map of 65,536 digits with the given statuses at the given chunks, "0" elsewhere.
QByteArray Map(std::initializer_list<std::pair<int, char>> AChunks, int ALength = ZN_CHUNK_COUNT)
{
    QByteArray map(ALength, '0');
    for (const auto &[chunk, digit] : AChunks)
        map[chunk] = digit;
    return map;
}

} // namespace

class TestMemoryReport : public QObject
{
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void malformed_data();
    void malformed();
    void captions_data();
    void captions();
    void runs();
};

// Each row gives a whole "EMemoryReport" record, a chunk, and the caption expected for that chunk.
// The caption is the chunk's address, its status wording, then the module name, or nothing after
// the status.
void TestMemoryReport::decode_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QString>("caption");

    // The record is the map digits followed directly by the module list in Windows-1251. Entries
    // are split by ';', and each is a name, ':' and comma-separated chunk numbers. Here 31888 is
    // 0x7C90, so ntdll.dll covers exactly the chunk given status '6'.
    const QByteArray full = Map({{64, '5'}, {65, '5'}, {0x7C90, '6'}, {0x20, '1'}})
                            + TZNCodePage::Windows1251().FromUnicode(
                                u"C:\\Программы\\Client.exe:64,65;C:\\Windows\\System32\\ntdll.dll:31888"_s);
    // Chunk 64 times 0x10000 is 0x400000, hence "$00400000". Its digit '5' reads as "System Exe".
    QTest::newRow("the program") << full << 64 << u"$00400000: System Exe C:\\Программы\\Client.exe"_s;
    QTest::newRow("a name with a drive letter") << full << 0x7C90 << u"$7C900000: System/User DLL C:\\Windows\\System32\\ntdll.dll"_s;
    // Chunk 0x20 is in no entry, so the caption ends with the blank after the status.
    QTest::newRow("no module") << full << 0x20 << u"$00200000: FastMM Allocated "_s;
    QTest::newRow("without module list") << Map({{3, '4'}}) << 3 << u"$00030000: System Reserved "_s;
    // Both entries list chunk 8, and the later entry, b.dll, is the one shown.
    QTest::newRow("a later entry wins") << Map({}) + "a.dll:7,8;b.dll:8" << 8 << u"$00080000: Free b.dll"_s;
    // Chunk 7 is listed only by a.dll, so a.dll keeps it even though b.dll took chunk 8.
    QTest::newRow("the earlier one keeps the rest") << Map({}) + "a.dll:7,8;b.dll:8" << 7 << u"$00070000: Free a.dll"_s;
    // The map has only 2 digits. Chunk 40000 is 0x9C40, so "$9C400000", and it reads as free.
    QTest::newRow("a short map: the rest is free") << Map({{1, '2'}}, 2) << 40000 << u"$9C400000: Free "_s;
    // Empty entries are skipped and a trailing comma adds no chunk, unlike the ",," rejected in
    // malformed_data.
    QTest::newRow("empty entries and a final separator") << Map({}) + ";;x.dll:9,;" << 9 << u"$00090000: Free x.dll"_s;
    // An entry without ':' gives its chunks no module name.
    QTest::newRow("an entry without a name") << Map({}) + "11,12" << 12 << u"$000C0000: Free "_s;
    QTest::newRow("a name with no chunks") << Map({}) + "x.dll:;y.dll:5" << 5 << u"$00050000: Free y.dll"_s;
    // The highest chunk, 0xFFFF, maps to "$FFFF0000".
    QTest::newRow("the last chunk") << Map({{65535, '3'}}) + "top:65535" << 65535 << u"$FFFF0000: System Allocated top"_s;
}

void TestMemoryReport::decode()
{
    QFETCH(QByteArray, info);
    QFETCH(int, chunk);
    QFETCH(QString, caption);
    QCOMPARE(TZNMemoryReport::Decode(info).Caption(chunk), caption);
}

void TestMemoryReport::malformed_data()
{
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<QString>("message");

    // Chunks count from 0 and characters from 1: chunk 300 is character 301.
    QTest::newRow("a letter in the map") << Map({{300, 'x'}})
                                         << u"The memory map has 'x' at chunk 300 (character 301): a status digit is expected"_s;
    // A map shorter than 65,536 digits is still checked digit by digit.
    QTest::newRow("a blank in a short map") << QByteArray("01 2")
                                            << u"The memory map has ' ' at chunk 2 (character 3): a status digit is expected"_s;
    // Digits 7 to 9 get their own message, distinct from non-digits.
    QTest::newRow("a digit beyond 6") << Map({{5, '8'}})
                                      << u"The memory map has the status 8 at chunk 5 (character 6): statuses are 0 to 6"_s;
    // Module entries count from 1. The empty text between two commas is quoted as a failed number.
    QTest::newRow("two commas") << Map({}) + "a.dll:1,,2"
                                << u"The module entry 1 (\"a.dll\") has the chunk number \"\", which is not a number"_s;
    QTest::newRow("a name for a number") << Map({}) + "a.dll:1;b.dll:x2"
                                         << u"The module entry 2 (\"b.dll\") has the chunk number \"x2\", which is not a number"_s;
    // 65536 parses but is out of range, so the message gives it unquoted.
    QTest::newRow("beyond the last chunk") << Map({}) + "a.dll:65536"
                                           << u"The module entry 1 (\"a.dll\") has the chunk number 65536: chunks are 0 to 65535"_s;
    // A number too large to parse is reported as not a number, not as out of range.
    QTest::newRow("a huge number") << Map({}) + "a.dll:99999999999999999999"
                                   << u"The module entry 1 (\"a.dll\") has the chunk number \"99999999999999999999\", which is not a number"_s;
}

void TestMemoryReport::malformed()
{
    QFETCH(QByteArray, info);
    QFETCH(QString, message);
    // Decode must throw TZNMemoryReportError. Reaching QFAIL means it decoded, and any other
    // exception type escapes the catch and fails the test.
    try {
        TZNMemoryReport::Decode(info);
        QFAIL("decoded");
    } catch (const TZNMemoryReportError &e) {
        QCOMPARE(QString::fromStdString(e.what()), message);
    }
}

void TestMemoryReport::captions_data()
{
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QString>("address");
    // The data tags read chunk = row * 256 + column. The address is the chunk in four hex digits
    // followed by "0000".
    QTest::newRow("row 0, column 0") << 0 << u"$00000000"_s;
    QTest::newRow("row 1, column 0") << 256 << u"$01000000"_s;
    QTest::newRow("row 127, column 255") << 32767 << u"$7FFF0000"_s;
    QTest::newRow("upper half") << 0xBFFF << u"$BFFF0000"_s;
}

void TestMemoryReport::captions()
{
    QFETCH(int, chunk);
    QFETCH(QString, address);
    QCOMPARE(TZNMemoryReport::Address(chunk), address);
}

void TestMemoryReport::runs()
{
    // Chunks 64 to 66 share status '5', but the module list names only 64 and 65.
    const TZNMemoryReport report = TZNMemoryReport::Decode(Map({{64, '5'}, {65, '5'}, {66, '5'}}) + "exe:64,65");
    const std::vector<TZNMemoryReport::TRun> runs = report.Runs();
    // Runs split where the status or the module changes: 0–63 free, 64–65 "exe", 66 without a
    // module, then 67–65535 free.
    QCOMPARE(runs.size(), std::size_t(4));
    QCOMPARE(runs[0].First, 0);
    QCOMPARE(runs[0].Last, 63);
    QCOMPARE(runs[1].First, 64);
    QCOMPARE(runs[1].Last, 65);
    QCOMPARE(runs[1].Module, u"exe"_s);
    QCOMPARE(runs[2].First, 66);
    // Chunk 66 keeps the status of chunks 64–65 and is a separate run only because it has no
    // module.
    QCOMPARE(runs[2].Status, csExSysExe);
    QCOMPARE(runs[2].Module, QString());
    QCOMPARE(runs[3].Last, 65535);
}

QTEST_GUILESS_MAIN(TestMemoryReport)
#include "tst_ZNMemoryReport.moc"
