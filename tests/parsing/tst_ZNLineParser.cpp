// Cutting a log line into fields and fields into columns.

#include "ZNLineParser.h"

#include <QRandomGenerator>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Column -> its bytes, for the columns that hold a value (Bookmark and
// OriginalRecord left out).
using TColumns = QMap<int, QByteArray>;

// Fourteen sample values, one per plain field in order; rows build lines from a prefix of this
// list and expect each value, untouched, in the column gPlainColumns gives for its index. Index 7
// is the message field, which the parser can also split into stack and additional info.
const QList<QByteArray> gFields = {
    "01.02.2024"_ba, "10:11:12.013"_ba, "4242"_ba, "DC7"_ba,   "ivanov"_ba,   "info text"_ba, "EAccessViolation"_ba,
    "Disk full"_ba,  "app.exe"_ba,      "1.2.3.4"_ba, "hz"_ba, "COMP-7"_ba,   "localuser"_ba, "1"_ba,
};

// Field index to column for the plain layout. Expected relies on it, so it only describes a line
// whose message value (index 7, "Disk full") holds no " <- " arrow.
const TLogColumn gPlainColumns[ZN_LOG_FIELD_COUNT] = {
    DateColumn,    TimeColumn,   TIDColumn,     DevCodeColumn, UserColumn,   InfoColumn,      ExceptionColumn,
    MessageColumn, ModuleColumn, VersionColumn, HZColumn,      CompIdColumn, LocalUserColumn, ExceptionShowed,
};

// Joins the first ACount fields with TABs and adds no trailing separator; Joined(gFields, 2) gives
// "01.02.2024", TAB, "10:11:12.013". A count above the list size takes the whole list.
QByteArray Joined(QList<QByteArray> AFields, qsizetype ACount = ZN_LOG_FIELD_COUNT)
{
    return AFields.mid(0, ACount).join('\t');
}

// A copy of gFields with one value replaced, used to put a chosen message (index 7) or info text
// (index 5) into an otherwise full line.
QList<QByteArray> FieldsWith(qsizetype AIndex, const QByteArray &AValue)
{
    QList<QByteArray> fields = gFields;
    fields[AIndex] = AValue;
    return fields;
}

// The columns of a line made of gFields[0 .. ACount - 1].
TColumns Expected(qsizetype ACount = ZN_LOG_FIELD_COUNT)
{
    TColumns columns;
    // Only the first ACount columns get an entry; a column without an entry means the parser must
    // give it no value at all, which is not the same as an empty value.
    for (qsizetype i = 0; i < ACount; ++i)
        columns[gPlainColumns[i]] = gFields[i];
    return columns;
}

// Renders a value for failure messages: percent-encoding everything except the listed characters
// makes TAB, CR, LF, NUL and high bytes visible, and "<no value>" stays distinct from the quoted
// empty value.
QByteArray Shown(const std::optional<QByteArray> &AValue)
{
    if (!AValue)
        return "<no value>"_ba;
    return '"' + AValue->toPercentEncoding(" <->.:()=,_"_ba) + '"';
}

// Runs a full Parse and cuts each column's span out of the line; columns whose span has no value
// get no map entry, so a missing key means no value and an empty QByteArray means an empty value.
TColumns ParsedColumns(const TZNLineParser &AParser, const QByteArray &ALine)
{
    TZNRecordFields fields;
    AParser.Parse(ALine, fields);
    TColumns columns;
    for (int column = DateColumn; column < ZN_LOG_COLUMN_COUNT; ++column) {
        const TZNSpan span = fields.Spans[column];
        if (!span.HasValue())
            continue;
        // A span reaching past the line is not passed to mid, which would quietly shorten it;
        // "<bad span>" makes the comparison fail and the warning names the column.
        if (span.Length < 0 || span.Offset + span.Length > ALine.size()) {
            qWarning("span out of the line in %s", LogColumnInfo(TLogColumn(column)).Name);
            columns[column] = "<bad span>"_ba;
            continue;
        }
        columns[column] = ALine.mid(span.Offset, span.Length);
    }
    return columns;
}

// Fails naming the first column that differs.
bool SameColumns(const TColumns &AActual, const TColumns &AExpected, QByteArray &AProblem)
{
    // Columns are walked in enum order so the report names the lowest differing one; a missing key
    // becomes nullopt on its side, so no value against an empty value also counts as a difference.
    for (int column = DateColumn; column < ZN_LOG_COLUMN_COUNT; ++column) {
        const auto actual = AActual.contains(column) ? std::optional(AActual[column]) : std::nullopt;
        const auto expected = AExpected.contains(column) ? std::optional(AExpected[column]) : std::nullopt;
        if (actual != expected) {
            // An empty value where none was expected reads as the column name, then got "",
            // expected <no value>.
            AProblem = LogColumnInfo(TLogColumn(column)).Name + ": got "_ba + Shown(actual) + ", expected "_ba
                       + Shown(expected);
            return false;
        }
    }
    return true;
}

// The do/while(false) makes the macro a single statement after an if; problem is only filled when
// SameColumns fails, and QVERIFY2 then returns from the calling test function with that text.
#define COMPARE_COLUMNS(actual, expected)                                                                           \
    do {                                                                                                            \
        QByteArray problem;                                                                                         \
        QVERIFY2(SameColumns(actual, expected, problem), problem.constData());                                      \
    } while (false)

// The only three bytes that end a field; blanks, NUL and other control bytes are field text.
bool IsSeparator(char c) { return c == '\t' || c == '\r' || c == '\n'; }

// The fields of a line by the rule: each separator ends a piece; the text
// behind the last separator is a piece only when it is not empty.
QList<QByteArray> ModelSplit(const QByteArray &ALine)
{
    QList<QByteArray> pieces;
    QByteArray piece;
    // Traced: "a\t\tb" gives "a", "", "b"; "a\t" gives just "a" since the piece after the TAB is
    // empty; an empty line gives no piece.
    for (char c : ALine) {
        if (IsSeparator(c)) {
            pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty())
        pieces << piece;
    return pieces;
}

// Strips bytes 0 to 32 from both ends, the rule the parser's trimming is checked against; the cast
// to unsigned char keeps DEL (127) and bytes from 128 up above 32, so they stay.
QByteArray ModelTrim(QByteArray AText)
{
    while (!AText.isEmpty() && static_cast<unsigned char>(AText.front()) <= 32)
        AText.remove(0, 1);
    while (!AText.isEmpty() && static_cast<unsigned char>(AText.back()) <= 32)
        AText.chop(1);
    return AText;
}

} // namespace

// Data-driven checks of TZNLineParser: field splitting, trimming of a span, full parses, the
// message field, trailing separators, a custom field map, and random lines against ModelSplit and
// ModelTrim.
class TestLineParser : public QObject
{
    Q_OBJECT

private slots:
    void splitFields_data();
    void splitFields();
    void trimmed_data();
    void trimmed();
    void parse_data();
    void parse();
    void messageColumns_data();
    void messageColumns();
    void trailingSeparator_data();
    void trailingSeparator();
    void customExpression_data();
    void customExpression();
    void randomLinesFollowTheFieldRule();
};

void TestLineParser::splitFields_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QList<QByteArray>>("pieces");

    QTest::newRow("empty text gives no piece") << QByteArray() << QList<QByteArray>{};
    QTest::newRow("text without separator is one piece") << "a b"_ba << QList<QByteArray>{"a b"_ba};
    QTest::newRow("TAB at the end gives no further piece") << "a\t"_ba << QList<QByteArray>{"a"_ba};
    QTest::newRow("lone TAB is one empty piece") << "\t"_ba << QList<QByteArray>{""_ba};
    QTest::newRow("two TABs are two empty pieces") << "\t\t"_ba << QList<QByteArray>{""_ba, ""_ba};
    QTest::newRow("empty piece between TABs") << "a\t\tb"_ba << QList<QByteArray>{"a"_ba, ""_ba, "b"_ba};
    QTest::newRow("two TABs at the end keep one empty piece") << "a\t\t"_ba << QList<QByteArray>{"a"_ba, ""_ba};
    QTest::newRow("lone CR separates") << "a\rb"_ba << QList<QByteArray>{"a"_ba, "b"_ba};
    QTest::newRow("lone LF separates") << "a\nb"_ba << QList<QByteArray>{"a"_ba, "b"_ba};
    // CR LF is not one line break here: each byte ends a piece, so an empty piece lies between
    // them.
    QTest::newRow("CR LF is two separators") << "a\r\nb"_ba << QList<QByteArray>{"a"_ba, ""_ba, "b"_ba};
    QTest::newRow("LF at the end gives no further piece") << "a\tb\n"_ba << QList<QByteArray>{"a"_ba, "b"_ba};
    QTest::newRow("blanks are not separators") << " a \t b "_ba << QList<QByteArray>{" a "_ba, " b "_ba};
    // The NUL stays inside the piece because a _ba literal's length counts the embedded NUL, so
    // the row really holds "a", NUL, "b", TAB, "c".
    QTest::newRow("NUL is not a separator") << "a\0b\tc"_ba << QList<QByteArray>{"a\0b"_ba, "c"_ba};
}

void TestLineParser::splitFields()
{
    QFETCH(QByteArray, line);
    QFETCH(QList<QByteArray>, pieces);

    QList<QByteArray> actual;
    // Every span SplitFields yields must have a value and end inside the line before mid cuts it
    // out.
    for (const TZNSpan &span : TZNLineParser::SplitFields(line.constData(), line.size())) {
        QVERIFY(span.HasValue());
        QVERIFY(span.Offset + span.Length <= line.size());
        actual << line.mid(span.Offset, span.Length);
    }
    QCOMPARE(actual, pieces);
}

void TestLineParser::trimmed_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qsizetype>("offset");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("blanks at both ends") << "  ab c  "_ba << qsizetype(0) << qsizetype(8) << "ab c"_ba;
    // The literal is split in two because a hex escape runs on while hex digits follow, so
    // "\x1fab" would not stay three bytes; the line is 7 bytes: three leading blanks, "ab", two
    // trailing.
    QTest::newRow("control characters and NUL are blanks") << "\x01\0\x1f" "ab\x1f\0"_ba << qsizetype(0)
                                                           << qsizetype(7) << "ab"_ba;
    QTest::newRow("DEL and non-breaking space are kept") << "\x7f" "ab\xa0"_ba << qsizetype(0) << qsizetype(4)
                                                         << "\x7f" "ab\xa0"_ba;
    QTest::newRow("only blanks leave an empty value") << " \x01 "_ba << qsizetype(0) << qsizetype(3) << ""_ba;
    // An empty span at offset 1 keeps its value and stays empty rather than becoming no value.
    QTest::newRow("empty span stays empty") << "ab"_ba << qsizetype(1) << qsizetype(0) << ""_ba;
    QTest::newRow("only the span is looked at") << "xx  ab  yy"_ba << qsizetype(2) << qsizetype(4) << "ab"_ba;
    QTest::newRow("text around the span is not taken") << "a b c"_ba << qsizetype(1) << qsizetype(3) << "b"_ba;
}

void TestLineParser::trimmed()
{
    QFETCH(QByteArray, line);
    QFETCH(qsizetype, offset);
    QFETCH(qsizetype, length);
    QFETCH(QByteArray, expected);

    // The result may only shrink inward: it starts at or after offset and ends at or before offset
    // + length.
    const TZNSpan span = TZNLineParser::Trimmed(line.constData(), {offset, length});
    QVERIFY(span.HasValue());
    QVERIFY(span.Offset >= offset);
    QVERIFY(span.Offset + span.Length <= offset + length);
    QCOMPARE(line.mid(span.Offset, span.Length), expected);
}

void TestLineParser::parse_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<TColumns>("expected");

    QTest::newRow("14 fields go to their columns") << Joined(gFields) << Expected();
    // Pieces past the fourteenth are dropped, so the expectation equals the plain 14-field row.
    QTest::newRow("fields from the 15th on are ignored") << Joined(gFields) + "\textra\tmore"_ba << Expected();
    // With 13 fields ExceptionShowed gets no entry at all, not an empty value.
    QTest::newRow("13 fields leave ExceptionShowed without value") << Joined(gFields, 13) << Expected(13);
    QTest::newRow("2 fields fill date and time only") << Joined(gFields, 2) << Expected(2);
    QTest::newRow("empty text gives no value anywhere") << QByteArray() << TColumns{};
    // Without any separator the whole trimmed line is the date, even when the text reads like a
    // message with a stack.
    QTest::newRow("line without TAB is the trimmed date")
        << "  Disk full <- A.B.Save  "_ba << TColumns{{DateColumn, "Disk full <- A.B.Save"_ba}};
    QTest::newRow("blank line is an empty date") << "   "_ba << TColumns{{DateColumn, ""_ba}};
    QTest::newRow("lone TAB is an empty date") << "\t"_ba << TColumns{{DateColumn, ""_ba}};
    QTest::newRow("two TABs are empty date and time")
        << "\t\t"_ba << TColumns{{DateColumn, ""_ba}, {TimeColumn, ""_ba}};
    QTest::newRow("leading TAB empties the date") << "\tT"_ba << TColumns{{DateColumn, ""_ba}, {TimeColumn, "T"_ba}};
    QTest::newRow("empty fields between TABs are empty values")
        << "d\t\t\tdev"_ba
        << TColumns{{DateColumn, "d"_ba}, {TimeColumn, ""_ba}, {TIDColumn, ""_ba}, {DevCodeColumn, "dev"_ba}};
    QTest::newRow("every field is trimmed")
        << " d \t\x01 t\x1f\t\0tid\0\t \x7f \t\xa0x\xa0"_ba
        << TColumns{{DateColumn, "d"_ba},
                    {TimeColumn, "t"_ba},
                    {TIDColumn, "tid"_ba},
                    {DevCodeColumn, "\x7f"_ba},
                    {UserColumn, "\xa0x\xa0"_ba}};
    QTest::newRow("Cyrillic bytes pass untouched")
        << "\xc4\xe0\xf2\xe0\t\xc2\xf0\xe5\xec\xff"_ba
        << TColumns{{DateColumn, "\xc4\xe0\xf2\xe0"_ba}, {TimeColumn, "\xc2\xf0\xe5\xec\xff"_ba}};
    QTest::newRow("lone CR separates fields")
        << "d\rt\rtid"_ba << TColumns{{DateColumn, "d"_ba}, {TimeColumn, "t"_ba}, {TIDColumn, "tid"_ba}};
    QTest::newRow("CR LF inside a line is two separators")
        << "d\r\nt"_ba << TColumns{{DateColumn, "d"_ba}, {TimeColumn, ""_ba}, {TIDColumn, "t"_ba}};

    {
        // 13 fields, the message cut by a lone LF: 14 pieces.
        QList<QByteArray> fields = FieldsWith(7, "Disk\nfull"_ba);
        // Splitting the message "Disk\nfull" turns 13 fields into 14 pieces: piece 7 "Disk" is the
        // message, piece 8 "full" lands in ModuleColumn, and every later sample moves one column
        // right.
        TColumns expected = Expected(7);
        expected[MessageColumn] = "Disk"_ba;
        expected[ModuleColumn] = "full"_ba;
        // gFields[8] goes to VersionColumn, up to gFields[12] going to ExceptionShowed; with all
        // 14 fields the extra fifteenth piece, gFields[13], is dropped, so both rows share this
        // expectation.
        for (int i = 8; i < 13; ++i)
            expected[gPlainColumns[i + 1]] = gFields[i];
        QTest::newRow("lone LF shifts later fields") << Joined(fields, 13) << expected;
        QTest::newRow("lone LF with 14 fields drops the last") << Joined(fields) << expected;
    }
    {
        // An empty message field gives MessageColumn no value, while a field of three blanks trims
        // to an empty but present message.
        TColumns expected = Expected();
        expected.remove(MessageColumn);
        QTest::newRow("empty message field leaves its columns without value")
            << Joined(FieldsWith(7, ""_ba)) << expected;
        expected[MessageColumn] = ""_ba;
        QTest::newRow("blank message field is an empty message") << Joined(FieldsWith(7, "   "_ba)) << expected;
    }
    {
        // A TAB after 7 fields leaves only an empty trailing piece, which is not a field, so there
        // is no message; once "M <- S" follows, it splits into MessageColumn "M" and StackColumn
        // "<- S".
        TColumns expected = Expected(7);
        QTest::newRow("7 fields and a TAB leave the message without value")
            << Joined(gFields, 7) + "\t"_ba << expected;
        expected[MessageColumn] = "M"_ba;
        expected[StackColumn] = "<- S"_ba;
        QTest::newRow("message as the last field") << Joined(gFields, 7) + "\tM <- S"_ba << expected;
    }
    // The arrow splits only field 7; in the info field (index 5) the whole text stays in
    // InfoColumn.
    QTest::newRow("stack arrows outside the message field are plain text")
        << Joined(FieldsWith(5, "a <- b <- ADDITIONAL INFO c"_ba))
        << [] {
               TColumns expected = Expected();
               expected[InfoColumn] = "a <- b <- ADDITIONAL INFO c"_ba;
               return expected;
           }();
}

void TestLineParser::parse()
{
    QFETCH(QByteArray, line);
    QFETCH(TColumns, expected);

    const TZNLineParser parser;
    COMPARE_COLUMNS(ParsedColumns(parser, line), expected);

    // The original record is the whole line, blanks and separators included.
    TZNRecordFields fields;
    parser.Parse(line, fields);
    QCOMPARE(fields.Spans[OriginalRecordColumn], (TZNSpan{0, line.size()}));
    // Parse gives the bookmark column no span in any of these rows.
    QVERIFY(!fields.Spans[BookmarkColumn].HasValue());

    // One column alone, as a sort or a filter takes it, lies where the whole
    // parse puts it.
    for (int column = DateColumn; column < ZN_LOG_COLUMN_COUNT; ++column)
        QVERIFY2(parser.Column(line.constData(), line.size(), TLogColumn(column)) == fields.Spans[column],
                 LogColumnInfo(TLogColumn(column)).Name);
}

void TestLineParser::messageColumns_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<TColumns>("expected"); // the three message columns only

    QTest::newRow("plain message") << "Disk full"_ba << TColumns{{MessageColumn, "Disk full"_ba}};
    QTest::newRow("message and stack")
        << "Disk full <- A.B.Save (12) <- A.C.Run"_ba
        << TColumns{{MessageColumn, "Disk full"_ba}, {StackColumn, "<- A.B.Save (12) <- A.C.Run"_ba}};
    QTest::newRow("message, stack and additional info")
        << "Disk full <- A.B.Save (12) <- ADDITIONAL INFO: A.B.Save(x=1)"_ba
        << TColumns{{MessageColumn, "Disk full"_ba},
                    {StackColumn, "<- A.B.Save (12)"_ba},
                    {AdditionalInfoColumn, "<- ADDITIONAL INFO: A.B.Save(x=1)"_ba}};
    // Here the first arrow opens the stack even though "ADDITIONAL INFO" follows it, so
    // AdditionalInfoColumn gets no value.
    QTest::newRow("additional info right behind the message is the stack")
        << "Disk full <- ADDITIONAL INFO: A.B.Save(x=1)"_ba
        << TColumns{{MessageColumn, "Disk full"_ba}, {StackColumn, "<- ADDITIONAL INFO: A.B.Save(x=1)"_ba}};
    QTest::newRow("arrow without blank before it is message text")
        << "Disk full<- A.B.Save"_ba << TColumns{{MessageColumn, "Disk full<- A.B.Save"_ba}};
    QTest::newRow("arrow without blank after it is message text")
        << "Disk full <-A.B.Save"_ba << TColumns{{MessageColumn, "Disk full <-A.B.Save"_ba}};
    QTest::newRow("empty field gives no value") << ""_ba << TColumns{};
    QTest::newRow("field opening with the arrow has an empty message")
        << " <- A.B.Save"_ba << TColumns{{MessageColumn, ""_ba}, {StackColumn, "<- A.B.Save"_ba}};
    QTest::newRow("groups are trimmed")
        << "  Disk full   <- A.B  "_ba << TColumns{{MessageColumn, "Disk full"_ba}, {StackColumn, "<- A.B"_ba}};
    QTest::newRow("lower-case additional info stays in the stack")
        << "M <- S <- additional info: x"_ba
        << TColumns{{MessageColumn, "M"_ba}, {StackColumn, "<- S <- additional info: x"_ba}};
    QTest::newRow("additional info without arrow is message text")
        << "M ADDITIONAL INFO x"_ba << TColumns{{MessageColumn, "M ADDITIONAL INFO x"_ba}};
    QTest::newRow("second additional info stays in the last column")
        << "M <- S <- ADDITIONAL INFO: a <- ADDITIONAL INFO: b"_ba
        << TColumns{{MessageColumn, "M"_ba},
                    {StackColumn, "<- S"_ba},
                    {AdditionalInfoColumn, "<- ADDITIONAL INFO: a <- ADDITIONAL INFO: b"_ba}};
    // Two blanks between the arrows: the stack is just "<-" and the second arrow opens additional
    // info; the next row, with one shared blank, keeps the whole tail in the stack.
    QTest::newRow("additional info right behind the stack arrow")
        << "M <-  <- ADDITIONAL INFO x"_ba
        << TColumns{{MessageColumn, "M"_ba}, {StackColumn, "<-"_ba}, {AdditionalInfoColumn, "<- ADDITIONAL INFO x"_ba}};
    QTest::newRow("additional info sharing the stack arrow's blank is stack text")
        << "M <- <- ADDITIONAL INFO x"_ba
        << TColumns{{MessageColumn, "M"_ba}, {StackColumn, "<- <- ADDITIONAL INFO x"_ba}};
    QTest::newRow("Cyrillic message and stack")
        << "\xce\xf8\xe8\xe1\xea\xe0 <- \xcc\xee\xe4\xf3\xeb\xfc"_ba
        << TColumns{{MessageColumn, "\xce\xf8\xe8\xe1\xea\xe0"_ba}, {StackColumn, "<- \xcc\xee\xe4\xf3\xeb\xfc"_ba}};
}

void TestLineParser::messageColumns()
{
    QFETCH(QByteArray, message);
    QFETCH(TColumns, expected);

    // Starts from the plain expectation, drops the sample message and adds the row's message
    // columns; insert overwrites equal keys, and a row with no entries leaves all three message
    // columns without value.
    TColumns all = Expected();
    all.remove(MessageColumn);
    all.insert(expected);
    COMPARE_COLUMNS(ParsedColumns(TZNLineParser(), Joined(FieldsWith(7, message))), all);
}

void TestLineParser::trailingSeparator_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("withSeparator");

    // A final separator only adds an empty trailing piece, which the split rule discards, so every
    // column must match the parse of the line without it.
    QTest::newRow("TAB after the date") << "d"_ba << "d\t"_ba;
    QTest::newRow("TAB after 14 fields") << Joined(gFields) << Joined(gFields) + "\t"_ba;
    QTest::newRow("TAB after 13 fields") << Joined(gFields, 13) << Joined(gFields, 13) + "\t"_ba;
    QTest::newRow("TAB after the message") << Joined(gFields, 8) << Joined(gFields, 8) + "\t"_ba;
    QTest::newRow("TAB after the field before the message") << Joined(gFields, 7) << Joined(gFields, 7) + "\t"_ba;
    QTest::newRow("LF after 3 fields") << Joined(gFields, 3) << Joined(gFields, 3) + "\n"_ba;
    QTest::newRow("CR after 3 fields") << Joined(gFields, 3) << Joined(gFields, 3) + "\r"_ba;
}

void TestLineParser::trailingSeparator()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, withSeparator);

    const TZNLineParser parser;
    // Both lines go through the same parser; only the columns are compared, since the original
    // record spans differ in length.
    COMPARE_COLUMNS(ParsedColumns(parser, withSeparator), ParsedColumns(parser, line));
}

void TestLineParser::customExpression_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<TColumns>("expected");

    QTest::newRow("both groups") << "20240102T101112\tskipped\ttid"_ba
                                 << TColumns{{DateColumn, "20240102"_ba}, {TimeColumn, "101112"_ba}, {TIDColumn, "tid"_ba}};
    QTest::newRow("group above the highest has no value")
        << "20240102\tskipped\ttid"_ba << TColumns{{DateColumn, "20240102"_ba}, {TIDColumn, "tid"_ba}};
    // "xT5": the "x" alternative matches without group 1, which becomes an empty value because
    // group 2 took part; in "20240102" group 2, the highest, took no part and gives TimeColumn no
    // value.
    QTest::newRow("group below the highest that took no part is empty")
        << "xT5"_ba << TColumns{{DateColumn, ""_ba}, {TimeColumn, "5"_ba}};
    QTest::newRow("no match leaves the columns without value") << "abc\t\ttid"_ba << TColumns{{TIDColumn, "tid"_ba}};
    // Group 2 captures " 2 " with its blanks, yet TimeColumn gets "2", so group texts are trimmed.
    QTest::newRow("groups are trimmed") << " 1 T 2 "_ba << TColumns{{DateColumn, "1"_ba}, {TimeColumn, "2"_ba}};
}

// A map other than the plain log's: field 0 split by an expression, field 1
// mapped to no column.
void TestLineParser::customExpression()
{
    QFETCH(QByteArray, line);
    QFETCH(TColumns, expected);

    // Starts from the default map, gives field 0 an expression whose groups 1 and 2 feed
    // DateColumn and TimeColumn, and empties field 1 so "skipped" lands nowhere; field 2 keeps its
    // mapping to TIDColumn.
    TLogInfos infos = FillMatchToColumnIndexes();
    infos[0] = TLogInfo({DateColumn, TimeColumn}, "\\A(?:\\s*(\\d+)\\s*|x)(?:T(\\s*\\d+\\s*))?\\Z"_ba);
    infos[1] = TLogInfo();
    COMPARE_COLUMNS(ParsedColumns(TZNLineParser(infos), line), expected);
}

// Random lines against the field rule written out in the test.
void TestLineParser::randomLinesFollowTheFieldRule()
{
    // TAB appears twice to make separators more frequent; the tokens mix blanks, control bytes,
    // NUL (a one-byte literal), CR LF, high bytes and arrow text.
    static const QList<QByteArray> alphabet = {"a"_ba,  "b c"_ba, " "_ba,    "\t"_ba,        "\t"_ba,
                                               "\r"_ba, "\n"_ba,  "\x01"_ba, "\xc0\xff"_ba,  " <- "_ba,
                                               "\0"_ba, "\t\t"_ba, "\r\n"_ba, " <- ADDITIONAL INFO"_ba};
    // A fixed seed makes every run produce the same 20000 lines, so a failure repeats.
    QRandomGenerator random(20240517);
    const TZNLineParser parser;
    for (int round = 0; round < 20000; ++round) {
        QByteArray line;
        // bounded(60) yields 0 to 59 tokens, so empty lines are part of the mix.
        const int tokens = random.bounded(60);
        for (int i = 0; i < tokens; ++i)
            line += alphabet[random.bounded(alphabet.size())];
        // Percent-encoding keeps failing lines readable in the message, except for blanks and
        // arrow characters.
        const QByteArray escaped = line.toPercentEncoding(" <->"_ba);

        const QList<QByteArray> pieces = ModelSplit(line);
        QList<QByteArray> split;
        for (const TZNSpan &span : TZNLineParser::SplitFields(line.constData(), line.size()))
            split << line.mid(span.Offset, span.Length);
        QVERIFY2(split == pieces, escaped.constData());

        const TColumns columns = ParsedColumns(parser, line);
        for (int i = 0; i < ZN_LOG_FIELD_COUNT; ++i) {
            if (i == 7) {
                // The message columns: checked against the expression elsewhere.
                const bool filled = i < pieces.size() && !pieces[i].isEmpty();
                QVERIFY2(columns.contains(MessageColumn) == filled, escaped.constData());
                if (!filled) {
                    QVERIFY2(!columns.contains(StackColumn), escaped.constData());
                    QVERIFY2(!columns.contains(AdditionalInfoColumn), escaped.constData());
                }
                continue;
            }
            const TLogColumn column = gPlainColumns[i];
            // Pieces past index 13 are never looked at; missing pieces mean no entry, and the "<no
            // value>" default makes a missing column fail the comparison against the trimmed
            // piece.
            if (i < pieces.size()) {
                QVERIFY2(columns.value(column, "<no value>"_ba) == ModelTrim(pieces[i]),
                         (escaped + " in "_ba + LogColumnInfo(column).Name).constData());
            } else {
                QVERIFY2(!columns.contains(column), (escaped + " in "_ba + LogColumnInfo(column).Name).constData());
            }
        }
    }
}

// Creates a QCoreApplication without GUI and runs every private slot in declaration order.
QTEST_GUILESS_MAIN(TestLineParser)
#include "tst_ZNLineParser.moc"
