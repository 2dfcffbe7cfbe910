// Whatever a log holds, the tool reads it to its end: no crash, no hang, a
// clear message where there is one to give, and every complete line once.

#include "ZNCliRun.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Returns the record count the tool prints. A run that did not finish gives -1, and any other
// nonzero exit gives -2, including a crash (-2 in TZNCliRun) or an error code such as 1. No record
// count is ever negative, so a failed run can never match an expected count.
qint64 Count(const QString &ALog, QByteArray *AError = nullptr)
{
    const TZNCliRun run = RunCli({QStringLiteral("count"), ALog});
    if (AError)
        *AError = run.Err;
    if (run.ExitCode != 0)
        return run.ExitCode == -1 ? -1 : -2;
    return run.Out.trimmed().toLongLong();
}

// Records of a text: the non-empty pieces between CR LF pairs.
qint64 ExpectedRecords(const QByteArray &AText)
{
    // Counts the non-empty pieces between CR LF pairs. Example "a\r\n\r\nb" (6 bytes): at=1 gives
    // "a" and 1 record, start=3; at=3 gives an empty piece, start=5; at=-1 gives end=6 > 5 and 2
    // records. A lone CR or LF never splits a piece.
    qint64 records = 0;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = AText.indexOf("\r\n", start);
        const qsizetype end = at < 0 ? AText.size() : at;
        // Adds one only when the piece is non-empty, so CR LF CR LF adds nothing for the empty
        // piece between the pairs.
        records += end > start;
        if (at < 0)
            return records;
        start = at + 2;
    }
}

// Bytes are reproducible from the seed. Without ARichInLineEnds each byte is bits 8 to 15 of a
// generated value. With it, the values divisible by 7 (about one in seven) become CR or LF, picked
// by the value's parity, so stray CRs, stray LFs and real CR LF pairs all occur.
QByteArray Random(quint32 ASeed, qsizetype ALength, bool ARichInLineEnds)
{
    QRandomGenerator random(ASeed);
    QByteArray bytes(ALength, Qt::Uninitialized);
    for (char &byte : bytes) {
        const quint32 value = random.generate();
        byte = ARichInLineEnds && value % 7 == 0 ? "\r\n"[value % 2] : char(value >> 8);
    }
    return bytes;
}

// Runs the tool under /usr/bin/time to learn its peak memory (KiB; -1 when
// it cannot be measured here).
TZNCliRun RunMeasured(const QStringList &AArguments, qint64 &APeakKiB)
{
    // Stays -1 when /usr/bin/time is missing, its report cannot be read or its last line is not a
    // number. The run still goes ahead, so the caller can check the exit code and skip only the
    // memory check.
    APeakKiB = -1;
    const QString time = QStringLiteral("/usr/bin/time");
    if (!QFileInfo(time).isExecutable())
        return RunCli(AArguments, true);
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("peak"));
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    // "-f %M" asks GNU time for the maximum resident set size in KiB. "-o" sends that report to a
    // file, so the tool's standard error holds only its own messages. The standard output is
    // discarded as in RunCli.
    process.start(time, QStringList{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), report,
                                    QStringLiteral(ZN_CLI_PATH)}
                            + AArguments);
    const TZNCliRun run = FinishCliRun(process, 300000);
    QFile file(report);
    if (file.open(QIODevice::ReadOnly)) {
        // A killed command leaves a line about its signal first.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        bool ok = false;
        // Takes the last line: any signal note comes before the figure.
        const qint64 peak = lines.last().trimmed().toLongLong(&ok);
        if (ok)
            APeakKiB = peak;
    }
    return run;
}

} // namespace

// Feeds the tool logs that no writer would produce, from random bytes to sparse files of several
// GiB. Each log must be read to its end within a memory bound. All files live in FDir for the
// whole test case, so the sparse file made by one row of boundedInMemory is reused by the next.
class TestBadInput : public QObject
{
    Q_OBJECT
private slots:
    void readsToTheEnd_data();
    void readsToTheEnd();
    void lineBeyondTwoGigabytes();
    void boundedInMemory_data();
    void boundedInMemory();

private:
    QTemporaryDir FDir;
};

void TestBadInput::readsToTheEnd_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("binary data") << Random(1, 3 << 20, false);
    QTest::newRow("binary data rich in CR and LF") << Random(2, 3 << 20, true);
    // The explicit length of 14 keeps the NUL bytes; without it the literal would end at its first
    // NUL.
    QTest::newRow("NUL bytes inside lines") << QByteArray("a\0b\tc\0\r\n\0\0\0\r\nz", 14);
    QTest::newRow("bytes without a character in Windows-1251") << QByteArray("\x98\x98\t\x98\r\n\x98");
    // 100 << 20 is 100 MiB of one line with no CR LF: one record.
    QTest::newRow("100 MB line without a line end") << QByteArray(100 << 20, 'x');
    QTest::newRow("only CR bytes") << QByteArray(1 << 20, '\r');
    QTest::newRow("only LF bytes") << QByteArray(1 << 20, '\n');
    // 1 << 18 pairs make 512 KiB of nothing but line ends: zero records.
    QTest::newRow("only CR LF pairs") << QByteArray("\r\n").repeated(1 << 18);
}

void TestBadInput::readsToTheEnd()
{
    QFETCH(QByteArray, content);
    // The file is named after the row, spaces replaced, so each row writes its own file.
    const QString name = FDir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();
    // The tool's count must match the CR LF rule of ExpectedRecords. Both dump formats must then
    // exit 0 and say nothing on standard error. Their output is discarded, as it can be large.
    QCOMPARE(Count(name), ExpectedRecords(content));
    for (const char *format : {"jsonl", "tsv"}) {
        const TZNCliRun dump =
            RunCli({QStringLiteral("dump"), QStringLiteral("--format"), QString::fromLatin1(format), name}, true);
        QCOMPARE(dump.ExitCode, 0);
        QVERIFY2(dump.Err.isEmpty(), dump.Err.constData());
    }
}

void TestBadInput::lineBeyondTwoGigabytes()
{
    // A sparse file of 2.5 GiB: a few lines, and holes that are lines of NUL
    // bytes, one of them longer than 2 GiB.
    const QString name = FDir.filePath(QStringLiteral("sparse.log"));
    // 5 << 29 is 2.5 GiB. The file is "first\r\n" (7 bytes), a hole up to size - 6 and "\r\nlast".
    // The NUL line between them is size - 13 = 2684354553 bytes, past 2^31 = 2147483648, so the
    // count is 3.
    const qint64 size = (qint64(5) << 29) + 6;
    {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("first\r\n") == 7);
        QVERIFY(file.resize(size - 6));
        QVERIFY(file.seek(size - 6));
        QVERIFY(file.write("\r\nlast") == 6);
    }
    QCOMPARE(QFileInfo(name).size(), size);
    QByteArray error;
    QCOMPARE(Count(name, &error), 3);
    QVERIFY2(error.isEmpty(), error.constData());
}

void TestBadInput::boundedInMemory_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("exitCode");
    // An upper bound on the run's peak resident memory, compared as peakMiB * 1024 KiB.
    QTest::addColumn<qint64>("peakMiB"); // at most

    // Holes of 5 GiB read as NUL bytes: one line of 5 GiB, kept as its first
    // 64 MiB. A dump writes that line escaped, six bytes per NUL.
    QTest::newRow("count: 5 GiB sparse file") << QStringLiteral("count") << QStringLiteral("sparse") << 0
                                              << qint64(192);
    QTest::newRow("dump: 5 GiB sparse file") << QStringLiteral("dump") << QStringLiteral("sparse") << 0
                                             << qint64(1024);
    // One event of one line, kept as its first 64 MiB (decoded: 128 MiB).
    QTest::newRow("dump: replication log with a line of 600 MB")
        << QStringLiteral("dump") << QStringLiteral("repl") << 0 << qint64(400);
    // Opening it would wait for a writer for ever: refused at once.
    QTest::newRow("count: FIFO") << QStringLiteral("count") << QStringLiteral("fifo") << 1 << qint64(64);
    // The reader may not run ahead of the formatting and the output.
    QTest::newRow("dump: 400 MB log") << QStringLiteral("dump") << QStringLiteral("big") << 0 << qint64(128);
}

void TestBadInput::boundedInMemory()
{
    QFETCH(QString, command);
    QFETCH(QString, fixture);
    QFETCH(int, exitCode);
    QFETCH(qint64, peakMiB);

    QString name;
    qint64 records = -1;
    if (fixture == u"sparse") {
        name = FDir.filePath(QStringLiteral("sparse5g.log"));
        // 5 << 30 is 5 GiB. The 24-byte tail ends the NUL hole with a CR LF, so the records are
        // the NUL line, "second to last" and "last": 3.
        const qint64 size = qint64(5) << 30;
        const QByteArray tail = "\r\nsecond to last\r\nlast\r\n";
        // The count row creates the sparse file and the dump row reuses it; a sparse file takes
        // almost no disk.
        if (!QFileInfo::exists(name)) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(size - tail.size()));
            QVERIFY(file.seek(size - tail.size()));
            QCOMPARE(file.write(tail), tail.size());
        }
        records = 3;
    } else if (fixture == u"fifo") {
#ifdef Q_OS_UNIX
        name = FDir.filePath(QStringLiteral("fifo.log"));
        // A FIFO left by an earlier run would make mkfifo fail.
        QFile::remove(name);
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
#else
        QSKIP("no FIFOs here");
#endif
    } else if (fixture == u"repl") {
        // The name has the form of a replication log. That single line is 600 × 1 MiB plus CR LF.
        name = FDir.filePath(QStringLiteral("x_Передача_данных_на_ЦО.log"));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray chunk(1 << 20, 'x');
        for (int i = 0; i < 600; ++i)
            QCOMPARE(file.write(chunk), chunk.size());
        QCOMPARE(file.write("\r\n"), 2);
    } else {
        name = FDir.filePath(QStringLiteral("big.log"));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray lines;
        for (int i = 0; i < 4096; ++i)
            lines += "22.01.2024\t10:11:12.345\tMain(4312)\tSRV1\tUSER1\t\tEError\tMessage " + QByteArray::number(i)
                     + " <- Orders.TOrderForm.SaveClick (418) <- Forms.TForm.Click\tClient.exe\t2.4.1.300\r\n";
        // Whole copies of the 4096-line block are written until the file reaches 400 MiB.
        while (file.size() < (qint64(400) << 20))
            QCOMPARE(file.write(lines), lines.size());
    }
    qint64 peakKiB = -1;
    const TZNCliRun run = RunMeasured({command, name}, peakKiB);
    // The two big files are deleted at once, before the checks, which may end the function.
    if (fixture == u"big" || fixture == u"repl")
        QFile::remove(name);
    QVERIFY2(run.ExitCode == exitCode, run.Err.constData());
    // A failed run must name the file in its message, and a good one must be silent on standard
    // error.
    if (exitCode != 0)
        QVERIFY2(run.Err.contains(QFile::encodeName(name)), run.Err.constData());
    else
        QVERIFY2(run.Err.isEmpty(), run.Err.constData());
    // The measured run threw its output away, so the count is read from a second, plain run.
    if (records >= 0 && command == u"count") {
        const TZNCliRun count = RunCli({command, name});
        QCOMPARE(count.Out.trimmed().toLongLong(), records);
    }
    // The exit code and message checks have run by now; only the memory bound is skipped.
    if (peakKiB < 0)
        QSKIP("peak memory cannot be measured here");
    qInfo("%s: peak memory %.1f MiB", QTest::currentDataTag(), peakKiB / 1024.0);
    QVERIFY2(peakKiB <= peakMiB * 1024, qPrintable(QStringLiteral("%1 KiB").arg(peakKiB)));
}

// The tests need an event loop but no windows.
QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_ZNBadInput.moc"
