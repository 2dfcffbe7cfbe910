// The replication event parser on arbitrary text: it never crashes, ends
// only on its one parse error, makes progress on every call, and its rows
// hold every non-empty line of the text, in order. Events cut first and
// parsed later give the same rows and end at the same error.

#include "ZNCodePage.h"
#include "ZNForwardLineReader.h"
#include "ZNFuzzCheck.h"
#include "ZNReplLogParser.h"

#include <cstdint>

namespace {

// Serves already decoded lines to the parser one at a time; Next counts how many have been taken,
// so the caller can see how far each call read.
class TLines : public IZNReplLineSource
{
public:
    explicit TLines(QStringList ALines) : FLines(std::move(ALines)) {}
    // Past the end it hands back an empty string rather than failing.
    QString ReadLine() override { return FNext < FLines.size() ? FLines.at(FNext++) : QString(); }
    bool EndOfStream() const override { return FNext >= FLines.size(); }
    qsizetype Next() const { return FNext; }

private:
    QStringList FLines;
    qsizetype FNext = 0;
};

// Cuts at CR, LF or CRLF, a CRLF pair counting as one break; a last line without a break is kept,
// and a break at the very end adds no empty line. For example, "a\r\n\nb" gives "a", "" and "b".
QStringList SplitLines(const QString &AText)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText[i] != u'\r' && AText[i] != u'\n')
            continue;
        lines.append(AText.mid(start, i - start));
        if (AText[i] == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < AText.size())
        lines.append(AText.mid(start));
    return lines;
}

// The raw lines: a byte the code page has no character for must reach the
// later parse as it stands.
class TByteLines : public IZNByteLineSource
{
public:
    // Cuts the bytes by the same rule as SplitLines, keeping each line's bytes undecoded.
    explicit TByteLines(QByteArrayView ABytes)
    {
        qsizetype start = 0;
        for (qsizetype i = 0; i < ABytes.size(); ++i) {
            if (ABytes[i] != '\r' && ABytes[i] != '\n')
                continue;
            FLines.append(ABytes.sliced(start, i - start).toByteArray());
            if (ABytes[i] == '\r' && i + 1 < ABytes.size() && ABytes[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        if (start < ABytes.size())
            FLines.append(ABytes.sliced(start).toByteArray());
    }
    // Always reports success; past the end it gives an empty array.
    bool ReadLine(QByteArray &ALine) override
    {
        ALine = FNext < FLines.size() ? FLines.at(FNext++) : QByteArray();
        return true;
    }
    bool EndOfStream() override { return FNext >= FLines.size(); }

private:
    QList<QByteArray> FLines;
    qsizetype FNext = 0;
};

// The parser reads the decoded lines while the splitter reads the raw bytes in step. Each record
// must equal the splitter's event parsed with the same settings. A parse error on one side must
// also be an error on the other, and it ends the run.
void Check(QByteArrayView ABytes, const QStringList &ALines, const TZNRegionalSettings &ASettings)
{
    TLines source(ALines);
    TByteLines bytes(ABytes);
    TZNReplLogParser parser(ASettings);
    TZNReplEventSplitter splitter;
    QStringList shown;
    bool failed = false;
    while (!source.EndOfStream()) {
        const qsizetype before = source.Next();
        // While decoded lines remain, raw lines must remain too.
        ZN_FUZZ_CHECK(!bytes.EndOfStream());
        try {
            const TZNReplRecord row = parser.GetNewRecord(source);
            bool splitFailed = false;
            try {
                ZN_FUZZ_CHECK(splitter.Next(bytes).Parse(ASettings) == row);
            } catch (const TZNReplParseError &) {
                splitFailed = true;
            }
            ZN_FUZZ_CHECK(!splitFailed);
            // One record's original text can span several lines, so it is cut again, and its
            // non-empty lines are gathered for the final comparison.
            for (const QString &line : SplitLines(row[rpOriginalRecord]))
                if (!line.isEmpty())
                    shown.append(line);
        } catch (const TZNReplParseError &) {
            bool splitFailed = false;
            try {
                splitter.Next(bytes);
            } catch (const TZNReplParseError &) {
                splitFailed = true;
            }
            ZN_FUZZ_CHECK(splitFailed);
            failed = true;
            break;
        }
        // Each call must take at least one line, which keeps the loop finite.
        ZN_FUZZ_CHECK(source.Next() > before);
        ZN_FUZZ_CHECK(bytes.EndOfStream() == source.EndOfStream());
    }
    // After an error the rows hold only part of the text, so they are not compared.
    if (failed)
        return;
    QStringList expected;
    for (const QString &line : ALines)
        if (!line.isEmpty())
            expected.append(line);
    ZN_FUZZ_CHECK(shown == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    // Decoded once, and the same lines go to both checks.
    const QStringList lines = SplitLines(TZNCodePage::Windows1251().ToUnicode(bytes));
    static const TZNRegionalSettings russian = TZNRegionalSettings::Russian();
    static const TZNRegionalSettings american = *TZNRegionalSettings::ByName(QStringLiteral("en_US"));
    Check(bytes, lines, russian);
    Check(bytes, lines, american);
    return 0;
}
