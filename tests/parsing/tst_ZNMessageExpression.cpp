// The message expression: the hand-written matcher against PCRE2.

#include "ZNLogColumns.h"
#include "ZNMessageExpression.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The tests expect three groups: message, stack and additional information.
constexpr int GroupCount = 3;
// {-7, -7} is neither a real span nor the "none" span, so Shown can tell a slot that no call
// wrote.
const TZNSpan Sentinel{-7, -7};

// Printable ASCII as it is, everything else as \xHH.
QByteArray Escaped(const QByteArray &AText)
{
    QByteArray out;
    for (char c : AText) {
        const auto u = static_cast<unsigned char>(c);
        // Backslash and quote are escaped as well, so the quoted output stays unambiguous. For
        // example, byte 5 becomes \x05 after rightJustified.
        if (u >= 32 && u < 127 && c != '\\' && c != '"')
            out += c;
        else
            out += "\\x"_ba + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return '"' + out + '"';
}

QByteArray Shown(int AHighest, const TZNSpan *AGroups, int ACount)
{
    // Both the returned highest group and every slot go into one byte string, so a single
    // comparison checks both at once.
    QByteArray out = "highest " + QByteArray::number(AHighest);
    for (int i = 0; i < ACount; ++i) {
        out += " | ";
        // The Sentinel check comes first, because the untouched value must not be reported as
        // "none".
        if (AGroups[i] == Sentinel)
            out += "untouched";
        else if (!AGroups[i].HasValue())
            out += "none";
        else
            out += QByteArray::number(AGroups[i].Offset) + ',' + QByteArray::number(AGroups[i].Length);
    }
    return out;
}

} // namespace

class TestMessageExpression : public QObject
{
    Q_OBJECT

private slots:
    void compiles();
    void invalidPatternMatchesNothing();
    void groups_data();
    void groups();
    void fastPathAgreesWithPcre();
};

void TestMessageExpression::compiles()
{
    const TZNMessageExpression expression(ZN_MESSAGE_EXPRESSION);
    QVERIFY2(expression.IsValid(), qPrintable(expression.ErrorText()));
    QVERIFY(expression.ErrorText().isEmpty());
}

void TestMessageExpression::invalidPatternMatchesNothing()
{
    // An unbalanced parenthesis cannot compile.
    const TZNMessageExpression expression("(unclosed"_ba);
    QVERIFY(!expression.IsValid());
    QVERIFY(!expression.ErrorText().isEmpty());
    TZNSpan groups[2] = {Sentinel, Sentinel};
    // A pattern that failed to compile returns 0 and writes "none" over the sentinels in every
    // slot it is given.
    QCOMPARE(expression.Match("abc", 3, groups, 2), 0);
    QVERIFY(!groups[0].HasValue());
    QVERIFY(!groups[1].HasValue());
}

void TestMessageExpression::groups_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("highest");
    QTest::addColumn<QList<qsizetype>>("spans"); // offset, length per group; -1, 0 for none

    QTest::newRow("message only") << "Disk full"_ba << 1 << QList<qsizetype>{0, 9, -1, 0, -1, 0};
    // The stack group starts at the blank before the arrow: " <- A.B" is offset 9, length 7.
    QTest::newRow("message and stack") << "Disk full <- A.B"_ba << 2 << QList<qsizetype>{0, 9, 9, 7, -1, 0};
    // The message is "M" at (0,1) and the stack " <- S" at (1,5). The additional information runs
    // from 6 to the end: 4 + 15 + 2 = 21 bytes.
    QTest::newRow("all three groups") << "M <- S <- ADDITIONAL INFO x"_ba << 3 << QList<qsizetype>{0, 1, 1, 5, 6, 21};
    QTest::newRow("empty text is an empty message") << ""_ba << 1 << QList<qsizetype>{0, 0, -1, 0, -1, 0};
    // The message is empty and the stack takes all 4 bytes.
    QTest::newRow("arrow alone") << " <- "_ba << 2 << QList<qsizetype>{0, 0, 0, 4, -1, 0};
    // Without an arrow before it, the " <- ADDITIONAL INFO" text is taken as the stack.
    QTest::newRow("additional info alone is the stack")
        << " <- ADDITIONAL INFO"_ba << 2 << QList<qsizetype>{0, 0, 0, 19, -1, 0};
    QTest::newRow("empty stack arrow then additional info")
        << " <-  <- ADDITIONAL INFO"_ba << 3 << QList<qsizetype>{0, 0, 0, 4, 4, 19};
    // "<-" with no blank after it is no arrow, so the whole 4 bytes are the message.
    QTest::newRow("arrow without trailing blank") << "a <-"_ba << 1 << QList<qsizetype>{0, 4, -1, 0, -1, 0};
    // Only the first arrow splits the text; the second stays inside the stack, at (1,10).
    QTest::newRow("first arrow opens the stack")
        << "a <- b <- c"_ba << 2 << QList<qsizetype>{0, 1, 1, 10, -1, 0};
    // The NUL counts toward the 7 bytes: a 2-byte message and a 5-byte stack.
    QTest::newRow("NUL and high bytes are ordinary")
        << "\0\xff <- \x80"_ba << 2 << QList<qsizetype>{0, 2, 2, 5, -1, 0};
}

void TestMessageExpression::groups()
{
    QFETCH(QByteArray, text);
    QFETCH(int, highest);
    QFETCH(QList<qsizetype>, spans);

    const TZNMessageExpression expression(ZN_MESSAGE_EXPRESSION);
    TZNSpan expected[GroupCount];
    for (int i = 0; i < GroupCount; ++i)
        expected[i] = spans[2 * i] < 0 ? TZNSpan{} : TZNSpan{spans[2 * i], spans[2 * i + 1]};
    const QByteArray wanted = Shown(highest, expected, GroupCount);

    TZNSpan groups[GroupCount];
    const int fast = expression.Match(text.constData(), text.size(), groups, GroupCount);
    QCOMPARE(Shown(fast, groups, GroupCount), wanted);
    // The PCRE call reuses the slots the fast call just filled.
    const int pcre = expression.MatchWithPcre(text.constData(), text.size(), groups, GroupCount);
    QCOMPARE(Shown(pcre, groups, GroupCount), wanted);
}

// Random fields from pieces that make the delimiters collide; the fields of a
// line hold no TAB, CR or LF.
void TestMessageExpression::fastPathAgreesWithPcre()
{
    // The pieces are partial and whole forms of the " <- " and "ADDITIONAL INFO" delimiters, plus
    // NUL, so random joins make near-misses and overlaps.
    static const QList<QByteArray> alphabet = {
        " "_ba, "<"_ba, "-"_ba, "A"_ba, "x"_ba, "ADDITIONAL INFO"_ba, "ADDITIONAL"_ba, " INFO"_ba,
        " <- "_ba, " <-"_ba, "<- "_ba, " <- ADDITIONAL INFO"_ba, " <- ADDITIONAL"_ba, "\0"_ba,
    };
    const TZNMessageExpression expression(ZN_MESSAGE_EXPRESSION);
    QVERIFY(expression.IsValid());
    // A fixed seed makes a failing text come back on every run.
    QRandomGenerator random(0x5EEDu);
    constexpr int Capacity = 6;
    for (int round = 0; round < 200000; ++round) {
        QByteArray text;
        // bounded(n) gives 0 to n-1. Every tenth round builds up to 39 pieces, the others up to
        // 11.
        const int tokens = random.bounded(round % 10 == 0 ? 40 : 12);
        for (int i = 0; i < tokens; ++i) {
            // The two picks past the alphabet's end add a single byte from 0x80 to 0xFF.
            const int pick = random.bounded(alphabet.size() + 2);
            if (pick < alphabet.size())
                text += alphabet[pick];
            else
                text += char(0x80 + random.bounded(0x80)); // a Cyrillic or other high byte
        }
        // Mostly all three groups, sometimes fewer slots than groups or more.
        const int maxGroups = round % 7 == 0 ? int(random.bounded(Capacity + 1)) : GroupCount;

        TZNSpan fastGroups[Capacity];
        TZNSpan pcreGroups[Capacity];
        // Both arrays start as all sentinels, so slots a call leaves alone still compare equal.
        std::fill(std::begin(fastGroups), std::end(fastGroups), Sentinel);
        std::fill(std::begin(pcreGroups), std::end(pcreGroups), Sentinel);
        const int fast = expression.Match(text.constData(), text.size(), fastGroups, maxGroups);
        const int pcre = expression.MatchWithPcre(text.constData(), text.size(), pcreGroups, maxGroups);
        // Shown covers all Capacity slots, so the comparison also covers slots past maxGroups.
        const QByteArray fastShown = Shown(fast, fastGroups, Capacity);
        const QByteArray pcreShown = Shown(pcre, pcreGroups, Capacity);
        if (fastShown != pcreShown) {
            const QByteArray problem = "text " + Escaped(text) + ", " + QByteArray::number(maxGroups)
                                       + " slots\n   fast: " + fastShown + "\n   pcre: " + pcreShown;
            QFAIL(problem.constData());
        }
        // The whole text always matches; no slot beyond the asked count is written.
        QVERIFY2(pcre >= 1, Escaped(text).constData());
        // Only the fast slots are checked here; the PCRE ones already matched them in the
        // comparison above.
        for (int i = maxGroups; i < Capacity; ++i)
            QVERIFY2(fastGroups[i] == Sentinel, Escaped(text).constData());
    }
}

QTEST_GUILESS_MAIN(TestMessageExpression)
#include "tst_ZNMessageExpression.moc"
