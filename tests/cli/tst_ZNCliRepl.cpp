// The command-line tool on replication logs, run as a process on small logs
// written by the test.

#include "ZNCliRun.h"
#include "ZNCodePage.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The column names of a replication row, in the order the tool writes them; Row, PARSE_JSON_ROWS
// and the TSV header check all rely on this order.
const QStringList gKeys = {
    u"rpOriginalRecord"_s, u"rpRecord"_s,      u"rpActionNumber"_s, u"rpActionType"_s, u"rpXRecID"_s,
    u"rpObjectType"_s,     u"rpObjectRefType"_s, u"rpDuration"_s,   u"rpRecordCount"_s, u"rpDate"_s,
    u"rpTime"_s,           u"rpError"_s,       u"rpBulk"_s,
};

// A start block: session, direction, node and start-time lines, then five filler lines; the dump
// must give it as one row whose original record is the whole block, with date 10.11.2017 and time
// 9:05:03 taken from the start-time line.
const QString gBegin = u"ИД сеанса обмена: 77\r\n"
                       u"Передача данных на узел ЦО\r\n"
                       u"Узел: ЦО\r\n"
                       u"Начало процесса: 10.11.2017 9:05:03\r\n"
                       u"a\r\nb\r\nc\r\nd\r\ne"_s;
// One action line; under ru_RU its row splits out action number 15, XRecID 4411, the object type,
// and a duration written with a decimal comma, so 0.016 comes out as 0,016.
const QString gAction = u"ПЕРЕДАНО: № действия: 15, Действие: Изменение, XRecID записи: 4411, Объект: Документ, "
                        u"Время: 0.016 сек., Текущие дата и время: 10.11.2017 12:34:56"_s;
// A quote, a backslash and a TAB in the conflict text.
const QString gConflict = u"КОНФЛИКТ: Запись 4411 \"изменена\" в C:\\db\tдважды\r\nИД: 4411\r\nВЫБРАНО: Узел ЦО"_s;
// An end block; like gBegin it gives a single row with the date and time of its last line.
const QString gEnd = u"Количество действий для обработки: 1\r\nОкончание процесса: 10.11.2017 23:59:59"_s;
// Blank lines between the events.
const QString gLog = gBegin + u"\r\n\r\n"_s + gAction + u"\r\n"_s + gConflict + u"\r\n\r\n"_s + gEnd + u"\r\n"_s;

// The tests that pass no --encoding write their logs in these Windows-1251 bytes.
QByteArray Cp1251(const QString &AText)
{
    return TZNCodePage::Windows1251().FromUnicode(AText);
}

// A row as JSON: the values named, null for the others.
QJsonObject Row(const QList<std::pair<QString, QString>> &AValues)
{
    // Every key starts as null, so an expected row matches the tool's only if the tool writes each
    // key, with null where a field has no value.
    QJsonObject row;
    for (const QString &key : gKeys)
        row.insert(key, QJsonValue::Null);
    // insert overwrites the null for each key named by the caller.
    for (const auto &[key, value] : AValues)
        row.insert(key, value);
    return row;
}

// A macro rather than a function, because QVERIFY2 returns from the calling test on failure; rows
// is declared outside the do-while so the test can use it afterwards, and JsonLines fills it or a
// problem text that becomes the failure message.
#define PARSE_JSON_ROWS(out, rows)                                                                                  \
    QList<QJsonObject> rows;                                                                                        \
    do {                                                                                                            \
        QByteArray problem;                                                                                         \
        QVERIFY2(JsonLines(out, gKeys, rows, problem), problem.constData());                                                \
    } while (false)

// One-line JSON, used only to show a got/expected pair in a failure message.
QByteArray Compact(const QJsonObject &AObject)
{
    return QJsonDocument(AObject).toJson(QJsonDocument::Compact);
}

} // namespace

class TestCliRepl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dumpJsonl();
    void dumpTsv();
    void locale_data();
    void locale();
    void recognisedByName_data();
    void recognisedByName();
    void encoding();
    void parseError_data();
    void parseError();
    void usageErrors_data();
    void usageErrors();
    void unreadable_data();
    void unreadable();
    void exportMemoryStaysBounded();

private:
    // A log in the test's folder; the name decides whether it is a
    // replication log.
    QString Log(const QString &AName, const QByteArray &ABytes);

    // One temporary folder for the whole test object; every log, folder and export file the tests
    // create lives in it.
    QTemporaryDir FDir;
    // Shared by the data functions and the tests, so every path made from it is new even when two
    // rows use the same name.
    int FNextLog = 0;
};

QString TestCliRepl::Log(const QString &AName, const QByteArray &ABytes)
{
    // The counter prefix, as in "3-x_Приём_данных_от_ЦО.log", keeps names apart; a failed or short
    // write stops the whole run with qFatal instead of failing one test.
    const QString path = FDir.filePath(QString::number(++FNextLog) + u'-' + AName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(ABytes) != ABytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestCliRepl::initTestCase()
{
    // Checked once up front, so a missing folder or tool binary fails here and not as a puzzling
    // failure in every later test.
    QVERIFY(FDir.isValid());
    QVERIFY2(QFile::exists(QStringLiteral(ZN_CLI_PATH)), ZN_CLI_PATH);
}

void TestCliRepl::dumpJsonl()
{
    // The transfer marker in the name makes the tool treat the file as a replication log; ru_RU
    // fixes both the date/time split and the decimal comma.
    const QString path = Log(u"Магазин_Передача_данных_на_ЦО.log"_s, Cp1251(gLog));
    const TZNCliRun run = RunCli({u"dump"_s, u"--locale"_s, u"ru_RU"_s, path});
    // A clean run writes nothing to stderr.
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.ExitCode, 0);
    PARSE_JSON_ROWS(run.Out, rows);

    // Four rows: the blank lines between events give none; on the conflict row rpError has the
    // record number replaced by "XRecID", and the action and conflict rows both carry a record
    // count of 1 and rpBulk "Одиночный".
    const QList<QJsonObject> expected = {
        Row({{u"rpOriginalRecord"_s, gBegin},
             {u"rpRecord"_s, u"Передача"_s},
             {u"rpActionType"_s, u"НАЧАЛО"_s},
             {u"rpDate"_s, u"10.11.2017"_s},
             {u"rpTime"_s, u"9:05:03"_s}}),
        Row({{u"rpOriginalRecord"_s, gAction},
             {u"rpRecord"_s, u"ПЕРЕДАНО"_s},
             {u"rpActionNumber"_s, u"15"_s},
             {u"rpActionType"_s, u"Изменение"_s},
             {u"rpXRecID"_s, u"4411"_s},
             {u"rpObjectType"_s, u"Документ"_s},
             {u"rpDuration"_s, u"0,016"_s},
             {u"rpRecordCount"_s, u"1"_s},
             {u"rpDate"_s, u"10.11.2017"_s},
             {u"rpTime"_s, u"12:34:56"_s},
             {u"rpBulk"_s, u"Одиночный"_s}}),
        Row({{u"rpOriginalRecord"_s, gConflict},
             {u"rpRecord"_s, u"КОНФЛИКТ"_s},
             {u"rpXRecID"_s, u"4411"_s},
             {u"rpRecordCount"_s, u"1"_s},
             {u"rpError"_s, u"Запись XRecID \"изменена\" в C:\\db\tдважды"_s},
             {u"rpBulk"_s, u"Одиночный"_s}}),
        Row({{u"rpOriginalRecord"_s, gEnd},
             {u"rpRecord"_s, u"Передача"_s},
             {u"rpActionType"_s, u"КОНЕЦ"_s},
             {u"rpDate"_s, u"10.11.2017"_s},
             {u"rpTime"_s, u"23:59:59"_s}}),
    };
    QCOMPARE(rows.size(), expected.size());
    // Compared row by row, so a failure names the row and shows both sides in compact JSON.
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(rows[i] == expected[i], qPrintable(u"row %1\n   got:      %2\n   expected: %3"_s.arg(i).arg(
                                             QString::fromUtf8(Compact(rows[i])), QString::fromUtf8(Compact(expected[i])))));
    // Control characters are escaped, never written raw.
    QVERIFY(run.Out.contains(R"(\"изменена\" в C:\\db\tдважды\r\nИД: 4411)"_ba));
}

void TestCliRepl::dumpTsv()
{
    const QString path = Log(u"Магазин_Передача_данных_на_ЦО.log"_s, Cp1251(gLog));
    // The same log as TSV must carry the same values, escaped for a tab-separated line.
    const TZNCliRun run = RunCli({u"dump"_s, u"--format=tsv"_s, u"--locale"_s, u"ru_RU"_s, path});
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.ExitCode, 0);
    // The output ends with LF, so the split leaves an empty last element, checked at the end.
    const QStringList lines = QString::fromUtf8(run.Out).split(u'\n');
    QCOMPARE(lines.size(), 6); // header, 4 rows, nothing behind the last line end
    QCOMPARE(lines[0], gKeys.join(u'\t'));
    // Each row has exactly 12 tabs, one fewer than the 13 keys, so no value may contain a raw tab.
    for (qsizetype i = 1; i <= 4; ++i)
        QCOMPARE(lines[i].count(u'\t'), gKeys.size() - 1);
    // The action row: rpObjectRefType and rpError have no value and come out as empty fields
    // between tabs.
    QCOMPARE(lines[2], gAction + u"\tПЕРЕДАНО\t15\tИзменение\t4411\tДокумент\t\t0,016\t1\t10.11.2017\t12:34:56\t\tОдиночный"_s);
    // The conflict's original record: its backslash is doubled and its TAB, CR and LF are written
    // as \t, \r and \n, which keeps the row on one line with 13 fields.
    QCOMPARE(lines[3].split(u'\t').value(0),
             u"КОНФЛИКТ: Запись 4411 \"изменена\" в C:\\\\db\\tдважды\\r\\nИД: 4411\\r\\nВЫБРАНО: Узел ЦО"_s);
    // Field 11 is rpError, escaped the same way.
    QCOMPARE(lines[3].split(u'\t').value(11), u"Запись XRecID \"изменена\" в C:\\\\db\\tдважды"_s);
    QCOMPARE(lines[5], QString());
}

// The regional forms decide whether a date and time are split.
void TestCliRepl::locale_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");

    // A full locale name and a bare language are treated alike here; in both the date and time
    // come out separately.
    QTest::newRow("ru_RU splits them") << QStringList{u"--locale"_s, u"ru_RU"_s} << u"10.11.2017"_s << u"12:34:56"_s;
    QTest::newRow("ru alone is Russia's") << QStringList{u"--locale=ru"_s} << u"10.11.2017"_s << u"12:34:56"_s;
    // With en_US the day.month.year text is not split, and the whole date-and-time text lands in
    // both fields.
    QTest::newRow("en_US leaves a day.month.year text as it is")
        << QStringList{u"--locale"_s, u"en_US"_s} << u"10.11.2017 12:34:56"_s << u"10.11.2017 12:34:56"_s;
}

void TestCliRepl::locale()
{
    QFETCH(QStringList, options);
    QFETCH(QString, date);
    QFETCH(QString, time);

    // A reception-marker log holding only the action line, with no line end after it.
    const QString path = Log(u"x_Приём_данных_от_ЦО.log"_s, Cp1251(gAction));
    // The locale options sit between the command and the path.
    const TZNCliRun run = RunCli(QStringList{u"dump"_s} + options + QStringList{path});
    QCOMPARE(run.ExitCode, 0);
    PARSE_JSON_ROWS(run.Out, rows);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value(u"rpDate"_s).toString(), date);
    QCOMPARE(rows[0].value(u"rpTime"_s).toString(), time);
}

// The whole decoded name counts, folders included, and only the exact marker.
void TestCliRepl::recognisedByName_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("link");
    QTest::addColumn<bool>("repl");

    QTest::newRow("transfer marker") << QString() << u"a_Передача_данных_на_ЦО.log"_s << false << true;
    QTest::newRow("reception marker") << QString() << u"a_Приём_данных_от_ЦО.log"_s << false << true;
    // Only the exact marker spelling counts: the same name with "е" is read as an ordinary log.
    QTest::newRow("reception spelled with е") << QString() << u"a_Прием_данных_от_ЦО.log"_s << false << false;
    // The marker may be in a folder name while the file name itself has none.
    QTest::newRow("marker in the folder") << u"b_Передача_данных_на_ЦО"_s << u"today.log"_s << false << true;
    QTest::newRow("marker's underscores %-escaped in a link") << QString() << u"a_Передача_данных_на_ЦО.log"_s << true << true;
    // Without a marker the tool writes the general columns rather than the replication keys.
    QTest::newRow("no marker") << QString() << u"Server.log"_s << false << false;
}

void TestCliRepl::recognisedByName()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, link);
    QFETCH(bool, repl);

    // The folder text is appended to a fresh number, e.g. "5b_Передача_данных_на_ЦО", or is just
    // "5" when empty, so each row's file sits in its own new folder.
    QString path = FDir.filePath(QString::number(++FNextLog) + folder);
    QVERIFY(QDir().mkpath(path));
    path += u'/' + name;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // One action line ending in CR LF, which the tool reads as a single row.
    file.write(Cp1251(gAction + u"\r\n"_s));
    file.close();

    // An escape stands for one character: only the ASCII ones are escaped.
    const QString argument = link ? u"zoverozidod://"_s + QString(path).replace(u"_"_s, u"%5F"_s) : path;
    const TZNCliRun run = RunCli({u"dump"_s, argument});
    QCOMPARE(run.Err, QByteArray());
    QCOMPARE(run.ExitCode, 0);
    // The output is one JSON line, parsed as one object.
    const QJsonObject row = QJsonDocument::fromJson(run.Out).object();
    // A replication row has rpRecord; any other log gives the general columns, of which
    // OriginalRecordColumn is one.
    QCOMPARE(row.contains(u"rpRecord"_s), repl);
    QCOMPARE(row.contains(u"OriginalRecordColumn"_s), !repl);
}

void TestCliRepl::encoding()
{
    // The bytes are UTF-8, so the Cyrillic values come out right only if --encoding utf-8 takes
    // effect.
    const QString path = Log(u"x_Приём_данных_от_ЦО.log"_s, gAction.toUtf8());
    const TZNCliRun run = RunCli({u"dump"_s, u"--encoding"_s, u"utf-8"_s, path});
    QCOMPARE(run.ExitCode, 0);
    PARSE_JSON_ROWS(run.Out, rows);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].value(u"rpRecord"_s).toString(), u"ПЕРЕДАНО"_s);
    QCOMPARE(rows[0].value(u"rpObjectType"_s).toString(), u"Документ"_s);
}

// An iteration line without its two parts ends the reading: the rows before
// it come out, the reason goes to stderr.
void TestCliRepl::parseError_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("out");

    // The single row read before the stop, with all 13 keys in order; the later "ПРОСТОЙ: x" line
    // must not show up.
    QTest::newRow("dump") << QStringList{u"dump"_s, u"--locale=ru_RU"_s}
                          << uR"({"rpOriginalRecord":"ПРОСТОЙ: Время: 1 сек.","rpRecord":"ПРОСТОЙ","rpActionNumber":null,)"
                             uR"("rpActionType":null,"rpXRecID":null,"rpObjectType":null,"rpObjectRefType":null,)"
                             uR"("rpDuration":"1","rpRecordCount":"1","rpDate":null,"rpTime":null,"rpError":null,)"
                             uR"("rpBulk":"Одиночный"})"
                             "\n"_s.toUtf8();
    // The header and then that same row, with empty fields where JSON has null.
    QTest::newRow("dump as tsv") << QStringList{u"dump"_s, u"--format"_s, u"tsv"_s}
                                 << (gKeys.join(u'\t') + u"\nПРОСТОЙ: Время: 1 сек.\tПРОСТОЙ\t\t\t\t\t\t1\t1\t\t\t\tОдиночный\n"_s)
                                        .toUtf8();
    // count reports only the row read before the stop.
    QTest::newRow("count") << QStringList{u"count"_s} << "1\n"_ba;
}

void TestCliRepl::parseError()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, out);

    const QString path = Log(u"x_Приём_данных_от_ЦО.log"_s,
                             Cp1251(u"\r\nПРОСТОЙ: Время: 1 сек.\r\n\r\nИТЕРАЦИЯ № 3: без даты\r\n\r\nПРОСТОЙ: x\r\n"_s));
    const TZNCliRun run = RunCli(options + QStringList{path});
    // A parse error exits with 1, unlike the usage errors, which exit with 2.
    QCOMPARE(run.ExitCode, 1);
    QCOMPARE(run.Out, out);
    const QString err = QString::fromUtf8(run.Err);
    QVERIFY2(err.contains(path), qPrintable(err));
    QVERIFY2(err.contains(u"line 4"_s), qPrintable(err));
    // The reason is given in exactly one line.
    QCOMPARE(err.count(u'\n'), 1);
}

void TestCliRepl::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");

    // Written while the rows are set up, so FNextLog moves here too.
    const QString log = Log(u"x_Передача_данных_на_ЦО.log"_s, Cp1251(gAction));
    QTest::newRow("unknown locale") << QStringList{u"dump"_s, u"--locale"_s, u"xx_YY"_s, log};
    // The tool refuses follow on a replication log as a usage error.
    QTest::newRow("follow") << QStringList{u"follow"_s, log};
    // A path that does not exist also gets the usage error rather than a file error.
    QTest::newRow("follow of a log not there yet")
        << QStringList{u"follow"_s, FDir.filePath(u"later_Приём_данных_от_ЦО.log"_s)};
}

void TestCliRepl::usageErrors()
{
    QFETCH(QStringList, arguments);

    const TZNCliRun run = RunCli(arguments);
    // A usage error writes nothing to stdout and mentions "usage" on stderr.
    QCOMPARE(run.ExitCode, 2);
    QCOMPARE(run.Out, QByteArray());
    QVERIFY2(run.Err.contains("usage"), run.Err.constData());
}

void TestCliRepl::unreadable_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("reason");

    // Each command is tried with each cause: four rows in all.
    for (const QString &command : {u"dump"_s, u"count"_s}) {
        QTest::addRow("%s: missing log", qPrintable(command)) << command << false << u"no such file"_s;
        QTest::addRow("%s: folder", qPrintable(command)) << command << true << u"is a folder"_s;
    }
}

void TestCliRepl::unreadable()
{
    QFETCH(QString, command);
    QFETCH(bool, folder);
    QFETCH(QString, reason);

    // Nothing is made at the path unless folder is set, which gives the missing-log case.
    const QString path = FDir.filePath(QString::number(++FNextLog) + u"_Передача_данных_на_ЦО.log"_s);
    if (folder)
        QVERIFY(QDir().mkdir(path));
    const TZNCliRun run = RunCli({command, path});
    // A log that cannot be read exits with 1, and stderr names the path and the reason.
    QCOMPARE(run.ExitCode, 1);
    QCOMPARE(run.Out, QByteArray());
    const QString err = QString::fromUtf8(run.Err);
    QVERIFY2(err.contains(path), qPrintable(err));
    QVERIFY2(err.contains(reason), qPrintable(err));
}

// The export keeps no rows: a log six times longer needs no more memory.
void TestCliRepl::exportMemoryStaysBounded()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Instrumented memory keeps what is freed for a while: the figure says nothing.
    QSKIP("peak memory is not the program's under a sanitizer");
#endif
    // With -f "peak %M", GNU time writes the tool's peak resident size in KiB to stderr after the
    // tool's own output.
    const QString time = u"/usr/bin/time"_s;
#ifdef Q_OS_WIN
    QSKIP("GNU time measures Linux processes only");
#endif
    if (!QFile::exists(time))
        QSKIP("/usr/bin/time is not installed");
    // Builds AEvents ПРИНЯТО lines, numbered 1 to AEvents, with object names cycling through 50
    // suffixes; it exports them to an .xlsx file and returns the peak in KiB, or -1 when the run
    // or the reading fails.
    const auto peakKiB = [&](int AEvents) -> qint64 {
        QByteArray text;
        for (int i = 1; i <= AEvents; ++i)
            text += TZNCodePage::Windows1251().FromUnicode(
                u"ПРИНЯТО: № действия: %1, Действие: Изменение, XRecID записи: %1, Объект: Документ %2, Вид справочника: "
                "Накладная, Время: 0,5 сек., Записей принято: 2, Текущие дата и время: 10.11.2017 12:00:00\r\n"_s.arg(i).arg(i % 50));
        const QString log = Log(u"Узел_Приём_данных_от_ЦО.log"_s, text);
        QProcess process;
        process.start(time, {u"-f"_s, u"peak %M"_s, QStringLiteral(ZN_CLI_PATH), u"export"_s, log, log + u".xlsx"_s});
        const TZNCliRun run = FinishCliRun(process, 300000);
        if (run.ExitCode != 0)
            qWarning("%s", run.Err.constData());
        // lastIndexOf picks time's line even if the tool wrote its own text to stderr first.
        const qsizetype at = run.Err.lastIndexOf("peak ");
        // Skips the five characters of "peak " and reads the number after them.
        return run.ExitCode == 0 && at >= 0 ? run.Err.mid(at + 5).trimmed().toLongLong() : -1;
    };
    // 8,000 against 48,000 events makes the second log six times as long.
    const qint64 small = peakKiB(8000);
    const qint64 big = peakKiB(48000);
    // A -1 from either run means no figure to compare.
    QVERIFY(small > 0 && big > 0);
    // Some 9 MB more of log; a few MB of slack for the allocator.
    QVERIFY2(big < small + 5 * 1024, qPrintable(u"%1 KiB for 8,000 events, %2 KiB for 48,000"_s.arg(small).arg(big)));
}

// A test main without a GUI application, since the tool is only run as a process.
QTEST_GUILESS_MAIN(TestCliRepl)
#include "tst_ZNCliRepl.moc"
