// Taking replication events apart into the rows of the replication table.

#include "ZNForwardLineReader.h"
#include "ZNReplLogParser.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The lines of a text, as the replication reader gives them.
class TTextLines : public IZNReplLineSource
{
public:
    // Splits at CR, at LF, or at a CRLF pair, each of which counts as one line end. Example:
    // "a\r\rb" gives "a", "" and "b", because two lone CRs are two separate ends.
    explicit TTextLines(const QString &AText)
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i < AText.size(); ++i) {
            if (AText.at(i) != u'\r' && AText.at(i) != u'\n')
                continue;
            FLines.append(AText.mid(start, i - start));
            // A CRLF pair is one line end, so the LF is skipped. Without this, every Windows line
            // end would add an empty line after it.
            if (AText.at(i) == u'\r' && i + 1 < AText.size() && AText.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
        // Only text after the last line end forms a final line. So "x\r\n" gives one line, and an
        // empty text gives none.
        if (start < AText.size())
            FLines.append(AText.mid(start));
    }
    // Once every stored line has been handed out, this returns a null QString. FNext only advances
    // while lines remain.
    QString ReadLine() override { return FNext < FLines.size() ? FLines.at(FNext++) : QString(); }
    // This is already true at the start for an empty text. The loops in this file check it before
    // each call.
    bool EndOfStream() const override { return FNext >= FLines.size(); }

private:
    QStringList FLines;
    // Index of the next stored line to hand out.
    qsizetype FNext = 0;
};

// The same lines as bytes in the log's code page.
class TByteLines : public IZNByteLineSource
{
public:
    // Wraps a TTextLines so that the byte reader and the text reader see exactly the same line
    // cuts.
    explicit TByteLines(const QString &AText) : FLines(AText) {}
    bool ReadLine(QByteArray &ALine) override
    {
        ALine = TZNCodePage::Windows1251().FromUnicode(FLines.ReadLine());
        // This always reports success. The end of the lines is signalled only through EndOfStream.
        return true;
    }
    bool EndOfStream() override { return FLines.EndOfStream(); }

private:
    TTextLines FLines;
};

// The rows of a text cut into events first and each event parsed later, as
// the window does.
QList<TZNReplRecord> SplitAll(const QString &AText)
{
    TByteLines lines(AText);
    TZNReplEventSplitter splitter;
    QList<TZNReplEvent> events;
    // Each Next call consumes one event's lines. The whole text is cut into events before any of
    // them is parsed, unlike ParseAll, which reads and parses in one pass.
    while (!lines.EndOfStream())
        events.append(splitter.Next(lines));
    QList<TZNReplRecord> rows;
    for (const TZNReplEvent &event : events)
        rows.append(event.Parse(TZNRegionalSettings::Russian()));
    return rows;
}

// Gives one row per GetNewRecord call until the source runs out. The parser is passed in because
// state such as its session type carries from one call to the next.
QList<TZNReplRecord> ParseAll(const QString &AText, TZNReplLogParser &AParser)
{
    TTextLines lines(AText);
    QList<TZNReplRecord> rows;
    while (!lines.EndOfStream())
        rows.append(AParser.GetNewRecord(lines));
    return rows;
}

// A row's non-empty values as "rpName=value", original record left out.
QStringList Values(const TZNReplRecord &ARecord)
{
    QStringList values;
    // Fields come out in index order, so each expected list in events_data must follow that order.
    // Fields with empty values are dropped.
    for (int i = rpRecord; i < ZN_REPL_PARAM_COUNT; ++i)
        if (!ARecord[size_t(i)].isEmpty())
            values << QString::fromLatin1(ReplRecordParamName(i)) + u'=' + ARecord[size_t(i)];
    return values;
}

// A transfer session heading. The single-letter lines are padding that the begin event's fixed
// line count takes up. The rows using this heading expect whatever follows to start a further row.
const QString BeginTransfer = u"ИД сеанса обмена: 77\r\n"
                              u"Передача данных на узел ЦО\r\n"
                              u"Узел: ЦО\r\n"
                              u"Начало процесса: 10.11.2017 9:05:03\r\n"
                              u"a\r\nb\r\nc\r\nd\r\ne\r\n"_s;

} // namespace

// Each slot builds its own parsers, so session state never crosses from one test to another.
class TestReplLogParser : public QObject
{
    Q_OBJECT
private slots:
    void events_data();
    void events();
    void sessionTypeCarriesToTheEndEvent();
    void sessionTypeBelongsToOneParser();
    void iterationWithoutTwoPartsIsAnError();
    void isReplLog_data();
    void isReplLog();
    void readDateTime_data();
    void readDateTime();
};

void TestReplLogParser::events_data()
{
    // The "row" column is the index of the row inspected. The "rows" column is the total number of
    // rows expected.
    QTest::addColumn<QString>("log");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("original"); // empty: not checked
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("rows");

    // The whole text is also the expected original, so a one-line event keeps its text unchanged.
    const QString single = u"ПРИНЯТО: № действия: 15, Действие: Изменение, XRecID записи: 4411, Объект: Документ, "
                           u"Вид справочника: Товары, Время: 0.016 сек., Текущие дата и время: 10.11.2017 12:34:56"_s;
    QTest::newRow("single action, one record") << single << 0 << single
        << QStringList{u"rpRecord=ПРИНЯТО"_s, u"rpActionNumber=15"_s, u"rpActionType=Изменение"_s,
                       u"rpXRecID=4411"_s, u"rpObjectType=Документ"_s, u"rpObjectRefType=Товары"_s,
                       u"rpDuration=0,016"_s, u"rpRecordCount=1"_s, u"rpDate=10.11.2017"_s,
                       u"rpTime=12:34:56"_s, u"rpBulk=Одиночный"_s}
        << 1;
    // With a count of 120 the row expects rpBulk=Массовый. Where no count is given, the rows
    // expect rpRecordCount=1 and Одиночный.
    QTest::newRow("single action: names in any order and case, СЕК. in capitals, a bulk count")
        << u"ПЕРЕДАНО: время: 2.0 СЕК., КОЛИЧЕСТВО ПРИНЯТЫХ ЗАПИСЕЙ: 120, действие: Загрузка"_s << 0 << QString()
        << QStringList{u"rpRecord=ПЕРЕДАНО"_s, u"rpActionType=Загрузка"_s, u"rpDuration=2,0"_s,
                       u"rpRecordCount=120"_s, u"rpBulk=Массовый"_s}
        << 1;
    // The label starts with ПРИНЯТО, yet the expected rpRecord is the whole longer label.
    QTest::newRow("buffer of corrections: the longer label wins")
        << u"ПРИНЯТО В БУФЕР ИСПРАВЛЕНИЙ: Действие: Удаление"_s << 0 << QString()
        << QStringList{u"rpRecord=ПРИНЯТО В БУФЕР ИСПРАВЛЕНИЙ"_s, u"rpActionType=Удаление"_s,
                       u"rpRecordCount=1"_s, u"rpBulk=Одиночный"_s}
        << 1;
    // From "10.11.2017 12:34:56.789 (МСК)" only "10.11.2017 12:34:56" is read. The date and the
    // time then go to separate fields.
    QTest::newRow("date followed by more text: its first 19 characters")
        << u"ДЕЙСТВИЕ: Текущие дата и время: 10.11.2017 12:34:56.789 (МСК)"_s << 0 << QString()
        << QStringList{u"rpRecord=ДЕЙСТВИЕ"_s, u"rpRecordCount=1"_s, u"rpDate=10.11.2017"_s, u"rpTime=12:34:56"_s,
                       u"rpBulk=Одиночный"_s}
        << 1;
    // A date that cannot be read is copied unchanged into both rpDate and rpTime.
    QTest::newRow("date that does not read stays in both")
        << u"ПРОСТОЙ: Текущие дата и время: вчера"_s << 0 << QString()
        << QStringList{u"rpRecord=ПРОСТОЙ"_s, u"rpRecordCount=1"_s, u"rpDate=вчера"_s, u"rpTime=вчера"_s,
                       u"rpBulk=Одиночный"_s}
        << 1;
    // "Склад, основной" is expected to become "Склад". The text after the comma names no field and
    // is dropped.
    QTest::newRow("value with a comma is cut there")
        << u"ПРИНЯТО: Объект: Склад, основной, Действие: Запись"_s << 0 << QString()
        << QStringList{u"rpRecord=ПРИНЯТО"_s, u"rpActionType=Запись"_s, u"rpObjectType=Склад"_s,
                       u"rpRecordCount=1"_s, u"rpBulk=Одиночный"_s}
        << 1;
    QTest::newRow("double blanks collapse before the split")
        << u"ПРИНЯТО: Действие:  Запись,  Объект: Склад"_s << 0 << QString()
        << QStringList{u"rpRecord=ПРИНЯТО"_s, u"rpActionType=Запись"_s, u"rpObjectType=Склад"_s,
                       u"rpRecordCount=1"_s, u"rpBulk=Одиночный"_s}
        << 1;
    // Expects two rows. The leading blank stops the first line from being a ПРИНЯТО event. The
    // lower-case line becomes row 1, which has only its text and no values.
    QTest::newRow("token only at the start and in its own case")
        << u" ПРИНЯТО: Действие: A\r\nпринято: Действие: B"_s << 1 << u"принято: Действие: B"_s << QStringList() << 2;

    // The iteration event ends at the empty line. Its expected original keeps the CRLF after
    // "строка 2", and the number keeps its "№" sign.
    const QString iteration = u"ИТЕРАЦИЯ № 2: Прием пакета. Текущие дата и время: 10.11.2017 12:34:56\r\n"
                              u"строка 1\r\nстрока 2\r\n\r\nПРОСТОЙ: Время: 1.5 сек."_s;
    QTest::newRow("iteration: lines to the empty one, the sign kept with the number")
        << iteration << 0
        << u"ИТЕРАЦИЯ № 2: Прием пакета. Текущие дата и время: 10.11.2017 12:34:56\r\nстрока 1\r\nстрока 2\r\n"_s
        << QStringList{u"rpRecord=ИТЕРАЦИЯ"_s, u"rpActionNumber=№ 2"_s, u"rpActionType=Прием пакета"_s,
                       u"rpDate=10.11.2017"_s, u"rpTime=12:34:56"_s}
        << 2;
    QTest::newRow("iteration: the event after it")
        << iteration << 1 << u"ПРОСТОЙ: Время: 1.5 сек."_s
        << QStringList{u"rpRecord=ПРОСТОЙ"_s, u"rpDuration=1,5"_s, u"rpRecordCount=1"_s, u"rpBulk=Одиночный"_s}
        << 2;
    // Unlike a single action, this heading sets no record count and no rpBulk.
    QTest::newRow("bulk reception heading")
        << u"Массовый прием данных: Загрузка. Текущие дата и время: 01.02.2018 0:00:01"_s << 0 << QString()
        << QStringList{u"rpRecord=Массовый прием данных"_s, u"rpActionType=Загрузка"_s, u"rpDate=01.02.2018"_s,
                       u"rpTime=0:00:01"_s}
        << 1;

    const QString conflict = u"КОНФЛИКТ: Запись 4411 изменена, запись 4411 удалена\r\n"
                             u"№ действия: 9\r\nИД: 4411\r\nВид объекта: Документ\r\nВремя: 0.5 сек.\r\n"
                             u"ВЫБРАНО: Узел ЦО\r\nПРОСТОЙ: Действие: x"_s;
    // The first "4411" in the heading becomes "XRecID" in rpError, and the second is left as it
    // is. The ВЫБРАНО line closes the event, so ПРОСТОЙ makes row 1.
    QTest::newRow("conflict: to the ВЫБРАНО line, the first identifier generalised")
        << conflict << 0 << QString()
        << QStringList{u"rpRecord=КОНФЛИКТ"_s, u"rpActionNumber=9"_s, u"rpXRecID=4411"_s,
                       u"rpObjectType=Документ"_s, u"rpDuration=0,5"_s, u"rpRecordCount=1"_s,
                       u"rpError=Запись XRecID изменена, запись 4411 удалена"_s, u"rpBulk=Одиночный"_s}
        << 2;
    // A lower-case "выбрано" does not close the conflict. The event therefore takes all three
    // lines and gives one row.
    QTest::newRow("conflict without ВЫБРАНО runs to the end of the file")
        << u"КОНФЛИКТ: Ошибка\r\nИД: 5\r\nвыбрано: нет"_s << 0 << u"КОНФЛИКТ: Ошибка\r\nИД: 5\r\nвыбрано: нет"_s
        << QStringList{u"rpRecord=КОНФЛИКТ"_s, u"rpXRecID=5"_s, u"rpRecordCount=1"_s, u"rpError=Ошибка"_s,
                       u"rpBulk=Одиночный"_s}
        << 1;

    // rpRecord takes the word "Передача" from the heading, and the action is НАЧАЛО.
    QTest::newRow("begin of a transfer: 7 lines after the session line")
        << BeginTransfer + u"ПРОСТОЙ: Время: 1 сек."_s << 0 << QString()
        << QStringList{u"rpRecord=Передача"_s, u"rpActionType=НАЧАЛО"_s, u"rpDate=10.11.2017"_s,
                       u"rpTime=9:05:03"_s}
        << 2;
    QString reception = u"ИД сеанса обмена: 78\r\nПриём данных от узла ЦО\r\nНачало процесса: 10.11.2017 9:05:03\r\n"_s;
    // Nine filler lines, so that the reception heading has the longer fixed count of lines to
    // take.
    for (int i = 0; i < 9; ++i)
        reception += u"line %1\r\n"_s.arg(i);
    QTest::newRow("begin of a reception: 10 lines after the session line")
        << reception + u"ПРОСТОЙ: Время: 1 сек."_s << 0 << QString()
        << QStringList{u"rpRecord=Приём"_s, u"rpActionType=НАЧАЛО"_s, u"rpDate=10.11.2017"_s, u"rpTime=9:05:03"_s}
        << 2;
    // The end event takes every remaining line, ПРОСТОЙ included. Its original drops the final
    // CRLF, and rpRecord stays empty because no begin event came before it.
    QTest::newRow("end event takes the rest of the file")
        << u"Количество действий для обработки: 3\r\nОкончание процесса: 10.11.2017 23:59:59\r\n"
           u"ПРОСТОЙ: Время: 1 сек.\r\n"_s
        << 0 << u"Количество действий для обработки: 3\r\nОкончание процесса: 10.11.2017 23:59:59\r\nПРОСТОЙ: Время: 1 сек."_s
        << QStringList{u"rpActionType=КОНЕЦ"_s, u"rpDate=10.11.2017"_s, u"rpTime=23:59:59"_s}
        << 1;
    // The fourth line, "d", is left out of the BITS event and forms the second row.
    QTest::newRow("BITS: exactly three lines")
        << u"Версия электронного документа (2): x\r\nДЕЙСТВИЕ: Время: 1 сек.\r\nc\r\nd"_s << 0
        << u"Версия электронного документа (2): x\r\nДЕЙСТВИЕ: Время: 1 сек.\r\nc"_s << QStringList{u"rpRecord=BITS"_s}
        << 2;
    // Blank lines before the text make no rows, and the trailing line end is not part of the
    // original.
    QTest::newRow("unknown line is a row of its text")
        << u"\r\n\r\nкакой-то текст\r\n"_s << 0 << u"какой-то текст"_s << QStringList() << 1;
    // Two trailing blank lines make a single empty row 1, not two.
    QTest::newRow("blank lines at the end give one empty row")
        << u"ПРОСТОЙ: Время: 1 сек.\r\n\r\n\r\n"_s << 1 << QString() << QStringList() << 2;
}

void TestReplLogParser::events()
{
    QFETCH(QString, log);
    QFETCH(int, row);
    QFETCH(QString, original);
    QFETCH(QStringList, values);
    QFETCH(int, rows);

    TZNReplLogParser parser(TZNRegionalSettings::Russian());
    // Also checks the total count, so extra or missing rows fail even when the inspected row
    // matches.
    const QList<TZNReplRecord> parsed = ParseAll(log, parser);
    QCOMPARE(parsed.size(), rows);
    // Events kept and parsed later give the same rows.
    QVERIFY(SplitAll(log) == parsed);
    // An empty expected original means that this data row does not check it.
    if (!original.isEmpty())
        QCOMPARE(parsed.at(row)[rpOriginalRecord], original);
    QCOMPARE(Values(parsed.at(row)), values);
}

void TestReplLogParser::sessionTypeCarriesToTheEndEvent()
{
    TZNReplLogParser parser(TZNRegionalSettings::Russian());
    // The end event comes after a transfer begin event read by the same parser.
    const QList<TZNReplRecord> rows =
        ParseAll(BeginTransfer + u"Количество действий для обработки: 3\r\nОкончание процесса: x"_s, parser);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(1)[rpRecord], u"Передача"_s);
    // SplitAll parses each event on its own after splitting, so this equality requires the split
    // events to carry the session type as well.
    QVERIFY(SplitAll(BeginTransfer + u"Количество действий для обработки: 3\r\nОкончание процесса: x"_s) == rows);
    QCOMPARE(rows.at(1)[rpActionType], u"КОНЕЦ"_s);
}

void TestReplLogParser::sessionTypeBelongsToOneParser()
{
    TZNReplLogParser first(TZNRegionalSettings::Russian());
    TZNReplLogParser second(TZNRegionalSettings::Russian());
    // The first parser sees a transfer begin event, which sets its session type.
    ParseAll(BeginTransfer, first);
    // An end event before any begin event of its own reading.
    const QList<TZNReplRecord> rows = ParseAll(u"Количество действий для обработки: 1\r\nx"_s, second);
    // The second parser never saw a begin event, so its end row has an empty rpRecord even though
    // the other parser has a session type.
    QCOMPARE(rows.at(0)[rpRecord], QString());
    QCOMPARE(first.SessionType(), u"Передача"_s);
}

void TestReplLogParser::iterationWithoutTwoPartsIsAnError()
{
    TZNReplLogParser parser(TZNRegionalSettings::Russian());
    // The iteration heading here has no date part.
    TTextLines lines(u"ПРОСТОЙ: Время: 1 сек.\r\nИТЕРАЦИЯ № 3: без даты\r\n\r\nПРОСТОЙ: x"_s);
    // The first call reads the ПРОСТОЙ event, so the exception can only come from the second call.
    QCOMPARE(parser.GetNewRecord(lines)[rpRecord], u"ПРОСТОЙ"_s);
    QVERIFY_THROWS_EXCEPTION(TZNReplParseError, parser.GetNewRecord(lines));
    TByteLines bytes(u"ПРОСТОЙ: Время: 1 сек.\r\nИТЕРАЦИЯ № 3: без даты\r\n\r\nПРОСТОЙ: x"_s);
    TZNReplEventSplitter splitter;
    splitter.Next(bytes);
    // The splitter is expected to throw on the same event, so both reading paths reject it alike.
    QVERIFY_THROWS_EXCEPTION(TZNReplParseError, splitter.Next(bytes));
}

void TestReplLogParser::isReplLog_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("repl");
    // The name marker must match exactly. "Прием" spelled with е and a lower-case "передача" are
    // both rejected, while the marker counts even inside a folder name.
    QTest::newRow("transfer") << u"/logs/Узел_Передача_данных_на_ЦО.log"_s << true;
    QTest::newRow("reception") << u"/logs/Узел_Приём_данных_от_ЦО.log"_s << true;
    QTest::newRow("reception spelled with е") << u"/logs/Узел_Прием_данных_от_ЦО.log"_s << false;
    QTest::newRow("other letter case") << u"/logs/Узел_передача_данных_на_ЦО.log"_s << false;
    QTest::newRow("marker in a folder") << u"/logs/x_Передача_данных_на_ЦО/today.log"_s << true;
    QTest::newRow("plain log") << u"/logs/Server.log"_s << false;
}

void TestReplLogParser::isReplLog()
{
    QFETCH(QString, name);
    QFETCH(bool, repl);
    QCOMPARE(IsReplLog(name), repl);
}

void TestReplLogParser::readDateTime_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    // An empty "read" means that the text is expected to give no value at all.
    QTest::addColumn<QString>("read"); // ISO form; empty: not read

    QTest::newRow("Russian date and time") << u"ru_RU"_s << u"10.11.2017 12:34:56"_s << u"2017-11-10T12:34:56"_s;
    QTest::newRow("one-digit hour, blanks around") << u"ru_RU"_s << u" 01.02.2018 9:05:03 "_s << u"2018-02-01T09:05:03"_s;
    // The fraction after the decimal comma is kept as milliseconds: ",5" gives 500 ms.
    QTest::newRow("fraction after the decimal comma") << u"ru_RU"_s << u"10.11.2017 12:34:56,5"_s
                                                       << u"2017-11-10T12:34:56.500"_s;
    QTest::newRow("fraction after a point is other text") << u"ru_RU"_s << u"10.11.2017 12:34:56.5"_s << QString();
    QTest::newRow("date alone") << u"ru_RU"_s << u"10.11.2017"_s << u"2017-11-10T00:00:00"_s;
    // A time with no date falls on 1899-12-30.
    QTest::newRow("time alone: the zero date") << u"ru_RU"_s << u"12:00"_s << u"1899-12-30T12:00:00"_s;
    QTest::newRow("no such day") << u"ru_RU"_s << u"31.02.2017 10:00:00"_s << QString();
    QTest::newRow("trailing text") << u"ru_RU"_s << u"10.11.2017 12:34:56 x"_s << QString();
    QTest::newRow("empty") << u"ru_RU"_s << QString() << QString();
    // In en_US the month comes first, the year has two digits, and "1:02:03 PM" reads as 13:02:03.
    QTest::newRow("month first in the US") << u"en_US"_s << u"11/10/17 1:02:03 PM"_s << u"2017-11-10T13:02:03"_s;
}

void TestReplLogParser::readDateTime()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QString, read);
    const std::optional<TZNRegionalSettings> settings = TZNRegionalSettings::ByName(locale);
    // Both locale names used in the data must be known to ByName.
    QVERIFY(settings);
    const std::optional<QDateTime> value = settings->ReadDateTime(text);
    QCOMPARE(value.has_value(), !read.isEmpty());
    if (value)
        QCOMPARE(value->toString(value->time().msec() ? u"yyyy-MM-ddTHH:mm:ss.zzz"_s : u"yyyy-MM-ddTHH:mm:ss"_s), read);
}

// The tests show no windows, so they run without a GUI application.
QTEST_GUILESS_MAIN(TestReplLogParser)
#include "tst_ZNReplLogParser.moc"
