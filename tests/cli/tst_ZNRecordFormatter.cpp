// The tool's output formats: JSON lines and tab-separated values, checked
// against the record store's reading of the same lines.

#include "ZNRecordFormatter.h"
#include "ZNRecordStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The output columns, in their order.
const QStringList gNames = {
    u"OriginalRecordColumn"_s, u"DateColumn"_s,      u"TimeColumn"_s,    u"TIDColumn"_s,       u"DevCodeColumn"_s,
    u"UserColumn"_s,           u"InfoColumn"_s,      u"ExceptionColumn"_s, u"MessageColumn"_s, u"StackColumn"_s,
    u"AdditionalInfoColumn"_s, u"ModuleColumn"_s,    u"VersionColumn"_s, u"HZColumn"_s,        u"CompIdColumn"_s,
    u"LocalUserColumn"_s,      u"ExceptionShowed"_s,
};

// A linear search over all ZN_LOG_COLUMN_COUNT columns by their info names; an unknown name aborts
// the whole run with qFatal, because it means the test's own table is out of step.
TLogColumn ColumnNamed(const QString &AName)
{
    for (int column = 0; column < ZN_LOG_COLUMN_COUNT; ++column) {
        if (AName == QLatin1StringView(LogColumnInfo(TLogColumn(column)).Name))
            return TLogColumn(column);
    }
    qFatal("no column %s", qPrintable(AName));
}

QByteArray Formatted(const TZNRecordFormatter &AFormatter, const QByteArray &ALine)
{
    // Format gives a std::string; comparing as bytes keeps any invalid UTF-8 visible.
    return QByteArray::fromStdString(AFormatter.Format(ALine));
}

// Undoes \t \r \n \\; false on any other escape.
bool TsvUnescaped(const QByteArray &AText, QByteArray &AOut)
{
    // The output is cleared first; a backslash at the very end returns false, and for example the
    // text a\tb becomes "a", TAB, "b".
    AOut.clear();
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText[i] != '\\') {
            AOut += AText[i];
            continue;
        }
        if (++i == AText.size())
            return false;
        switch (AText[i]) {
        case 't': AOut += '\t'; break;
        case 'r': AOut += '\r'; break;
        case 'n': AOut += '\n'; break;
        case '\\': AOut += '\\'; break;
        default: return false;
        }
    }
    return true;
}

// Lines as the reader hands them over: any byte, but never CR followed by LF.
QByteArray RandomLine(QRandomGenerator &ARandom)
{
    // The tab appears three times to make column splits likely; the others add separator-like
    // texts, a date, non-ASCII bytes and a NUL.
    static const QList<QByteArray> tokens = {
        "\t"_ba, "\t"_ba, "\t"_ba, "\r"_ba, "\n"_ba, " "_ba,   "\""_ba, "\\"_ba,      " <- "_ba,
        " <- ADDITIONAL INFO"_ba, "01.02.2024"_ba, "\xc8\xe2\xe0\xed"_ba, "\xd0\x9f"_ba, "\0"_ba,
    };
    QByteArray line;
    // Up to 39 pieces; about one in three is a random byte instead of a token.
    const int count = ARandom.bounded(40);
    for (int i = 0; i < count; ++i) {
        if (ARandom.bounded(3) == 0)
            line += char(ARandom.bounded(256));
        else
            line += tokens[ARandom.bounded(tokens.size())];
    }
    // Each CR LF pair becomes a lone CR.
    return line.replace("\r\n"_ba, "\r"_ba);
}

} // namespace

class TestRecordFormatter : public QObject
{
    Q_OBJECT

private slots:
    void header();
    void exactOutput_data();
    void exactOutput();
    void randomLines_data();
    void randomLines();
};

void TestRecordFormatter::header()
{
    // The TSV header is the 17 names joined by tabs and ended by LF; JSON lines have no header.
    const TZNRecordFormatter tsv(TZNRecordFormatter::TFormat::Tsv, TZNCodePage::Windows1251());
    QCOMPARE(QString::fromStdString(tsv.Header()), gNames.join(u'\t') + u'\n');
    const TZNRecordFormatter jsonl(TZNRecordFormatter::TFormat::Jsonl, TZNCodePage::Windows1251());
    QCOMPARE(QString::fromStdString(jsonl.Header()), QString());
}

void TestRecordFormatter::exactOutput_data()
{
    QTest::addColumn<bool>("tsv");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("expected");

    // The last five keys, always null in these rows.
    const QString tail = u",\"VersionColumn\":null,\"HZColumn\":null,\"CompIdColumn\":null,"
                            "\"LocalUserColumn\":null,\"ExceptionShowed\":null}\n"_s;
    // The tabs split the line into the original record, "a\"b\\c", an empty field and the
    // Windows-1251 text; an empty field is written as "", while a field past the end of the line
    // is null.
    QTest::newRow("jsonl: quote, backslash, Cyrillic, empty and absent")
        << false << "a\"b\\c\t\t\xc8\xe2\xe0\xed"_ba
        << u"{\"OriginalRecordColumn\":\"a\\\"b\\\\c\\t\\t\u0418\u0432\u0430\u043d\","
           "\"DateColumn\":\"a\\\"b\\\\c\",\"TimeColumn\":\"\",\"TIDColumn\":\"\u0418\u0432\u0430\u043d\","
           "\"DevCodeColumn\":null,\"UserColumn\":null,\"InfoColumn\":null,\"ExceptionColumn\":null,"
           "\"MessageColumn\":null,\"StackColumn\":null,\"AdditionalInfoColumn\":null,\"ModuleColumn\":null"_s
               + tail;
    // Backslash, tab and LF are escaped in the original record; the three values and 13 empty
    // fields make 17 columns.
    QTest::newRow("tsv: escapes, empty and absent")
        << true << "a\\b\tc\nd"_ba
        << u"a\\\\b\\tc\\nd\ta\\\\b\tc\td"_s + QString(13, u'\t') + u'\n';
    // In the original record the lone CR is written as \r, and it also separates x and y into the
    // date and time columns.
    QTest::newRow("tsv: lone CR in the original record") << true << "x\ry"_ba
                                                         << u"x\\ry\tx\ty"_s + QString(14, u'\t') + u'\n';
}

void TestRecordFormatter::exactOutput()
{
    QFETCH(bool, tsv);
    QFETCH(QByteArray, line);
    QFETCH(QString, expected);

    const TZNRecordFormatter formatter(tsv ? TZNRecordFormatter::TFormat::Tsv : TZNRecordFormatter::TFormat::Jsonl,
                                       TZNCodePage::Windows1251());
    QCOMPARE(QString::fromUtf8(Formatted(formatter, line)), expected);
}

void TestRecordFormatter::randomLines_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<bool>("tsv");

    QTest::newRow("jsonl, windows-1251") << u"windows-1251"_s << false;
    QTest::newRow("tsv, windows-1251") << u"windows-1251"_s << true;
    QTest::newRow("jsonl, utf-8") << u"utf-8"_s << false;
    QTest::newRow("tsv, utf-8") << u"utf-8"_s << true;
    QTest::newRow("jsonl, latin1") << u"latin1"_s << false;
}

// Every value written is the store's text of the column, or null (empty in
// TSV) when the column has no value.
void TestRecordFormatter::randomLines()
{
    QFETCH(QString, encoding);
    QFETCH(bool, tsv);

    // An empty optional means the encoding name is unknown.
    const std::optional<TZNCodePage> page = TZNCodePage::ByName(encoding);
    QVERIFY(page);
    const TZNRecordFormatter formatter(tsv ? TZNRecordFormatter::TFormat::Tsv : TZNRecordFormatter::TFormat::Jsonl,
                                       *page);
    // A fixed seed, so a failing line comes back on every run.
    QRandomGenerator random(7);
    for (int round = 0; round < 5000; ++round) {
        const QByteArray line = RandomLine(random);
        // A new store for each round, so the inserted line is always record 0.
        TZNRecordStore store(*page);
        store.InsertNewRecord(line, false);
        // The line is percent-encoded for messages, with space, <, - and > left readable.
        const QByteArray where = "line " + line.toPercentEncoding(" <->") + ": ";

        const QByteArray out = Formatted(formatter, line);
        QVERIFY2(out.endsWith('\n') && out.count('\n') == 1, (where + "not one line").constData());
        QVERIFY2(!out.contains('\r'), (where + "raw CR").constData());
        // A round trip through QString changes the bytes only if they are not valid UTF-8.
        QVERIFY2(QString::fromUtf8(out).toUtf8() == out, (where + "not UTF-8").constData());

        if (tsv) {
            // chopped(1) drops the final LF before the split.
            const QList<QByteArray> values = out.chopped(1).split('\t');
            QVERIFY2(values.size() == gNames.size(), (where + "column count").constData());
            for (qsizetype i = 0; i < gNames.size(); ++i) {
                const TLogColumn column = ColumnNamed(gNames[i]);
                QByteArray value;
                QVERIFY2(TsvUnescaped(values[i], value), (where + "bad escape").constData());
                // A column with no value must come out as an empty field.
                const QString expected = store.HasValue(0, column) ? store.Text(0, column) : QString();
                QVERIFY2(QString::fromUtf8(value) == expected, (where + gNames[i].toUtf8()).constData());
            }
            continue;
        }

        // JSON forbids raw control characters in strings; Qt's parser lets them pass.
        const qsizetype control =
            std::find_if(out.cbegin(), out.cend() - 1, [](char c) { return static_cast<unsigned char>(c) < 0x20; })
            - out.cbegin();
        QVERIFY2(control == out.size() - 1, (where + "raw control character at " + QByteArray::number(control)).constData());
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(out, &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(),
                 (where + error.errorString().toUtf8()).constData());
        const QJsonObject object = document.object();
        QVERIFY2(object.size() == gNames.size(), (where + "key count").constData());
        // Each key must appear after the one before it, in gNames order.
        qsizetype previous = -1;
        for (const QString &name : gNames) {
            // Keys in their order; no value text can hold "Name": unescaped.
            const qsizetype at = out.indexOf('"' + name.toUtf8() + "\":");
            QVERIFY2(at > previous, (where + "order of " + name.toUtf8()).constData());
            previous = at;
            const TLogColumn column = ColumnNamed(name);
            const QJsonValue value = object.value(name);
            if (store.HasValue(0, column))
                QVERIFY2(value.isString() && value.toString() == store.Text(0, column), (where + name.toUtf8()).constData());
            else
                QVERIFY2(value.isNull(), (where + name.toUtf8()).constData());
        }
    }
}

QTEST_GUILESS_MAIN(TestRecordFormatter)
#include "tst_ZNRecordFormatter.moc"
