// The command-line tool, run as a process on small logs written by the test.

#include "ZNBackwardLineReader.h"
#include "ZNCliRun.h"
#include "ZNCodePage.h"
#include "../tools/ZNWorkbookReader.h"
#include "ZNReadStringsFromEndThread.h"

#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QImage>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Column keys in the tool's output order. JsonLines checks every JSON record against them key by
// key, and the TSV header is them joined by tabs. There are 17, so each TSV line has 16 tabs.
const QStringList gNames = {
    u"OriginalRecordColumn"_s, u"DateColumn"_s,      u"TimeColumn"_s,    u"TIDColumn"_s,       u"DevCodeColumn"_s,
    u"UserColumn"_s,           u"InfoColumn"_s,      u"ExceptionColumn"_s, u"MessageColumn"_s, u"StackColumn"_s,
    u"AdditionalInfoColumn"_s, u"ModuleColumn"_s,    u"VersionColumn"_s, u"HZColumn"_s,        u"CompIdColumn"_s,
    u"LocalUserColumn"_s,      u"ExceptionShowed"_s,
};

// Milliseconds each QTRY wait on a following tool may take.
constexpr int FollowTimeout = 10000;

using TRun = TZNCliRun;

// The default run for the small logs here: output kept, one minute at most.
TRun Run(const QStringList &AArguments)
{
    return RunCli(AArguments, false, 60000);
}

// A record as JSON: the original line and the columns that have a value.
QJsonObject Record(const QString &AOriginal, const QList<std::pair<QString, QString>> &AValues)
{
    // Every column starts as null, so the object has all 17 keys like the tool's output, and only
    // the given columns get a value. A QString() becomes an empty JSON string, not null, as for an
    // empty field between two tabs.
    QJsonObject record;
    for (const QString &name : gNames)
        record.insert(name, QJsonValue::Null);
    record.insert(u"OriginalRecordColumn"_s, AOriginal);
    for (const auto &[name, value] : AValues)
        record.insert(name, value);
    return record;
}

// Declares the list in the caller's scope, before the do/while, so the test can use it afterwards.
// QVERIFY2 returns from the enclosing function, so the macro can only stand in a test function
// that returns nothing.
#define PARSE_JSON_RECORDS(out, records)                                                                            \
    QList<QJsonObject> records;                                                                                     \
    do {                                                                                                            \
        QByteArray problem;                                                                                         \
        QVERIFY2(JsonLines(out, gNames, records, problem), problem.constData());                                          \
    } while (false)

QStringList Originals(const QList<QJsonObject> &ARecords)
{
    QStringList originals;
    for (const QJsonObject &record : ARecords)
        originals << record.value(u"OriginalRecordColumn"_s).toString();
    return originals;
}

// The DateColumn of each TSV record line, header excluded.
QStringList TsvDates(const QByteArray &AOut)
{
    // Drops the empty piece behind the last line end and starts at 1 to skip the header. Field 1
    // is DateColumn because field 0 holds the original line; a line without a tab gives an empty
    // date.
    QStringList dates;
    QList<QByteArray> lines = AOut.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (qsizetype i = 1; i < lines.size(); ++i)
        dates << QString::fromUtf8(lines[i].split('\t').value(1));
    return dates;
}

bool WriteFile(const QString &APath, const QByteArray &ABytes, QIODevice::OpenMode AMode = QIODevice::WriteOnly)
{
    QFile file(APath);
    // False when the file cannot be opened or a write is short; the follow tests pass
    // QIODevice::Append to add to a log.
    return file.open(AMode) && file.write(ABytes) == ABytes.size();
}

// A tool left running in the background, its output collected as it comes.
class TFollower
{
public:
    // Output arrives only through these signals. Each lambda runs only while an event loop turns,
    // which the QTRY macros do while they wait, so Out, Err and Records see what has come by the
    // last wait.
    explicit TFollower(const QStringList &AArguments)
    {
        QObject::connect(&FProcess, &QProcess::readyReadStandardOutput, &FProcess,
                         [this] { FOut += FProcess.readAllStandardOutput(); });
        QObject::connect(&FProcess, &QProcess::readyReadStandardError, &FProcess,
                         [this] { FErr += FProcess.readAllStandardError(); });
        FProcess.start(QStringLiteral(ZN_CLI_PATH), AArguments);
    }
    ~TFollower()
    {
        // A tool still following is killed, so no process outlives the test.
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }

    QProcess &Process() { return FProcess; }
    const QByteArray &Out() const { return FOut; }
    const QByteArray &Err() const { return FErr; }
    // The original lines of the complete JSON lines so far.
    QStringList Records() const
    {
        QStringList records;
        // Only text up to the last line end is parsed, so a JSON line still being written is not
        // counted. A line that is not an object with that key shows as "<bad>" and makes the
        // comparison fail.
        const qsizetype end = FOut.lastIndexOf('\n');
        if (end < 0)
            return records;
        for (const QByteArray &line : FOut.left(end).split('\n'))
            records << QJsonDocument::fromJson(line).object().value(u"OriginalRecordColumn"_s).toString(u"<bad>"_s);
        return records;
    }

private:
    QProcess FProcess;
    QByteArray FOut;
    QByteArray FErr;
};

// Root reads a file whatever its permission bits, so the "no permission" case cannot be made.
bool RunningAsRoot()
{
#ifdef Q_OS_UNIX
    return geteuid() == 0;
#else
    return false;
#endif
}

} // namespace

// Runs the tool as a process on small logs written into FDir. FNextLog numbers each log, so rows
// and data functions never overwrite one another's files.
class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listsTheComputersLogs();
    void memoryMap_data();
    void memoryMap();
    void dumpJsonl();
    void dumpTsv();
    void dumpOrder_data();
    void dumpOrder();
    void count_data();
    void count();
    void timeline_data();
    void timeline();
    void dumpTimeRange_data();
    void dumpTimeRange();
    void encoding_data();
    void encoding();
    void logArgument_data();
    void logArgument();
    void logArgumentNamesTheFileMeant_data();
    void logArgumentNamesTheFileMeant();
    void usageErrors_data();
    void usageErrors();
    void informationOptions_data();
    void informationOptions();
    void exportWorkbook_data();
    void exportWorkbook();
    void exportTellsOfCutTexts();
    void exportStopsOnSignal_data();
    void exportStopsOnSignal();
    void unreadable_data();
    void unreadable();
    void followPrintsAppendedBatches();
    void followHoldsBackALineBeingWritten();
    void followLeavesOutALineCutAway();
    void followReadsTheRestFromTheRotatedCopy_data();
    void followReadsTheRestFromTheRotatedCopy();
    void followWaitsForTheLog_data();
    void followWaitsForTheLog();
    void followWaitsForTheNameALinkMeans();

private:
    QString Log(const QString &AName, const QByteArray &ABytes);

    QTemporaryDir FDir;
    int FNextLog = 0;
};

// Returns the path rather than void, so QVERIFY cannot be used here; a write failure ends the
// whole test with qFatal. The data functions call this too.
QString TestCli::Log(const QString &AName, const QByteArray &ABytes)
{
    const QString path = FDir.filePath(QString::number(++FNextLog) + u'-' + AName);
    if (!WriteFile(path, ABytes))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// ZN_CLI_PATH is the built tool's path, given at compile time; without the file every test would
// fail for the same reason.
void TestCli::initTestCase()
{
    QVERIFY(FDir.isValid());
    QVERIFY2(QFile::exists(QStringLiteral(ZN_CLI_PATH)), ZN_CLI_PATH);
}

namespace {

// Windows-1251: "Иванов", "Ошибка записи", "локальный".
const QByteArray gFullLine = "01.02.2024\t10:11:12.013\t4242\tDC7\t\xc8\xe2\xe0\xed\xee\xe2\tinfo\tEAccessViolation\t"
                             "\xce\xf8\xe8\xe1\xea\xe0 \xe7\xe0\xef\xe8\xf1\xe8 <- A.B.Save (12) <- ADDITIONAL INFO: x=1\t"
                             "app.exe\t1.2.3.4\thz\tCOMP-7\t\xeb\xee\xea\xe0\xeb\xfc\xed\xfb\xe9\t1"_ba;
const QString gFullText = u"01.02.2024\t10:11:12.013\t4242\tDC7\tИванов\tinfo\tEAccessViolation\t"
                          "Ошибка записи <- A.B.Save (12) <- ADDITIONAL INFO: x=1\t"
                          "app.exe\t1.2.3.4\thz\tCOMP-7\tлокальный\t1"_s;
// An empty line, a lone LF, quotes and a backslash; the last line has no CR LF.
const QByteArray gLog = gFullLine + "\r\n\r\n02.02.2024\t\t77\r\n03.02.2024\tq\"A\\\nB\r\n  04.02.2024 \xb9 5  "_ba;

} // namespace

void TestCli::dumpJsonl()
{
    // Expected records come in reverse file order, newest first. The empty line between the first
    // two CR LFs is no record, and the last line counts without its CR LF. The lone LF stays
    // inside its record and splits fields there as a tab does: TimeColumn ends before it and
    // TIDColumn is "B".
    const TRun run = Run({u"dump"_s, Log(u"dump.log"_s, gLog)});
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(run.Err, QByteArray());
    PARSE_JSON_RECORDS(run.Out, records);

    const QList<QJsonObject> expected = {
        Record(u"  04.02.2024 № 5  "_s, {{u"DateColumn"_s, u"04.02.2024 № 5"_s}}),
        Record(u"03.02.2024\tq\"A\\\nB"_s,
               {{u"DateColumn"_s, u"03.02.2024"_s}, {u"TimeColumn"_s, u"q\"A\\"_s}, {u"TIDColumn"_s, u"B"_s}}),
        Record(u"02.02.2024\t\t77"_s,
               {{u"DateColumn"_s, u"02.02.2024"_s}, {u"TimeColumn"_s, QString()}, {u"TIDColumn"_s, u"77"_s}}),
        Record(gFullText, {{u"DateColumn"_s, u"01.02.2024"_s},
                           {u"TimeColumn"_s, u"10:11:12.013"_s},
                           {u"TIDColumn"_s, u"4242"_s},
                           {u"DevCodeColumn"_s, u"DC7"_s},
                           {u"UserColumn"_s, u"Иванов"_s},
                           {u"InfoColumn"_s, u"info"_s},
                           {u"ExceptionColumn"_s, u"EAccessViolation"_s},
                           {u"MessageColumn"_s, u"Ошибка записи"_s},
                           {u"StackColumn"_s, u"<- A.B.Save (12)"_s},
                           {u"AdditionalInfoColumn"_s, u"<- ADDITIONAL INFO: x=1"_s},
                           {u"ModuleColumn"_s, u"app.exe"_s},
                           {u"VersionColumn"_s, u"1.2.3.4"_s},
                           {u"HZColumn"_s, u"hz"_s},
                           {u"CompIdColumn"_s, u"COMP-7"_s},
                           {u"LocalUserColumn"_s, u"локальный"_s},
                           {u"ExceptionShowed"_s, u"1"_s}}),
    };
    // Sizes are compared first so the loop below stays in range; each mismatch shows both records
    // as compact JSON.
    QCOMPARE(records.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QVERIFY2(records[i] == expected[i],
                 qPrintable(u"record %1\n   got:      %2\n   expected: %3"_s.arg(i)
                                .arg(QString::fromUtf8(QJsonDocument(records[i]).toJson(QJsonDocument::Compact)),
                                     QString::fromUtf8(QJsonDocument(expected[i]).toJson(QJsonDocument::Compact)))));
    }
}

void TestCli::dumpTsv()
{
    const TRun run = Run({u"dump"_s, u"--format"_s, u"tsv"_s, Log(u"dump.log"_s, gLog)});
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(run.Err, QByteArray());
    const QStringList lines = QString::fromUtf8(run.Out).split(u'\n');
    // Splitting after the final line end leaves an empty last piece, hence 6.
    QCOMPARE(lines.size(), 6); // header, 4 records, nothing behind the last line end
    QCOMPARE(lines[0], gNames.join(u'\t'));
    for (qsizetype i = 1; i <= 4; ++i)
        QCOMPARE(lines[i].count(u'\t'), gNames.size() - 1);
    // Only the original and DateColumn have values, so 15 empty fields follow: 2 + 15 = 17 fields.
    QCOMPARE(lines[1], u"  04.02.2024 № 5  \t04.02.2024 № 5"_s + QString(15, u'\t'));
    QCOMPARE(lines[2], u"03.02.2024\\tq\"A\\\\\\nB\t03.02.2024\tq\"A\\\\\tB"_s + QString(13, u'\t'));
    QCOMPARE(lines[3], u"02.02.2024\\t\\t77\t02.02.2024\t\t77"_s + QString(13, u'\t'));
    const QStringList fields = gFullText.split(u'\t');
    const QStringList message = {u"Ошибка записи"_s, u"<- A.B.Save (12)"_s, u"<- ADDITIONAL INFO: x=1"_s};
    // Field 0, the escaped original, is skipped. The 16 fields after it are the text's first 7,
    // the message split in three and the text's last 6 (from index 8): 7 + 3 + 6 = 16.
    QCOMPARE(lines[4].split(u'\t').mid(1), fields.mid(0, 7) + message + fields.mid(8));
    QCOMPARE(lines[5], QString());
}

void TestCli::dumpOrder_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("dates"); // in file order

    // Rows are sized in the backward reader's blocks, so line ends fall on, before and after block
    // boundaries.
    const qint64 block = TZNBackwardLineReader::BlockSize;
    // Lines of varied length; the second row is several of the printer's
    // chunks of work.
    for (const auto &[name, count, width] : {std::tuple{"many blocks", 6000, 97}, std::tuple{"many output chunks", 30000, 230}}) {
        QByteArray log;
        QStringList dates;
        for (int i = 0; i < count; ++i) {
            dates << QString::number(i);
            // Line i holds i % width x's, so line lengths vary through a full cycle; the dates are
            // the line numbers, which makes order errors visible.
            log += QByteArray::number(i) + "\ttime\t" + QByteArray(i % width, 'x') + "\r\n";
        }
        QTest::newRow(name) << log << dates;
    }
    // The lines behind "split" fill the last block less one, exactly, or plus one
    // byte: the CR LF before them straddles the block boundary, ends the block
    // before it or opens the block.
    for (const qint64 tailLength : {block - 1, block, block - 2, block + 1}) {
        QByteArray tail;
        QStringList tailDates;
        // Filler lines stop once the tail is within 40 bytes of tailLength. The last filler line
        // is at most about a dozen bytes, so 28 to 40 bytes are left for the last line.
        for (int i = 0; tail.size() < tailLength - 40; ++i) {
            tailDates << u"t"_s + QString::number(i);
            tail += "t" + QByteArray::number(i) + "\tfill\r\n";
        }
        // One last line takes the rest, its CR LF included.
        const QByteArray last = "last\t" + QByteArray(tailLength - tail.size() - 7, 'y') + "\r\n";
        tail += last;
        tailDates << u"last"_s;
        QTest::addRow("line end %lld bytes before the end", tailLength)
            << "first\r\nsplit\r\n"_ba + tail << QStringList{u"first"_s, u"split"_s} + tailDates;
    }
    // A line longer than two blocks cannot be taken from one block.
    QTest::newRow("line longer than two blocks")
        << "a\r\nlong\t"_ba + QByteArray(2 * block + 100, 'z') + "\r\nb"_ba
        << QStringList{u"a"_s, u"long"_s, u"b"_s};
}

void TestCli::dumpOrder()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, dates);

    const QString path = Log(u"order.log"_s, log);
    const TRun run = Run({u"dump"_s, u"--format=tsv"_s, path});
    QCOMPARE(run.ExitCode, 0);
    QStringList expected = dates;
    // Records come newest first, so the dates must come out in reverse file order.
    std::reverse(expected.begin(), expected.end());
    const QStringList actual = TsvDates(run.Out);
    QCOMPARE(actual.size(), expected.size());
    QCOMPARE(actual, expected);
    if (log.contains("long\t")) {
        const QByteArray longLine = run.Out.split('\n').value(2);
        QCOMPARE(longLine.count('z'), 2 * (2 * TZNBackwardLineReader::BlockSize + 100));
    }
    // The count must agree with the number of lines the data gives.
    const TRun counted = Run({u"count"_s, path});
    QCOMPARE(counted.ExitCode, 0);
    QCOMPARE(counted.Out, QByteArray::number(dates.size()) + '\n');
}

void TestCli::count_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<int>("records");

    // Only CR LF ends a line, and a record is any non-empty line, blanks included.
    QTest::newRow("empty log") << QByteArray() << 0;
    QTest::newRow("one line with CR LF") << "a\r\n"_ba << 1;
    QTest::newRow("last line without CR LF") << "a\r\nb"_ba << 2;
    QTest::newRow("single line without CR LF") << "a"_ba << 1;
    QTest::newRow("empty lines are no records") << "\r\n\r\na\r\n\r\nb\r\n\r\n"_ba << 2;
    QTest::newRow("only line ends") << "\r\n\r\n"_ba << 0;
    QTest::newRow("lone LF does not end a line") << "a\nb\r\nc\n"_ba << 2;
    QTest::newRow("lone CR does not end a line") << "a\rb\r\nc\r"_ba << 2;
    QTest::newRow("LF CR is no line end") << "a\n\rb"_ba << 1;
    QTest::newRow("blank line is a record") << " \r\n\t\r\n"_ba << 2;
}

void TestCli::count()
{
    QFETCH(QByteArray, log);
    QFETCH(int, records);

    const TRun run = Run({u"count"_s, Log(u"count.log"_s, log)});
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(run.Err, QByteArray());
    // The count is the whole standard output: the number and one LF.
    QCOMPARE(run.Out, QByteArray::number(records) + '\n');
}

QByteArray TimelineLine(const char *ADate, const char *ATime, const char *AException = "")
{
    // The fields are date, time, TID, DevCode, user, info, exception and message. An empty
    // AException leaves the exception field empty, which the timeline expectations count as no
    // exception.
    return QByteArray(ADate) + '\t' + ATime + "\t1\tDC7\tuser\tinfo\t" + AException + "\tmessage\r\n";
}

void TestCli::timeline_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QByteArray>("expected");

    // Written by several processes: out of time order, and across midnight.
    const QByteArray night = TimelineLine("05.03.2016", "23:59:59.999", "EAbort") + TimelineLine("06.03.2016", "00:00:00.000")
                             + TimelineLine("05.03.2016", "23:10:00", "EAbort") + TimelineLine("06.03.2016", "01:30:00.5");
    QTest::newRow("hours, out of order, across midnight")
        << QStringList{u"--bucket"_s, u"1h"_s} << night
        << "{\"start\":\"2016-03-05T23:00:00\",\"records\":2,\"exceptions\":2}\n"
           "{\"start\":\"2016-03-06T00:00:00\",\"records\":1,\"exceptions\":0}\n"
           "{\"start\":\"2016-03-06T01:00:00\",\"records\":1,\"exceptions\":0}\n"_ba;
    // Never placed at a guessed time.
    const QByteArray unreadable = TimelineLine("31.02.2016", "10:00:00") + TimelineLine("05.03.2016", "")
                                  + "free text\r\n"_ba + TimelineLine("05.03.2016", "10:00:09", "E");
    QTest::newRow("unreadable dates and times counted apart")
        << QStringList{u"--bucket=10s"_s} << unreadable
        << "{\"start\":\"2016-03-05T10:00:00\",\"records\":1,\"exceptions\":1}\n{\"unreadable\":3}\n"_ba;
    // In day buckets 05.03 gets 10:00:09 and the two EAbort records: 3 records, 3 exceptions. The
    // unreadable row leaves its exceptions field empty.
    QTest::newRow("tsv") << QStringList{u"--format"_s, u"tsv"_s, u"--bucket"_s, u"1d"_s} << unreadable + night
                         << "start\trecords\texceptions\n2016-03-05T00:00:00\t3\t3\n2016-03-06T00:00:00\t2\t0\n"
                            "unreadable\t3\t\n"_ba;
    // Two hours and a half take 1,000 buckets of 10 s, not of 1 s.
    QTest::newRow("default bucket fits a thousand") << QStringList() << night
                                                    << "{\"start\":\"2016-03-05T23:10:00\",\"records\":1,\"exceptions\":1}\n"
                                                       "{\"start\":\"2016-03-05T23:59:50\",\"records\":1,\"exceptions\":1}\n"
                                                       "{\"start\":\"2016-03-06T00:00:00\",\"records\":1,\"exceptions\":0}\n"
                                                       "{\"start\":\"2016-03-06T01:30:00\",\"records\":1,\"exceptions\":0}\n"_ba;
    // No unreadable line appears when no record is unreadable, as in the first row, so an empty
    // log prints nothing.
    QTest::newRow("empty log") << QStringList() << QByteArray() << QByteArray();
}

void TestCli::timeline()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, log);
    QFETCH(QByteArray, expected);

    const TRun run = Run(QStringList{u"timeline"_s} + options + QStringList{Log(u"timeline.log"_s, log)});
    // Standard error is compared before the exit code, so a failure report shows the tool's own
    // message.
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(run.Out, expected);
}

void TestCli::dumpTimeRange_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("times"); // of the records printed, newest first

    // The --from bound is included and --to is left out. ISO times and dd.MM.yyyy with a short
    // time are both read. Times are listed in reverse file order, not sorted by time.
    QTest::newRow("from, included") << QStringList{u"--from"_s, u"2016-03-06T00:00:00"_s}
                                    << QStringList{u"01:30:00.5"_s, u"00:00:00.000"_s};
    QTest::newRow("to, left out") << QStringList{u"--to=06.03.2016 0:00"_s}
                                  << QStringList{u"23:10:00"_s, u"23:59:59.999"_s};
    // From 23:59:59.999 included to 01:00 left out keeps 00:00:00.000 and 23:59:59.999, in reverse
    // file order.
    QTest::newRow("both, out of order") << QStringList{u"--from"_s, u"05.03.2016 23:59:59.999"_s, u"--to"_s, u"06.03.2016 1:00"_s}
                                        << QStringList{u"00:00:00.000"_s, u"23:59:59.999"_s};
    QTest::newRow("a date alone is its start") << QStringList{u"--from"_s, u"06.03.2016"_s}
                                               << QStringList{u"01:30:00.5"_s, u"00:00:00.000"_s};
    QTest::newRow("nothing in the range") << QStringList{u"--from"_s, u"2017-01-01"_s} << QStringList();
}

void TestCli::dumpTimeRange()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, times);
    // Records without a readable time lie in no range.
    const QByteArray log = TimelineLine("05.03.2016", "23:59:59.999") + TimelineLine("31.02.2016", "10:00:00")
                           + TimelineLine("06.03.2016", "00:00:00.000") + "free text\r\n"_ba
                           + TimelineLine("05.03.2016", "23:10:00") + TimelineLine("06.03.2016", "01:30:00.5");
    const TRun run = Run(QStringList{u"dump"_s, u"--format"_s, u"tsv"_s} + options + QStringList{Log(u"range.log"_s, log)});
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.ExitCode, 0);
    QList<QByteArray> lines = run.Out.split('\n');
    // The TimeColumn index comes from the header, not from a fixed position.
    const int timeField = int(lines.takeFirst().split('\t').indexOf("TimeColumn"));
    QVERIFY(timeField > 0);
    QStringList printed;
    for (const QByteArray &line : lines) {
        // Skips the empty piece behind the last line end.
        if (!line.isEmpty())
            printed << QString::fromUtf8(line.split('\t').value(timeField));
    }
    QCOMPARE(printed, times);
}

void TestCli::encoding_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("date");

    // The same bytes must decode alike with no option, with --encoding cp1251 and with --locale
    // ru_RU, so --locale does not change the decoding.
    const QByteArray cp1251 = "\xc4\xe0\xf2\xe0 \xb9\xa8\tx\r\n"_ba;
    QTest::newRow("windows-1251 by default") << QStringList() << cp1251 << u"Дата №Ё"_s;
    QTest::newRow("cp1251 named") << QStringList{u"--encoding"_s, u"cp1251"_s} << cp1251 << u"Дата №Ё"_s;
    // The --encoding=utf-8 form sets the same option as two arguments do.
    QTest::newRow("utf-8 with equals sign")
        << QStringList{u"--encoding=utf-8"_s} << u"Дата №Ё\tx\r\n"_s.toUtf8() << u"Дата №Ё"_s;
    QTest::newRow("latin1") << QStringList{u"--encoding"_s, u"latin1"_s} << "\xe4\xf6\tx"_ba << u"äö"_s;
    QTest::newRow("locale option accepted")
        << QStringList{u"--locale"_s, u"ru_RU"_s} << cp1251 << u"Дата №Ё"_s;
}

void TestCli::encoding()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, log);
    QFETCH(QString, date);

    const TRun run = Run(QStringList{u"dump"_s} + options + QStringList{Log(u"encoding.log"_s, log)});
    QCOMPARE(run.ExitCode, 0);
    PARSE_JSON_RECORDS(run.Out, records);
    QCOMPARE(records.size(), 1);
    // DateColumn is the text before the first tab, so it alone shows how the bytes were decoded.
    QCOMPARE(records[0].value(u"DateColumn"_s).toString(), date);
}

void TestCli::logArgument_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("escaped");

    QTest::newRow("plain path") << QString() << false;
    QTest::newRow("short link") << u"zoverozidod:"_s << false;
    // With no characters to keep, QUrl::toPercentEncoding escapes every byte of the path except
    // letters, digits and "-._~", slashes and the space included.
    QTest::newRow("long link with every character escaped") << u"zoverozidod://"_s << true;
    QTest::newRow("escaped colon of the link") << u"zoverozidod%3A//"_s << true;
}

void TestCli::logArgument()
{
    QFETCH(QString, prefix);
    QFETCH(bool, escaped);

    // The space in the name is escaped in the link rows and used as it stands in the plain one.
    const QString path = Log(u"link log.log"_s, "a\r\nb\r\n"_ba);
    const QString name = escaped ? QString::fromLatin1(QUrl::toPercentEncoding(path)) : path;
    const TRun run = Run({u"dump"_s, prefix + name});
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.ExitCode, 0);
    PARSE_JSON_RECORDS(run.Out, records);
    // Two lines printed newest first show that the argument named the right file.
    QCOMPARE(Originals(records), (QStringList{u"b"_s, u"a"_s}));
}

void TestCli::logArgumentNamesTheFileMeant_data()
{
    QTest::addColumn<QStringList>("files"); // each holds one line, its own name
    QTest::addColumn<QString>("argument"); // "DIR" stands for their folder
    QTest::addColumn<QString>("expected"); // the file whose line is printed

    // As it stands the name exists; decoded it would name the other file.
    QTest::newRow("malformed escape in an existing name")
        << QStringList{u"a%G1.log"_s, u"a.log"_s} << u"DIR/a%G1.log"_s << u"a%G1.log"_s;
    QTest::newRow("zero escape in an existing name")
        << QStringList{u"a%00.log"_s, u"a.log"_s} << u"DIR/a%00.log"_s << u"a%00.log"_s;
    QTest::newRow("a missing name is decoded") << QStringList{u"a.log"_s} << u"DIR/a%G1.log"_s << u"a.log"_s;
    // %41 decodes to A, so the link means aA.log although a%41.log exists.
    QTest::newRow("a link is decoded") << QStringList{u"a%41.log"_s, u"aA.log"_s}
                                       << u"zoverozidod://DIR/a%41.log"_s << u"aA.log"_s;
}

void TestCli::logArgumentNamesTheFileMeant()
{
    QFETCH(QStringList, files);
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString &file : files)
        QVERIFY(WriteFile(dir.filePath(file), file.toUtf8() + "\r\n"));
    // "DIR" in the argument becomes the temporary folder's path.
    const TRun run = Run({u"dump"_s, argument.replace(u"DIR"_s, dir.path())});
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.ExitCode, 0);
    PARSE_JSON_RECORDS(run.Out, records);
    QCOMPARE(Originals(records), QStringList{expected});
}

void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");

    // Every row must end with code 2, nothing on standard output and "usage" on standard error.
    const QString log = Log(u"usage.log"_s, "a\r\n"_ba);
    QTest::newRow("no command") << QStringList();
    QTest::newRow("unknown command") << QStringList{u"show"_s, log};
    QTest::newRow("unknown option") << QStringList{u"dump"_s, u"--colour"_s, u"red"_s, log};
    QTest::newRow("unknown format") << QStringList{u"dump"_s, u"--format"_s, u"xml"_s, log};
    QTest::newRow("format given to count") << QStringList{u"count"_s, u"--format"_s, u"tsv"_s, log};
    QTest::newRow("option without its value") << QStringList{u"dump"_s, log, u"--format"_s};
    QTest::newRow("no log") << QStringList{u"dump"_s};
    QTest::newRow("no log for follow") << QStringList{u"follow"_s, u"--format"_s, u"tsv"_s};
    QTest::newRow("two logs") << QStringList{u"dump"_s, log, log};
    QTest::newRow("link without a name") << QStringList{u"dump"_s, u"zoverozidod://"_s};
    QTest::newRow("unknown encoding") << QStringList{u"count"_s, u"--encoding"_s, u"no-such"_s, log};
    QTest::newRow("utf-16 encoding") << QStringList{u"dump"_s, u"--encoding"_s, u"utf-16"_s, log};
    QTest::newRow("export without workbook") << QStringList{u"export"_s, log};
    QTest::newRow("export with a format") << QStringList{u"export"_s, u"--format"_s, u"tsv"_s, log, u"out.xlsx"_s};
    QTest::newRow("dump from no time") << QStringList{u"dump"_s, u"--from"_s, u"yesterday"_s, log};
    QTest::newRow("dump from after to")
        << QStringList{u"dump"_s, u"--from"_s, u"2016-03-06"_s, u"--to"_s, u"2016-03-05"_s, log};
    QTest::newRow("time range given to count") << QStringList{u"count"_s, u"--to"_s, u"2016-03-05"_s, log};
    // The replication log is picked out by its name, and a time range for it is refused as a usage
    // error, as a timeline is below.
    QTest::newRow("time range of a replication log")
        << QStringList{u"dump"_s, u"--from"_s, u"2016-03-05"_s, Log(u"x_Приём_данных_от_ЦО.log"_s, "a\r\n"_ba)};
    QTest::newRow("timeline with an unknown bucket") << QStringList{u"timeline"_s, u"--bucket"_s, u"2h"_s, log};
    QTest::newRow("timeline of a replication log")
        << QStringList{u"timeline"_s, Log(u"x_Передача_данных_на_ЦО.log"_s, "a\r\n"_ba)};
}

void TestCli::informationOptions_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("output");
    // The expected text is the start of the output only, so --help may go on after its first line.
    QTest::newRow("version") << u"--version"_s << QByteArray("zoverozidod-cli " ZN_VERSION_STRING "\n");
    QTest::newRow("help") << u"--help"_s << QByteArray("usage: zoverozidod-cli --help | --version\n");
}

void TestCli::informationOptions()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, output);
    const TRun run = Run({option});
    QCOMPARE(run.ExitCode, 0);
    QVERIFY2(run.Out.startsWith(output), run.Out.constData());
    QCOMPARE(run.Err, QByteArray());
}

void TestCli::exportWorkbook_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("workbook");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("firstSheet"); // or the reason on failure
    QTest::addColumn<QString>("firstCell");  // of the data, below the captions

    // Written newest first, the log's first data cell is 10.11.2017 of the second line.
    const QString plain = Log(u"export.log"_s, "09.11.2017\t12:00:00\t1\r\n10.11.2017\t12:00:01\t2\r\n"_ba);
    const QString repl = FDir.filePath(u"Узел_Приём_данных_от_ЦО.log"_s);
    // The replication log is written in Windows-1251, as the logs are.
    QVERIFY(WriteFile(repl, TZNCodePage::Windows1251().FromUnicode(
                                u"ПРИНЯТО: № действия: 1, Действие: Изменение, XRecID записи: 7, Объект: Документ, "
                                "Время: 0,5 сек., Записей принято: 2, Текущие дата и время: 10.11.2017 12:00:00\r\n"_s)));
    // Newest first, as the window shows the plain log.
    QTest::newRow("plain") << plain << FDir.filePath(u"plain.xls"_s) << 0 << u"Данные"_s << u"10.11.2017"_s;
    QTest::newRow("replication") << repl << FDir.filePath(u"repl.xlsx"_s) << 0 << u"Сводная таблица"_s << u"ПРИНЯТО"_s;
    // On failure, firstSheet holds a piece of the expected error message instead of a sheet name.
    QTest::newRow("missing folder") << plain << FDir.filePath(u"no/such.xlsx"_s) << 1 << u"не существует"_s << QString();
    QTest::newRow("missing log") << FDir.filePath(u"none.log"_s) << FDir.filePath(u"none.xlsx"_s) << 1
                                 << u"no such file"_s << QString();
}

void TestCli::exportWorkbook()
{
    QFETCH(QString, log);
    QFETCH(QString, workbook);
    QFETCH(int, exitCode);
    QFETCH(QString, firstSheet);
    QFETCH(QString, firstCell);

    const TRun run = Run({u"export"_s, log, workbook});
    QCOMPARE(run.ExitCode, exitCode);
    QCOMPARE(run.Out, QByteArray());
    // The workbook is always written with the .xlsx suffix, whatever the given name ends with:
    // plain.xls becomes plain.xlsx.
    const QString written = QFileInfo(workbook).path() + u'/' + QFileInfo(workbook).completeBaseName() + u".xlsx"_s;
    if (exitCode != 0) {
        // A failure is one line that starts with the tool's name and the file it concerns: the
        // workbook for the missing folder, the log otherwise. No workbook may be left behind.
        QVERIFY2(QString::fromUtf8(run.Err).contains(firstSheet), run.Err.constData());
        // One line, naming the file it is about: the workbook when it cannot
        // be written, the log when it cannot be read.
        QCOMPARE(run.Err.count('\n'), 1);
        const QString named = firstSheet == u"не существует" ? written : log;
        QVERIFY2(run.Err.startsWith("zoverozidod-cli: " + named.toUtf8() + ": "), run.Err.constData());
        QVERIFY(!QFile::exists(written));
        return;
    }
    const TZNWorkbookReader book(written);
    QVERIFY(book.IsOpen());
    const auto sheets = book.Sheets();
    // The first sheet's name tells which kind of log was exported. The data sheet is then found by
    // name, and row 1, column 0 is its first cell below the captions.
    QCOMPARE(sheets.value(0).first, firstSheet);
    const auto data = std::find_if(sheets.begin(), sheets.end(), [](const auto &ASheet) { return ASheet.first == u"Данные"; });
    QVERIFY(data != sheets.end());
    const TZNWorkbookReader::TRows cells = book.Cells(data->second);
    QCOMPARE(cells.value(1).value(0).Value, firstCell);
}

void TestCli::exportTellsOfCutTexts()
{
    // The message is long enough that the tool cuts it in the workbook. It still exits 0, names
    // the workbook on standard error and tells how many cells were cut and where the first one is.
    const QString log = Log(u"memory.log"_s, "10.11.2017\t12:00:00\t1\tDEV\tuser\tinfo\tEMemoryReport\t"
                                                 + QByteArray(66885, 'm') + "\r\n");
    const QString workbook = FDir.filePath(u"memory.xlsx"_s);
    const TRun run = Run({u"export"_s, log, workbook});
    QCOMPARE(run.ExitCode, 0);
    QVERIFY2(run.Err.startsWith("zoverozidod-cli: " + workbook.toUtf8() + ": "), run.Err.constData());
    QVERIFY2(QString::fromUtf8(run.Err).contains(u"ячеек: 1; первая: лист «Данные», строка 2, столбец «Сообщение»"_s), run.Err.constData());
    QVERIFY(QFile::exists(workbook));
}

void TestCli::exportStopsOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status");
#ifndef Q_OS_WIN
    // A caught SIGINT (2) ends the tool with 128 + 2 = 130 and SIGTERM (15) with 128 + 15 = 143.
    // SIGKILL cannot be caught, so FinishCliRun reports it as a crash, -2.
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
    // Nothing runs after this one: nothing half-written may be visible.
    QTest::newRow("SIGKILL") << int(SIGKILL) << -2;
#endif
}

void TestCli::exportStopsOnSignal()
{
#ifdef Q_OS_WIN
    QSKIP("signals are POSIX's");
#else
    QFETCH(int, signal);
    QFETCH(int, status);
    // Long enough to be still writing when the signal comes.
    static const QString log = [this] {
        QByteArray bytes;
        for (int i = 0; i < 400000; ++i)
            bytes += "10.11.2017\t12:00:00\t" + QByteArray::number(i) + "\tDEV\tuser\tinfo\tEClass\tmessage number "
                     + QByteArray::number(i) + "\r\n";
        return Log(u"signalled.log"_s, bytes);
    }();
    QTemporaryDir dir;
    const QString workbook = dir.filePath(u"book.xlsx"_s);
    // An old workbook must survive the stopped export unchanged.
    QVERIFY(WriteFile(workbook, "the old workbook"));

    QProcess process;
    process.start(QStringLiteral(ZN_CLI_PATH), {u"export"_s, log, workbook});
    QVERIFY(process.waitForStarted());
    // After 700 ms the export must still be running, or the signal would come too late to test
    // anything.
    QTest::qWait(700);
    QCOMPARE(process.state(), QProcess::Running);
    ::kill(pid_t(process.processId()), signal);
    const TZNCliRun run = FinishCliRun(process, 60000);
    QCOMPARE(run.ExitCode, status);
    // Listing hidden files too proves that no temporary file is left beside the workbook.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"book.xlsx"_s});
    QFile old(workbook);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the old workbook"));
#endif
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, arguments);

    const TRun run = Run(arguments);
    // A usage error is code 2, kept apart from code 1 for a log that cannot be read.
    QCOMPARE(run.ExitCode, 2);
    QCOMPARE(run.Out, QByteArray());
    QVERIFY2(run.Err.contains("usage"), run.Err.constData());
}

void TestCli::unreadable_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");

    for (const QString &command : {u"dump"_s, u"count"_s}) {
        // A missing log is no error for follow, which waits for it (followWaitsForTheLog), so
        // follow has no such row.
        QTest::addRow("%s: missing log", qPrintable(command)) << command << u"missing"_s << u"no such file"_s;
        QTest::addRow("%s: folder", qPrintable(command)) << command << u"folder"_s << u"is a folder"_s;
        QTest::addRow("%s: no permission", qPrintable(command)) << command << u"denied"_s << u"permission denied"_s;
    }
    QTest::newRow("follow: folder") << u"follow"_s << u"folder"_s << u"is a folder"_s;
    QTest::newRow("follow: no permission") << u"follow"_s << u"denied"_s << u"permission denied"_s;
    // Reading these would wait for a writer for ever, or never end.
    for (const QString &command : {u"dump"_s, u"count"_s, u"follow"_s}) {
        QTest::addRow("%s: FIFO", qPrintable(command)) << command << u"fifo"_s << u"not a regular file"_s;
        QTest::addRow("%s: device", qPrintable(command)) << command << u"device"_s << u"not a regular file"_s;
    }
    // The system's own reason, not a bare "cannot be opened".
    QTest::newRow("dump: loop of links") << u"dump"_s << u"loop"_s << u"too many levels of symbolic links"_s;
    QTest::newRow("count: name too long") << u"count"_s << u"long"_s << u"file name too long"_s;
}

void TestCli::unreadable()
{
    QFETCH(QString, command);
    QFETCH(QString, kind);
    QFETCH(QString, reason);

    QString path = FDir.filePath(QString::number(++FNextLog) + u"-unreadable.log"_s);
#ifdef Q_OS_WIN
    // No read permission that Qt can take away, links that are shortcut
    // files, and long names that are a matter of the system's settings.
    if (kind == u"denied" || kind == u"loop" || kind == u"long")
        QSKIP("a POSIX file system's case");
#endif
    if (kind == u"folder") {
        // Each kind builds the unreadable thing at path; device and long set another path.
        QVERIFY(QDir().mkdir(path));
    } else if (kind == u"denied") {
        if (RunningAsRoot())
            QSKIP("running as root: a file without permissions is still readable");
        QVERIFY(WriteFile(path, "a\r\n"_ba));
        // Empty permissions remove every read, write and execute bit.
        QVERIFY(QFile::setPermissions(path, {}));
    } else if (kind == u"fifo") {
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#else
        QSKIP("no FIFOs here");
#endif
    } else if (kind == u"device") {
        path = u"/dev/zero"_s;
        if (!QFileInfo::exists(path))
            QSKIP("no /dev/zero here");
    } else if (kind == u"loop") {
        // Two links pointing at each other: opening either never reaches a file.
        QVERIFY(QFile::link(path + u".other"_s, path));
        QVERIFY(QFile::link(path, path + u".other"_s));
    } else if (kind == u"long") {
        // 300 characters pass the usual 255-byte limit for one name.
        path = FDir.filePath(QString(300, u'x'));
    }
    const TRun run = Run({command, path});
    if (kind == u"denied")
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(run.ExitCode, 1);
    QCOMPARE(run.Out, QByteArray());
    const QString err = QString::fromLocal8Bit(run.Err);
    // The message must name the path and the system's reason; it is decoded as local 8-bit text,
    // the encoding of file names.
    QVERIFY2(err.contains(path), qPrintable(err));
    QVERIFY2(err.contains(reason), qPrintable(err));
}

// The dump, then batches appended later: each newest first, a partial line
// only once its CR LF is there.
void TestCli::followPrintsAppendedBatches()
{
    // The empty line in the log is no record, so the dump prints C, B and A.
    const QString path = Log(u"follow.log"_s, "A\r\nB\r\n\r\nC\r\n"_ba);
    TFollower follower({u"follow"_s, path});
    QStringList expected = {u"C"_s, u"B"_s, u"A"_s};
    QTRY_COMPARE_WITH_TIMEOUT(follower.Records(), expected, FollowTimeout);

    QVERIFY(WriteFile(path, "D\r\n\r\nE\r\n"_ba, QIODevice::Append));
    expected << u"E"_s << u"D"_s;
    QTRY_COMPARE_WITH_TIMEOUT(follower.Records(), expected, FollowTimeout);

    // "PAR" has no CR LF yet and is held back; only F comes out.
    QVERIFY(WriteFile(path, "F\r\nPAR"_ba, QIODevice::Append));
    expected << u"F"_s;
    QTRY_COMPARE_WITH_TIMEOUT(follower.Records(), expected, FollowTimeout);

    QVERIFY(WriteFile(path, "TIAL\r\n"_ba, QIODevice::Append));
    expected << u"PARTIAL"_s;
    QTRY_COMPARE_WITH_TIMEOUT(follower.Records(), expected, FollowTimeout);

#ifdef Q_OS_WIN
    QSKIP("the tool ends on Ctrl+C, which QProcess cannot send to it");
#endif
    // On POSIX terminate sends SIGTERM, which the tool must answer with a normal exit, code 0.
    follower.Process().terminate();
    QVERIFY(follower.Process().waitForFinished(FollowTimeout));
    QCOMPARE(follower.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(follower.Process().exitCode(), 0);
    QCOMPARE(follower.Process().readAllStandardError(), QByteArray());
    QCOMPARE(follower.Records(), expected);
    // The last record printed must be a whole line.
    QVERIFY(follower.Out().endsWith('\n'));
}

// A last line without CR LF when the tool starts may still be being written:
// it comes out whole once its CR LF is there, not cut in two records.
void TestCli::followHoldsBackALineBeingWritten()
{
    const QString path = Log(u"follow-partial.log"_s, "A\r\nPAR"_ba);
    TFollower follower({u"follow"_s, path});
    QTRY_VERIFY_WITH_TIMEOUT(follower.Records().contains(u"A"_s), FollowTimeout);

    QVERIFY(WriteFile(path, "TIAL\r\n"_ba, QIODevice::Append));
    QTRY_VERIFY_WITH_TIMEOUT(follower.Records().last() != u"A"_s, FollowTimeout);
    QCOMPARE(follower.Records(), (QStringList{u"A"_s, u"PARTIAL"_s}));

    // A line that never gets its CR LF comes out when the tool is stopped,
    // once the monitor has had the time to read it.
    QVERIFY(WriteFile(path, "LAST"_ba, QIODevice::Append));
    // Four poll intervals give the monitor time to see LAST, which must still not come out, as a
    // CR LF may follow.
    QTest::qWait(4 * TZNReadStringsFromEndThread::DefaultPollInterval);
    QCOMPARE(follower.Records(), (QStringList{u"A"_s, u"PARTIAL"_s}));
#ifdef Q_OS_WIN
    QSKIP("the tool ends on Ctrl+C, which QProcess cannot send to it");
#endif
    follower.Process().terminate();
    QVERIFY(follower.Process().waitForFinished(FollowTimeout));
    QCOMPARE(follower.Process().exitCode(), 0);
    // Stopping prints the held-back line, as no more can be added to it.
    QCOMPARE(follower.Records(), (QStringList{u"A"_s, u"PARTIAL"_s, u"LAST"_s}));
}

// A writer that starts over after a failure cuts its log back to the last
// whole line: the line it had begun is never printed, and the lines before
// it are not printed again.
void TestCli::followLeavesOutALineCutAway()
{
    const QString path = Log(u"follow-cut.log"_s, "A\r\n"_ba);
    TFollower follower({u"follow"_s, path});
    QTRY_COMPARE_WITH_TIMEOUT(follower.Records(), QStringList{u"A"_s}, FollowTimeout);
    QVERIFY(WriteFile(path, "B\r\nPAR"_ba, QIODevice::Append));
    QTRY_COMPARE_WITH_TIMEOUT(follower.Records(), (QStringList{u"A"_s, u"B"_s}), FollowTimeout);
    // Cuts "PAR" (3 bytes), leaving the log at the end of B's CR LF.
    QVERIFY(QFile::resize(path, QFileInfo(path).size() - 3));
    QVERIFY(WriteFile(path, "C\r\n"_ba, QIODevice::Append));
    QTRY_COMPARE_WITH_TIMEOUT(follower.Records(), (QStringList{u"A"_s, u"B"_s, u"C"_s}), FollowTimeout);
    QCOMPARE(follower.Err(), QByteArray());
#ifdef Q_OS_WIN
    QSKIP("the tool ends on Ctrl+C, which QProcess cannot send to it");
#endif
    follower.Process().terminate();
    QVERIFY(follower.Process().waitForFinished(FollowTimeout));
    QCOMPARE(follower.Process().exitCode(), 0);
    QCOMPARE(follower.Records(), (QStringList{u"A"_s, u"B"_s, u"C"_s}));
}

// Copied away and truncated before the tool read the last line: that line
// is read from the copy; without a copy, the user is told it may be lost.
void TestCli::followReadsTheRestFromTheRotatedCopy_data()
{
    QTest::addColumn<bool>("copied");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("said");
    QTest::newRow("copy beside the log") << true << QStringList{u"A"_s, u"B"_s, u"C"_s} << QString();
    QTest::newRow("no copy") << false << QStringList{u"A"_s, u"C"_s}
                             << u"truncated, and no copy beside it holds what was not read yet: records written "
                                u"just before the rotation may have been lost"_s;
}

void TestCli::followReadsTheRestFromTheRotatedCopy()
{
    QFETCH(bool, copied);
    QFETCH(QStringList, expected);
    QFETCH(QString, said);
    // Each row's log has its own name, so the copy of one row cannot serve the other.
    const QString path = Log(u"follow-rotated-%1.log"_s.arg(copied), "A\r\n"_ba);
    TFollower follower({u"follow"_s, path});
    QTRY_COMPARE_WITH_TIMEOUT(follower.Records(), QStringList{u"A"_s}, FollowTimeout);
    // B went into the copy only: the tool never saw it in the log.
    if (copied)
        QVERIFY(WriteFile(path + u".1"_s, "A\r\nB\r\n"_ba));
    // The log is emptied in place, as a copying rotation does, and C is the first line of its new
    // life.
    QVERIFY(QFile::resize(path, 0));
    QVERIFY(WriteFile(path, "C\r\n"_ba, QIODevice::Append));
    QTRY_COMPARE_WITH_TIMEOUT(follower.Records(), expected, FollowTimeout);
    // With the copy nothing is said. Without it exactly one warning line names the log.
    QCOMPARE(QString::fromLocal8Bit(follower.Err()),
             said.isEmpty() ? QString() : u"zoverozidod-cli: %1: %2\n"_s.arg(path, said));
#ifdef Q_OS_WIN
    QSKIP("the tool ends on Ctrl+C, which QProcess cannot send to it");
#endif
    follower.Process().terminate();
    QVERIFY(follower.Process().waitForFinished(FollowTimeout));
    QCOMPARE(follower.Process().exitCode(), 0);
    QCOMPARE(follower.Records(), expected);
}

void TestCli::followWaitsForTheLog_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing log") << u"missing"_s << u"no such file"_s;
#ifndef Q_OS_WIN
    QTest::newRow("loop of links") << u"loop"_s << u"cannot be opened: too many levels of symbolic links"_s;
#endif
}

void TestCli::followWaitsForTheLog()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // The file does not exist, or the name is a loop of links, when the tool starts.
    const QString path = FDir.filePath(QString::number(++FNextLog) + u"-created-later.log"_s);
    if (kind == u"loop") {
        QVERIFY(QFile::link(path + u".other"_s, path));
        QVERIFY(QFile::link(path, path + u".other"_s));
    }
    TFollower follower({u"follow"_s, u"--format"_s, u"tsv"_s, path});
    // The header comes out once the (empty) dump is done.
    QTRY_COMPARE_WITH_TIMEOUT(follower.Out(), (gNames.join(u'\t') + u'\n').toUtf8(), FollowTimeout);
    QCOMPARE(follower.Process().state(), QProcess::Running);
    // Said once: what it waits for.
    const QString waiting = u"zoverozidod-cli: %1: %2; waiting for the file to appear\n"_s.arg(path, reason);
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromLocal8Bit(follower.Err()), waiting, FollowTimeout);

    // Only the name the tool was given is removed, so the file written next ends the loop.
    if (kind == u"loop")
        QVERIFY(QFile::remove(path));
    QVERIFY(WriteFile(path, "A\r\nB\r\n"_ba));
    QTRY_COMPARE_WITH_TIMEOUT(TsvDates(follower.Out()), (QStringList{u"B"_s, u"A"_s}), FollowTimeout);
    // The waiting message is not repeated once the file appears.
    QCOMPARE(QString::fromLocal8Bit(follower.Err()), waiting);

#ifdef Q_OS_WIN
    QSKIP("the tool ends on Ctrl+C, which QProcess cannot send to it");
#endif
    follower.Process().terminate();
    QVERIFY(follower.Process().waitForFinished(FollowTimeout));
    QCOMPARE(follower.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(follower.Process().exitCode(), 0);
}

void TestCli::followWaitsForTheNameALinkMeans()
{
    // A browser escapes a name's UTF-8 bytes; neither the file nor its
    // folder is there yet.
    const QString path = FDir.filePath(u"Папка/Новый.log"_s);
    // Slashes stay as they are while the UTF-8 bytes of the Cyrillic names are escaped, as a
    // browser hands a link over.
    TFollower follower({u"follow"_s, u"--format"_s, u"tsv"_s,
                        u"zoverozidod://"_s + QString::fromLatin1(QUrl::toPercentEncoding(path, "/"))});
    QTRY_COMPARE_WITH_TIMEOUT(follower.Out(), (gNames.join(u'\t') + u'\n').toUtf8(), FollowTimeout);

    // The folder is created only now, so the tool must wait for a path none of whose last two
    // parts exist yet.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QVERIFY(WriteFile(path, "A\r\nB\r\n"_ba));
    QTRY_COMPARE_WITH_TIMEOUT(TsvDates(follower.Out()), (QStringList{u"B"_s, u"A"_s}), FollowTimeout);
#ifdef Q_OS_WIN
    QSKIP("the tool ends on Ctrl+C, which QProcess cannot send to it");
#endif
    follower.Process().terminate();
    QVERIFY(follower.Process().waitForFinished(FollowTimeout));
}

void TestCli::listsTheComputersLogs()
{
#ifdef Q_OS_WIN
    QSKIP("the folders are the shell's, which the test cannot point elsewhere");
#endif
    QTemporaryDir home;
    // Only the host name's first label counts, upper-cased, as the logs name it.
    const QString computer = QSysInfo::machineHostName().section(u'.', 0, 0).toUpper();
    const auto touch = [&](const QString &APath) {
        QDir().mkpath(QFileInfo(home.filePath(APath)).path());
        QFile file(home.filePath(APath));
        QVERIFY(file.open(QIODevice::WriteOnly));
    };
    // A log in the folder listed by the settings file, with a numbered suffix.
    touch(u"share/"_s + computer.toLower() + u"_znheron.log.1"_s);
    touch(u"data/Tarvik/Corvane/"_s + computer + u".corvane.znrte.log"_s);
    // A log of another computer, which the listing must leave out.
    touch(u"data/Tarvik/Corvane/OTHERPC.corvane.znrte.log"_s);
    QFile ini(home.filePath(u"config/ZOVerOzidod.ini"_s));
    QDir().mkpath(home.filePath(u"config"_s));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The settings file lists the share folder as the first log folder.
    ini.write("[LogFolders]\r\nFolder1=" + QFile::encodeName(home.filePath(u"share"_s)) + "\r\n");
    ini.close();
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    // The XDG variables point the tool's data and configuration folders at the temporary home.
    // QProcess hands the current environment to each run; the variables are restored after the two
    // runs.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(u"data"_s)));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"config"_s)));
    const TZNCliRun jsonl = RunCli({u"logs"_s});
    const TZNCliRun tsv = RunCli({u"logs"_s, u"--format"_s, u"tsv"_s});
    qputenv("XDG_DATA_HOME", savedData);
    qputenv("XDG_CONFIG_HOME", savedConfig);

    // The system's folder is the machine's own: what it holds is left out.
    QCOMPARE(jsonl.ExitCode, 0);
    QList<QByteArray> lines = jsonl.Out.trimmed().split('\n');
    lines.removeIf([](const QByteArray &ALine) { return ALine.contains("\"folder\":3"); });
    // Once the machine's own folder 3 is left out, the share log comes first and the user log
    // second.
    QCOMPARE(lines.size(), 2);
    const QJsonObject share = QJsonDocument::fromJson(lines[0]).object();
    QCOMPARE(share.value(u"name"_s).toString(), computer.toLower() + u"_znheron.log.1"_s);
    QCOMPARE(share.value(u"folder"_s).toInt(), 1);
    QCOMPARE(share.value(u"shortFolder"_s).toString(), u"share"_s);
    QCOMPARE(share.value(u"known"_s).toBool(), true);
    // postfixed is true for the name with the ".1" suffix.
    QCOMPARE(share.value(u"postfixed"_s).toBool(), true);
    QCOMPARE(share.value(u"main"_s).toBool(), false);
    const QJsonObject user = QJsonDocument::fromJson(lines[1]).object();
    QCOMPARE(user.value(u"path"_s).toString(), home.filePath(u"data/Tarvik/Corvane/"_s) + computer + u".corvane.znrte.log"_s);
    QCOMPARE(user.value(u"folder"_s).toInt(), 2);
    QCOMPARE(user.value(u"shortFolder"_s).toString(), u"userprofile"_s);
    QCOMPARE(user.value(u"main"_s).toBool(), true);

    QCOMPARE(tsv.ExitCode, 0);
    QList<QByteArray> rows = tsv.Out.trimmed().split('\n');
    // TSV rows of folder 3 are dropped the same way, leaving the header and the two logs.
    rows.removeIf([](const QByteArray &ARow) { return ARow.contains("\t3\t/"); });
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], "name\tfolder\tpath\tshortFolder\tmain\tknown\tpostfixed");
    QVERIFY(rows[2].endsWith("\t2\t" + QFile::encodeName(user.value(u"path"_s).toString())
                             + "\tuserprofile\ttrue\tfalse\tfalse"));
}

void TestCli::memoryMap_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");

    // Reports are numbered newest first. Index 0 is the third line, whose map "0x1" is refused,
    // while the EAbort line in between is no report. Index 2 is out of range, and -1 is a usage
    // error (code 2).
    QTest::newRow("the newest report") << QStringList() << 1 << QByteArray("line 3: The memory map has 'x' at chunk 1 (character 2)");
    QTest::newRow("the one before") << QStringList{u"--index"_s, u"1"_s} << 0
                                    << QByteArray("{\"first\":64,\"last\":65,\"address\":\"$00400000\",\"status\":\"System Exe\","
                                                  "\"module\":\"C:\\\\Программы\\\\Client.exe\"}\n");
    QTest::newRow("no third") << QStringList{u"--index"_s, u"2"_s} << 1 << QByteArray("has 2 memory reports, not 3");
    QTest::newRow("a bad index") << QStringList{u"--index"_s, u"-1"_s} << 2 << QByteArray("--index needs a number from 0");
}

void TestCli::memoryMap()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);

    QTemporaryDir dir;
    const QString log = dir.filePath(u"memory.log"_s);
    // Each character of the map is one chunk. Chunks 0x40 and 0x41 are '5' and chunk 0x100 is '6'.
    // The module list gives the same chunk numbers, 64, 65 and 256, in decimal.
    QByteArray map(65536, '0');
    map[0x40] = '5';
    map[0x41] = '5';
    map[0x100] = '6';
    QFile file(log);
    // Windows-1251, as the logs are written.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The module path is written in Windows-1251.
    file.write("01.02.2024\t10:00:00.000\tMain(1)\tDEV\tUSER\t" + map + "C:\\\xcf\xf0\xee\xe3\xf0\xe0\xec\xec\xfb\\Client.exe:64,65;kernel32.dll:256"
               + "\tEMemoryReport\tMemory report\r\n");
    file.write("01.02.2024\t10:00:01.000\tMain(1)\tDEV\tUSER\t\tEAbort\tnot a report\r\n");
    file.write("01.02.2024\t10:00:02.000\tMain(1)\tDEV\tUSER\t0x1\tEMemoryReport\tMemory report\r\n");
    file.close();

    const QString png = dir.filePath(u"map.png"_s);
    const TZNCliRun run = RunCli(QStringList{u"memmap"_s} << options << u"--png"_s << png << log);
    QCOMPARE(run.ExitCode, exitCode);
    if (exitCode != 0) {
        QVERIFY2(run.Err.contains(output), run.Err.constData());
        // A failed run must not leave a picture.
        QVERIFY(!QFile::exists(png));
        return;
    }
    const QList<QByteArray> lines = run.Out.split('\n');
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines[1] + '\n', output);
    QCOMPARE(lines[3], "{\"first\":256,\"last\":256,\"address\":\"$01000000\",\"status\":\"System/User DLL\",\"module\":\"kernel32.dll\"}");
    const QImage picture(png);
    // The checks expect each chunk as a 4×4 pixel cell, 256 cells to a row. Chunk 0x41 = 65 covers
    // x 260 to 263 and y 0 to 3, and chunk 256 starts row 1, so pixel (1, 6) is its own. The mask
    // drops alpha, leaving red for '5', blue for '6' and white for '0'.
    QCOMPARE(picture.size(), QSize(1024, 512));
    QCOMPARE(picture.pixel(0x40 * 4, 0) & 0xFFFFFF, 0xFF0000u);
    QCOMPARE(picture.pixel(0x41 * 4 + 3, 3) & 0xFFFFFF, 0xFF0000u);
    QCOMPARE(picture.pixel(0x42 * 4, 0) & 0xFFFFFF, 0xFFFFFFu);
    QCOMPARE(picture.pixel(1, 4 + 2) & 0xFFFFFF, 0x0000FFu);
}

// The tests need an event loop but no windows.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_ZNCli.moc"
