// Generated replication logs read back by the replication parser: every
// event gives the row the generator meant, and the tool writes what the
// generator makes.

#include "ZNCodePage.h"
#include "ZNReplFileLines.h"
#include "ZNReplLogGenerator.h"
#include "ZNReplLogParser.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

using TDirection = TZNReplLogGenerator::TDirection;
// Registers TDirection with the meta-type system so it can serve as a data column in
// QTest::addColumn and be read back with QFETCH.
Q_DECLARE_METATYPE(TDirection)

namespace {

// Converts Windows-1251 bytes held in a std::string to Unicode through the code page. The length
// is passed explicitly, so the conversion does not depend on a terminating zero byte.
QString Text(const std::string &ACp1251)
{
    return TZNCodePage::Windows1251().ToUnicode(QByteArrayView(ACp1251.data(), qsizetype(ACp1251.size())));
}

// Copies the generator's expected row into a parser record one parameter at a time, converting
// each field from the code page. The result can then be compared with operator== against what the
// parser returned for the same event.
TZNReplRecord Expected(const TZNReplExpectedRow &ARow)
{
    TZNReplRecord record;
    record[rpOriginalRecord] = Text(ARow.OriginalRecord);
    record[rpRecord] = Text(ARow.Record);
    record[rpActionNumber] = Text(ARow.ActionNumber);
    record[rpActionType] = Text(ARow.ActionType);
    record[rpXRecID] = Text(ARow.XRecID);
    record[rpObjectType] = Text(ARow.ObjectType);
    record[rpObjectRefType] = Text(ARow.ObjectRefType);
    record[rpDuration] = Text(ARow.Duration);
    record[rpRecordCount] = Text(ARow.RecordCount);
    record[rpDate] = Text(ARow.Date);
    record[rpTime] = Text(ARow.Time);
    record[rpError] = Text(ARow.Error);
    record[rpBulk] = Text(ARow.Bulk);
    return record;
}

// Everything in the file, as the window reads it; the reason when the reading
// ended early.
struct TReading
{
    // One record per parser call, in file order.
    QList<TZNReplRecord> Rows;
    // Empty when the whole file was read; "cannot open" when the file would not open; otherwise
    // the text of the parse error that stopped the reading.
    QString Error;
};

// Reads through the same line reader and parser the program uses. A TZNReplParseError ends the
// loop but keeps the rows appended before it, which brokenIteration relies on to count the whole
// rows ahead of the break.
TReading ReadAll(const QString &APath)
{
    TReading reading;
    TZNReplFileLines lines;
    if (lines.Open(APath) != TZNLogFile::TOpenResult::Opened) {
        reading.Error = u"cannot open"_s;
        return reading;
    }
    // Russian regional settings decide the date and time forms; readsAsMeant parses them as
    // dd.MM.yyyy H:mm:ss.
    TZNReplLogParser parser(TZNRegionalSettings::Russian());
    try {
        while (!lines.EndOfStream())
            reading.Rows.append(parser.GetNewRecord(lines));
    } catch (const TZNReplParseError &error) {
        reading.Error = QString::fromStdString(error.what());
    }
    return reading;
}

// A file that cannot be opened gives an empty array, which the callers' size and non-empty checks
// then catch.
QByteArray FileBytes(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The first value that differs, for the failure message.
QString Difference(const TZNReplRecord &AActual, const TZNReplRecord &AExpected)
{
    // Walks the parameters in index order and names the first one that differs. It returns an
    // empty string for equal records, but it is called only after a row has already failed to
    // compare equal.
    for (int i = 0; i < ZN_REPL_PARAM_COUNT; ++i)
        if (AActual[size_t(i)] != AExpected[size_t(i)])
            return u"%1: got \"%2\", meant \"%3\""_s.arg(QString::fromLatin1(ReplRecordParamName(i)),
                                                         AActual[size_t(i)], AExpected[size_t(i)]);
    return {};
}

} // namespace

// Each private slot is one test; the data functions feed rows to the slot of the same name. Every
// file goes into one temporary directory under a numbered name.
class TestReplLogGenerator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsAsMeant_data();
    void readsAsMeant();
    void everyKindOfEvent();
    void brokenIteration_data();
    void brokenIteration();
    void sameSeedSameBytes();
    void tool_data();
    void tool();
    void toolUsageErrors_data();
    void toolUsageErrors();

private:
    // A running counter comes first, so repeated names never clash: two calls with "seed.log" give
    // "1-seed.log" and then "2-seed.log". The name itself is kept at the end, so a direction
    // marker in it still reaches the tool.
    QString Path(const QString &AName) { return FDir.filePath(QString::number(++FNextFile) + u'-' + AName); }

    // QTemporaryDir removes itself and every file in it when the test object is destroyed.
    QTemporaryDir FDir;
    int FNextFile = 0;
};

void TestReplLogGenerator::initTestCase()
{
    // Without a usable directory every path handed out later would point nowhere.
    QVERIFY(FDir.isValid());
}

void TestReplLogGenerator::readsAsMeant_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<TDirection>("direction");
    QTest::addColumn<bool>("irregular");
    QTest::addColumn<qint64>("size");

    // The size is the least number of bytes asked of the generator: 4 << 20 is 4 MiB and 1 << 20
    // is 1 MiB. Zero asks for the smallest file the generator can make.
    QTest::newRow("sessions of both kinds") << quint64(1) << TDirection::Both << true << qint64(4 << 20);
    QTest::newRow("transfers") << quint64(2) << TDirection::Transfer << true << qint64(1 << 20);
    QTest::newRow("receptions") << quint64(3) << TDirection::Reception << true << qint64(1 << 20);
    QTest::newRow("regular lines only") << quint64(4) << TDirection::Both << false << qint64(1 << 20);
    QTest::newRow("smallest: a begin and the end event") << quint64(5) << TDirection::Reception << true << qint64(0);
}

// Row by row as the generator meant it, under Russian regional forms; the
// moments never go back; the end event closes the file.
void TestReplLogGenerator::readsAsMeant()
{
    QFETCH(quint64, seed);
    QFETCH(TDirection, direction);
    QFETCH(bool, irregular);
    QFETCH(qint64, size);

    // Fields left unset keep their TOptions defaults.
    TZNReplLogGenerator::TOptions options;
    options.Seed = seed;
    options.Direction = direction;
    options.IrregularLines = irregular;
    TZNReplLogGenerator generator(options);
    std::vector<TZNReplExpectedRow> expected;
    // The vector is handed over before WriteFile and is read only after it, one expected row per
    // event.
    generator.CollectExpectedRows(&expected);
    const QString path = Path(u"repl.log"_s);
    generator.WriteFile(path.toStdString(), quint64(size));

    const QByteArray bytes = FileBytes(path);
    // The file may run past the requested size, but never stops short of it.
    QVERIFY(bytes.size() >= size);
    // Every line ends in CR LF. Counting lone '\r' and lone '\n' against the "\r\n" pairs rules
    // out a bare CR or a bare LF anywhere in the file.
    QVERIFY(bytes.endsWith("\r\n"));
    QCOMPARE(bytes.count('\r'), bytes.count("\r\n"));
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));

    const TReading reading = ReadAll(path);
    QCOMPARE(reading.Error, QString());
    // One parser record per generated event, and exactly as many expected rows as records.
    QCOMPARE(quint64(reading.Rows.size()), generator.Events());
    QCOMPARE(size_t(reading.Rows.size()), expected.size());
    // Starts out invalid, so the first dated row always passes the order check.
    QDateTime last;
    for (qsizetype i = 0; i < reading.Rows.size(); ++i) {
        const TZNReplRecord &row = reading.Rows[i];
        const TZNReplRecord meant = Expected(expected[size_t(i)]);
        // On a mismatch the message names the row, the first differing parameter and the original
        // line.
        QVERIFY2(row == meant, qPrintable(u"row %1: %2\n%3"_s.arg(i).arg(Difference(row, meant), row[rpOriginalRecord])));
        // Rows without a date are left out of the order check.
        if (row[rpDate].isEmpty())
            continue;
        // Date and time are joined with a space; the hour has no leading zero, to match the form
        // the parser gives under the Russian settings.
        const QDateTime moment = QDateTime::fromString(row[rpDate] + u' ' + row[rpTime], u"dd.MM.yyyy H:mm:ss"_s);
        QVERIFY2(moment.isValid(), qPrintable(row[rpOriginalRecord]));
        // Equal moments are allowed; only a moment earlier than the one before it fails.
        QVERIFY2(!last.isValid() || moment >= last, qPrintable(row[rpOriginalRecord]));
        last = moment;
    }
    // The first row must be a begin and the last the end event, and the end event may appear
    // nowhere before the last row.
    QCOMPARE(reading.Rows.first()[rpActionType], u"НАЧАЛО"_s);
    QCOMPARE(reading.Rows.last()[rpActionType], u"КОНЕЦ"_s);
    for (qsizetype i = 0; i + 1 < reading.Rows.size(); ++i)
        QVERIFY(reading.Rows[i][rpActionType] != u"КОНЕЦ"_s);
}

void TestReplLogGenerator::everyKindOfEvent()
{
    // Default options apart from the seed, so both directions and irregular lines are in play. One
    // 4 MiB file must contain at least one row of each listed kind.
    TZNReplLogGenerator::TOptions options;
    options.Seed = 7;
    const QString path = Path(u"kinds.log"_s);
    TZNReplLogGenerator(options).WriteFile(path.toStdString(), 4 << 20);
    const TReading reading = ReadAll(path);
    QCOMPARE(reading.Error, QString());

    using TTest = std::function<bool(const TZNReplRecord &)>;
    // Makes a predicate that matches when the record name equals AName exactly.
    auto record = [](const QString &AName) { return [AName](const TZNReplRecord &ARow) { return ARow[rpRecord] == AName; }; };
    const QList<std::pair<const char *, TTest>> kinds = {
        {"received", record(u"ПРИНЯТО"_s)},
        {"sent", record(u"ПЕРЕДАНО"_s)},
        {"into the buffer of corrections", record(u"ПРИНЯТО В БУФЕР ИСПРАВЛЕНИЙ"_s)},
        {"service action", record(u"ДЕЙСТВИЕ"_s)},
        {"idle", record(u"ПРОСТОЙ"_s)},
        {"iteration", record(u"ИТЕРАЦИЯ"_s)},
        {"bulk reception", record(u"Массовый прием данных"_s)},
        {"conflict", record(u"КОНФЛИКТ"_s)},
        {"BITS", record(u"BITS"_s)},
        {"begin of a transfer", [](const TZNReplRecord &ARow) {
             return ARow[rpRecord] == u"Передача"_s && ARow[rpActionType] == u"НАЧАЛО"_s;
         }},
        {"begin of a reception", [](const TZNReplRecord &ARow) {
             return ARow[rpRecord] == u"Приём"_s && ARow[rpActionType] == u"НАЧАЛО"_s;
         }},
        {"line of no event", record(QString())},
        {"label behind a blank", [](const TZNReplRecord &ARow) { return ARow[rpOriginalRecord].startsWith(u' '); }},
        {"bulk count", [](const TZNReplRecord &ARow) { return ARow[rpBulk] == u"Массовый"_s; }},
        {"single action without a count", [](const TZNReplRecord &ARow) {
             // A single action whose original line lacks the received-records count.
             return ARow[rpBulk] == u"Одиночный"_s && !ARow[rpOriginalRecord].contains(u"Количество принятых записей"_s);
         }},
        {"parameters out of the usual order", [](const TZNReplRecord &ARow) {
             // A sent event whose original line does not open with the usual first parameter, so
             // its parameters came in another order.
             return ARow[rpRecord] == u"ПЕРЕДАНО"_s && !ARow[rpOriginalRecord].startsWith(u"ПЕРЕДАНО: № действия: "_s);
         }},
        {"doubled blanks", [](const TZNReplRecord &ARow) {
             // An event line with a comma followed by two blanks.
             return !ARow[rpRecord].isEmpty() && ARow[rpOriginalRecord].contains(u",  "_s);
         }},
        {"conflict with its record generalised", [](const TZNReplRecord &ARow) {
             return ARow[rpRecord] == u"КОНФЛИКТ"_s && ARow[rpError].contains(u"XRecID"_s);
         }},
    };
    // Each kind needs at least one matching row anywhere in the file; the kind's name becomes the
    // failure message.
    for (const auto &[name, test] : kinds)
        QVERIFY2(std::any_of(reading.Rows.cbegin(), reading.Rows.cend(), test), name);
}

void TestReplLogGenerator::brokenIteration_data()
{
    // The 1-based event at which the iteration is broken, and whether the file is expected to
    // break at all.
    QTest::addColumn<quint64>("at");
    QTest::addColumn<bool>("broken");

    QTest::newRow("first event") << quint64(1) << true;
    QTest::newRow("second event") << quint64(2) << true;
    QTest::newRow("event 500") << quint64(500) << true;
    // A 256 KiB file has fewer events than this, so no break happens and the file reads to its
    // end.
    QTest::newRow("beyond the last event") << quint64(1'000'000) << false;
}

// Only when asked, and then exactly there: the rows before it are whole.
void TestReplLogGenerator::brokenIteration()
{
    QFETCH(quint64, at);
    QFETCH(bool, broken);

    TZNReplLogGenerator::TOptions options;
    options.Seed = 11;
    options.BrokenIterationAt = at;
    TZNReplLogGenerator generator(options);
    std::vector<TZNReplExpectedRow> expected;
    generator.CollectExpectedRows(&expected);
    const QString path = Path(u"broken.log"_s);
    generator.WriteFile(path.toStdString(), 256 << 10);

    const TReading reading = ReadAll(path);
    // A parse error appears exactly when a break was expected.
    QCOMPARE(!reading.Error.isEmpty(), broken);
    // A break at event N leaves N - 1 whole rows: at 500 the reader returns 499 rows, and at 1 it
    // returns none.
    QCOMPARE(quint64(reading.Rows.size()), broken ? at - 1 : generator.Events());
    for (qsizetype i = 0; i < reading.Rows.size(); ++i)
        QCOMPARE(reading.Rows[i], Expected(expected[size_t(i)]));
}

// Writes three 300 KiB files (300 << 10 bytes): two from seed 21 must be identical byte for byte,
// and one from seed 22 must differ.
void TestReplLogGenerator::sameSeedSameBytes()
{
    // Captures this for Path, so each call writes to a fresh numbered file.
    auto generate = [this](quint64 ASeed) {
        TZNReplLogGenerator::TOptions options;
        options.Seed = ASeed;
        const QString path = Path(u"seed.log"_s);
        TZNReplLogGenerator(options).WriteFile(path.toStdString(), 300 << 10);
        return FileBytes(path);
    };
    const QByteArray first = generate(21);
    QVERIFY(!first.isEmpty());
    QCOMPARE(generate(21), first);
    QVERIFY(generate(22) != first);
}

void TestReplLogGenerator::tool_data()
{
    // Extra tool arguments, the output file name, and the direction, seed and irregular flag that
    // the generator should then have used.
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("name");
    QTest::addColumn<TDirection>("direction");
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<bool>("irregular");

    // With no options the row expects seed 1, irregular lines, and the direction taken from the
    // marker in the file name.
    QTest::newRow("transfers by the name") << QStringList() << u"a_Передача_данных_на_ЦО.log"_s
                                           << TDirection::Transfer << quint64(1) << true;
    QTest::newRow("receptions by the name") << QStringList{u"--seed"_s, u"9"_s} << u"a_Приём_данных_от_ЦО.log"_s
                                            << TDirection::Reception << quint64(9) << true;
    // --regular turns irregular lines off, and a name with no marker gives both directions.
    QTest::newRow("both without a marker") << QStringList{u"--regular"_s} << u"plain.log"_s << TDirection::Both
                                           << quint64(1) << false;
    // An explicit --direction wins over the marker in the name.
    QTest::newRow("direction given overrides the name")
        << QStringList{u"--direction"_s, u"reception"_s} << u"a_Передача_данных_на_ЦО.log"_s << TDirection::Reception
        << quint64(1) << true;
}

// The tool writes what the generator makes of the options it was given.
void TestReplLogGenerator::tool()
{
    QFETCH(QStringList, options);
    QFETCH(QString, name);
    QFETCH(TDirection, direction);
    QFETCH(quint64, seed);
    QFETCH(bool, irregular);

    const QString path = Path(name);
    QProcess process;
    // ZN_LOGGEN_PATH is a macro supplied at build time. The arguments are always --repl and --size
    // 2M, then the row's options, and the output path last.
    process.start(QStringLiteral(ZN_LOGGEN_PATH), QStringList{u"--repl"_s, u"--size"_s, u"2M"_s} + options + QStringList{path});
    QVERIFY(process.waitForFinished(60000));
    // A successful run prints nothing on standard error and exits with 0.
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.exitCode(), 0);

    TZNReplLogGenerator::TOptions meant;
    meant.Seed = seed;
    meant.Direction = direction;
    meant.IrregularLines = irregular;
    const QString reference = Path(u"reference.log"_s);
    // 2 << 20 bytes is 2 MiB, the same as the "2M" passed to the tool, so both files were asked
    // for the same size.
    TZNReplLogGenerator(meant).WriteFile(reference.toStdString(), 2 << 20);
    QVERIFY(FileBytes(path) == FileBytes(reference));
}

void TestReplLogGenerator::toolUsageErrors_data()
{
    // Each row is an argument list the tool must refuse.
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("appending") << QStringList{u"--repl"_s, u"--append"_s, u"--rate"_s, u"5"_s, u"x.log"_s};
    QTest::newRow("direction without --repl") << QStringList{u"--direction"_s, u"both"_s, u"--size"_s, u"1K"_s, u"x.log"_s};
    QTest::newRow("unknown direction")
        << QStringList{u"--repl"_s, u"--direction"_s, u"sideways"_s, u"--size"_s, u"1K"_s, u"x.log"_s};
    QTest::newRow("broken iteration 0")
        << QStringList{u"--repl"_s, u"--broken-iteration-at"_s, u"0"_s, u"--size"_s, u"1K"_s, u"x.log"_s};
}

void TestReplLogGenerator::toolUsageErrors()
{
    QFETCH(QStringList, arguments);

    QProcess process;
    // The working directory is the temporary one, so a relative x.log written by mistake would
    // land where the last check looks for it.
    process.setWorkingDirectory(FDir.path());
    process.start(QStringLiteral(ZN_LOGGEN_PATH), arguments);
    QVERIFY(process.waitForFinished(60000));
    // Exit code 2 together with "usage" on standard error marks a refused command line.
    QCOMPARE(process.exitCode(), 2);
    QVERIFY(process.readAllStandardError().contains("usage"));
    // A refused run must not create its output file.
    QVERIFY(!QFile::exists(FDir.filePath(u"x.log"_s)));
}

// Builds a main without a GUI application around the test object.
QTEST_GUILESS_MAIN(TestReplLogGenerator)
#include "tst_ZNReplLogGenerator.moc"
