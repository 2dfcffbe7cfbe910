/*
 * Checks TZNBackwardLineReader::Read, which hands over the lines of a file range newest first,
 * cutting only at CR LF. WriteFile puts a fixture in a temporary directory, and ReadWhole opens it
 * as a TZNLogFile and reads it from offset 0 to its size through ReadRange. ReadRange collects
 * each line with its block position and, on every line, reads the line's recorded place back from
 * the file to check that it still holds those bytes. ExpectedLines is the reference split for the
 * table-driven slots, which vary block size, line limit and tail handling. Separate slots cover
 * stopping on request, a file truncated during the read, and offsets past 2 GiB.
 */
#include "ZNBackwardLineReader.h"
#include "ZNLogFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using TLines = QList<QByteArray>;

namespace {

// Every call truncates the same log.txt, so successive calls in one directory replace the fixture.
// A short write aborts the run, because every later comparison would rest on the wrong bytes.
QString WriteFile(const QTemporaryDir &ADir, const QByteArray &AContent)
{
    const QString name = ADir.filePath(QStringLiteral("log.txt"));
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(AContent) != AContent.size())
        qFatal("cannot write the fixture");
    return name;
}

// Trusted oracle: the lines of a range, cut at every CR LF, newest first.
TLines ExpectedLines(const QByteArray &ARange)
{
    // Worked example: "A\r\nB" gives "A" and then "B", each prepended, so the result is {"B",
    // "A"}. A range ending in CR LF yields an empty newest line, and an empty range yields {""},
    // as the reader does.
    TLines lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = ARange.indexOf("\r\n", start);
        if (at < 0)
            break;
        lines.prepend(ARange.mid(start, at - start));
        start = at + 2;
    }
    lines.prepend(ARange.mid(start));
    return lines;
}

// Lines and BlockPositions run in parallel, one entry per handed-over line, in the order the
// reader handed them over.
struct TRead
{
    TLines Lines;
    QList<qint64> BlockPositions;
    TZNBackwardLineReader::TResult Result;
};

TRead ReadRange(const TZNLogFile &AFile, qint64 AEnd, qint64 AStart, TZNBackwardLineReader::TOptions AOptions,
                const std::function<void()> &AOnLine = {})
{
    TRead read;
    // Nothing sets this flag, so the read always runs to the end of the range unless it fails.
    std::atomic<bool> stop{false};
    read.Result = TZNBackwardLineReader::Read(AFile, AEnd, AStart, stop, AOptions,
                                              [&](QByteArray &&ALine, qint64 APosition, qint64 ALineStart,
                                                  qint64 ALineLength) {
                                                  // Records are read again by their place: it must hold
                                                  // the line's bytes (the kept part of a cut one), unless
                                                  // the test has cut the file meanwhile.
                                                  const qint64 kept = qMin(ALineLength, AOptions.MaxLineLength);
                                                  QByteArray again(qsizetype(kept), Qt::Uninitialized);
                                                  // The check is skipped when the file has become too
                                                  // short to hold the line, as in the shrinking test.
                                                  // An uncut line must be exactly the reread bytes,
                                                  // with nothing appended.
                                                  const bool placeHolds =
                                                      AFile.Size() < ALineStart + kept ||
                                                      (AFile.ReadAt(ALineStart, again.data(), kept) == kept &&
                                                       ALine.startsWith(again) &&
                                                       (ALineLength > AOptions.MaxLineLength || ALine.size() == kept));
                                                  // qVerify records a failure without returning from
                                                  // the callback, so the read goes on and later lines
                                                  // are still collected.
                                                  QTest::qVerify(placeHolds, "placeHolds", ALine.left(40).constData(),
                                                                 __FILE__, __LINE__);
                                                  read.Lines.append(ALine);
                                                  read.BlockPositions.append(APosition);
                                                  if (AOnLine)
                                                      AOnLine();
                                              });
    return read;
}

// The whole of AContent, written to a file of its own, read with AOptions.
TRead ReadWhole(const QByteArray &AContent, const TZNBackwardLineReader::TOptions &AOptions)
{
    QTemporaryDir dir;
    TZNLogFile file;
    if (file.Open(WriteFile(dir, AContent)) != TZNLogFile::TOpenResult::Opened)
        qFatal("cannot open the fixture");
    // The directory is still alive here, so the fixture exists for the whole read; it is removed
    // only when ReadWhole returns.
    return ReadRange(file, 0, AContent.size(), AOptions);
}

} // namespace

class TestBackwardLineReader : public QObject
{
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void matchesOracle();
    void overlongLinesKeepTheirStart_data();
    void overlongLinesKeepTheirStart();
    void heldBackTail_data();
    void heldBackTail();
    void stopsWhenAsked();
    void shrinkingFileGoesOnFromNewEnd();
    void positionsBeyondTwoGigabytes();
};

void TestBackwardLineReader::lines_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("blockSize");
    QTest::addColumn<TLines>("expected");

    const qint64 block = TZNBackwardLineReader::BlockSize;
    // A final CR LF ends the last line and opens an empty one, which comes first because it is the
    // newest.
    QTest::newRow("three lines with final CR LF") << QByteArray("A\r\nB\r\nC\r\n") << block << TLines{"", "C", "B", "A"};
    QTest::newRow("three lines without final CR LF") << QByteArray("A\r\nB\r\nC") << block << TLines{"C", "B", "A"};
    QTest::newRow("empty file gives one empty line") << QByteArray() << block << TLines{""};
    QTest::newRow("lone CR and lone LF stay inside the line")
        << QByteArray("a\rb\nc\r\nd") << block << TLines{"d", "a\rb\nc"};
    QTest::newRow("empty line in the middle") << QByteArray("A\r\n\r\nB") << block << TLines{"B", "", "A"};
    QTest::newRow("CR before CR LF belongs to the line") << QByteArray("a\r\r\nb") << block << TLines{"b", "a\r"};
    QTest::newRow("LF after CR LF belongs to the next line") << QByteArray("a\r\n\nb") << block << TLines{"\nb", "a"};
    // With 4-byte blocks the CR ends up in one block and the LF in the next, yet they still count
    // as one separator.
    QTest::newRow("CR LF split across blocks") << QByteArray("abc\r\ndef") << qint64(4) << TLines{"def", "abc"};
    QTest::newRow("range ends on a block boundary") << QByteArray("ab\r\ncd\r\n") << qint64(4) << TLines{"", "cd", "ab"};
    // Blocks of one byte put every CR and LF of each CR LF pair in different blocks.
    QTest::newRow("block of one byte") << QByteArray("x\r\n\r\ny") << qint64(1) << TLines{"y", "", "x"};
    const QByteArray longLine(120000, 'L');
    // This row covers a line longer than one block, which has to be joined across block boundaries
    // before it is handed over.
    QTest::newRow("line of 120,000 bytes spans three blocks")
        << (QByteArray("first\r\n") + longLine + "\r\nlast") << block << TLines{"last", longLine, "first"};
}

void TestBackwardLineReader::lines()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, blockSize);
    QFETCH(TLines, expected);
    TZNBackwardLineReader::TOptions options;
    options.BlockSize = blockSize;
    const TRead read = ReadWhole(content, options);
    QCOMPARE(read.Result.Status, TZNBackwardLineReader::TStatus::Done);
    QCOMPARE(read.Lines, expected);
}

void TestBackwardLineReader::overlongLinesKeepTheirStart_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("blockSize");
    QTest::addColumn<int>("tail"); // TTail
    QTest::addColumn<TLines>("expected");
    QTest::addColumn<qint64>("heldBack");

    // The limit is 4 bytes throughout.
    const int push = int(TZNBackwardLineReader::TTail::Push);
    const int holdBack = int(TZNBackwardLineReader::TTail::HoldBack);
    // The line "abcdefgh" is 8 bytes, so it keeps its first 4 bytes and gets a note built from the
    // kept and full lengths.
    QTest::newRow("inside one block") << QByteArray("abcdefgh\r\nxy") << qint64(1000) << push
                                      << TLines{"xy", "abcd" + ZNCutLineNote(4, 8)} << qint64(0);
    QTest::newRow("across many blocks") << QByteArray("first\r\n0123456789\r\nab") << qint64(3) << push
                                        << TLines{"ab", "0123" + ZNCutLineNote(4, 10), "firs" + ZNCutLineNote(4, 5)}
                                        << qint64(0);
    QTest::newRow("CR LF split between blocks") << QByteArray("abcdefg\r\nz") << qint64(1) << push
                                                << TLines{"z", "abcd" + ZNCutLineNote(4, 7)} << qint64(0);
    // A line exactly at the limit is handed over whole, with no note.
    QTest::newRow("as long as the limit") << QByteArray("abcd\r\nwxyz") << qint64(2) << push
                                          << TLines{"wxyz", "abcd"} << qint64(0);
    QTest::newRow("as long as the limit, behind a CR LF split between blocks")
        << QByteArray("ab\r\nwxyz") << qint64(1) << push << TLines{"wxyz", "ab"} << qint64(0);
    // HoldBack keeps the unfinished last line back. HeldBackBytes is 10, its full length, even
    // though only 4 bytes would be kept of a cut line.
    QTest::newRow("held back tail counts all its bytes")
        << QByteArray("ab\r\n0123456789") << qint64(3) << holdBack << TLines{"ab"} << qint64(10);
}

void TestBackwardLineReader::overlongLinesKeepTheirStart()
{
    QFETCH(QByteArray, content);
    QFETCH(qint64, blockSize);
    QFETCH(int, tail);
    QFETCH(TLines, expected);
    QFETCH(qint64, heldBack);
    TZNBackwardLineReader::TOptions options;
    options.BlockSize = blockSize;
    // The line limit of 4 bytes applies to every row of this table.
    options.MaxLineLength = 4;
    options.Tail = static_cast<TZNBackwardLineReader::TTail>(tail);
    const TRead read = ReadWhole(content, options);
    QCOMPARE(read.Result.Status, TZNBackwardLineReader::TStatus::Done);
    QCOMPARE(read.Lines, expected);
    QCOMPARE(read.Result.HeldBackBytes, heldBack);
}

void TestBackwardLineReader::matchesOracle()
{
    // Random text rich in CR and LF, read whole and from the middle with many
    // block sizes: every CR LF ends a line wherever the blocks fall.
    QRandomGenerator random(20261212);
    // CR and LF each appear twice among the six characters, so two thirds of the bytes are
    // separators. This yields many CR LF pairs, lone CRs and lone LFs.
    const char alphabet[] = {'\r', '\n', 'a', 'b', '\r', '\n'};
    QTemporaryDir dir;
    for (int round = 0; round < 200; ++round) {
        QByteArray content;
        const int length = int(random.bounded(0, 120));
        for (int i = 0; i < length; ++i)
            content.append(alphabet[random.bounded(int(sizeof alphabet))]);
        TZNLogFile file;
        QCOMPARE(file.Open(WriteFile(dir, content)), TZNLogFile::TOpenResult::Opened);
        // The random start can fall between a CR and its LF. The reference then sees a leading LF,
        // which belongs to the first line.
        const qint64 end = length ? random.bounded(0, length) : 0;
        // The block sizes run from single bytes up to one larger than any content, so separators
        // land both on and across block boundaries.
        for (qint64 blockSize : {1, 2, 3, 5, 8, 51200}) {
            TZNBackwardLineReader::TOptions options;
            options.BlockSize = blockSize;
            const TRead read = ReadRange(file, end, length, options);
            const TLines expected = ExpectedLines(content.mid(end));
            // qFatal prints the content percent-encoded, so the CR and LF bytes of a failing case
            // stay visible.
            if (read.Lines != expected)
                qFatal("mismatch for %s from %lld, block %lld", content.toPercentEncoding().constData(),
                       static_cast<long long>(end), static_cast<long long>(blockSize));
        }
    }
}

void TestBackwardLineReader::heldBackTail_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<TLines>("expected");
    QTest::addColumn<qint64>("heldBack");
    QTest::newRow("complete lines only") << QByteArray("A\r\nB\r\n") << TLines{"", "B", "A"} << qint64(0);
    QTest::newRow("unfinished last line waits") << QByteArray("A\r\nB\r\npart") << TLines{"B", "A"} << qint64(4);
    // The unfinished "B\r" is held back whole, including its CR. That gives 2 held-back bytes, and
    // B is not handed over.
    QTest::newRow("unfinished CR LF waits") << QByteArray("A\r\nB\r") << TLines{"A"} << qint64(2);
    // Content with no CR LF at all hands over nothing and holds back all 7 bytes.
    QTest::newRow("nothing complete") << QByteArray("partial") << TLines{} << qint64(7);
}

void TestBackwardLineReader::heldBackTail()
{
    QFETCH(QByteArray, content);
    QFETCH(TLines, expected);
    QFETCH(qint64, heldBack);
    TZNBackwardLineReader::TOptions options;
    options.Tail = TZNBackwardLineReader::TTail::HoldBack;
    // Blocks of 3 bytes split CR LF pairs across block boundaries in these rows.
    options.BlockSize = 3;
    const TRead read = ReadWhole(content, options);
    QCOMPARE(read.Lines, expected);
    QCOMPARE(read.Result.HeldBackBytes, heldBack);
}

void TestBackwardLineReader::stopsWhenAsked()
{
    QTemporaryDir dir;
    TZNLogFile file;
    QCOMPARE(file.Open(WriteFile(dir, "a\r\nb\r\nc\r\nd\r\n")), TZNLogFile::TOpenResult::Opened);
    std::atomic<bool> stop{false};
    TLines lines;
    const auto result = TZNBackwardLineReader::Read(file, 0, file.Size(), stop, {},
                                                    [&](QByteArray &&ALine, qint64, qint64, qint64) {
                                                        lines.append(ALine);
                                                        // The flag is raised on the second line. The result
                                                        // must be Stopped, with no third line handed over
                                                        // after that.
                                                        stop = lines.size() == 2;
                                                    });
    QCOMPARE(result.Status, TZNBackwardLineReader::TStatus::Stopped);
    QCOMPARE(lines, (TLines{"", "d"}));
}

void TestBackwardLineReader::shrinkingFileGoesOnFromNewEnd()
{
    // The writer truncates the log while it is read: every line still in the
    // file is handed over, and the read does not fail.
    QTemporaryDir dir;
    QByteArray content;
    for (int i = 0; i < 40; ++i)
        content += "line " + QByteArray::number(i) + "\r\n";
    const QString name = WriteFile(dir, content);
    const qsizetype keep = content.indexOf("line 10\r\n");
    TZNLogFile file;
    QCOMPARE(file.Open(name), TZNLogFile::TOpenResult::Opened);
    TZNBackwardLineReader::TOptions options;
    options.BlockSize = 16;
    options.RestartOnShrink = true;
    bool truncated = false;
    // The callback runs after each handed-over line, so the file is truncated once, right after
    // the first line.
    const TRead read = ReadRange(file, 0, content.size(), options, [&] {
        if (!truncated) {
            truncated = true;
            QVERIFY(QFile::resize(name, keep));
        }
    });
    QCOMPARE(read.Result.Status, TZNBackwardLineReader::TStatus::Done);
    // Start equal to keep shows that the read went on from the new, shorter end.
    QCOMPARE(read.Result.Start, qint64(keep));
    const TLines stillThere = ExpectedLines(content.left(keep));
    // Lines handed over before the truncation come first. Only the final entries must match what
    // is left in the file, newest first.
    QVERIFY(read.Lines.size() >= stillThere.size());
    QCOMPARE(read.Lines.mid(read.Lines.size() - stillThere.size()), stillThere);
}

void TestBackwardLineReader::positionsBeyondTwoGigabytes()
{
    // A sparse file: the range read lies past the 2 GiB mark.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("sparse.log"));
    // That is 2^31 + 2^28 = 2415919104, past the largest value a signed 32-bit offset can hold.
    const qint64 at = (qint64(1) << 31) + (qint64(1) << 28);
    const QByteArray tail("\r\nfirst\r\nsecond\r\n");
    {
        QFile sparse(name);
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        // Resizing before the seek leaves a hole that the file system may store sparsely, so the
        // test needs little disk space.
        QVERIFY(sparse.resize(at));
        QVERIFY(sparse.seek(at));
        QCOMPARE(sparse.write(tail), tail.size());
    }
    TZNLogFile file;
    QCOMPARE(file.Open(name), TZNLogFile::TOpenResult::Opened);
    QCOMPARE(file.Size(), at + tail.size());
    // Starting two bytes past at skips the leading CR LF. That makes "first" the oldest line, and
    // the final CR LF yields the empty newest one.
    const TRead read = ReadRange(file, at + 2, file.Size(), {});
    QCOMPARE(read.Lines, (TLines{"", "second", "first"}));
    // The oldest line's block position must equal the range start at at + 2, which shows the
    // 64-bit position came through intact.
    QCOMPARE(read.BlockPositions.last(), at + 2);
}

QTEST_GUILESS_MAIN(TestBackwardLineReader)
#include "tst_ZNBackwardLineReader.moc"
