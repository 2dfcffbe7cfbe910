// The replication event parser on arbitrary text: it never crashes, ends
// only on its one parse error, makes progress on every call, and its rows
// hold every non-empty line of the text, in order.

#include "ZNCodePage.h"
#include "ZNFuzzCheck.h"
#include "ZNReplLogParser.h"

#include <cstdint>

namespace {

class TLines : public IZNReplLineSource
{
public:
    explicit TLines(QStringList ALines) : FLines(std::move(ALines)) {}
    QString ReadLine() override { return FNext < FLines.size() ? FLines.at(FNext++) : QString(); }
    bool EndOfStream() const override { return FNext >= FLines.size(); }
    qsizetype Next() const { return FNext; }

private:
    QStringList FLines;
    qsizetype FNext = 0;
};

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

void Check(const QStringList &ALines, const TZNRegionalSettings &ASettings)
{
    TLines source(ALines);
    TZNReplLogParser parser(ASettings);
    QStringList shown;
    bool failed = false;
    while (!source.EndOfStream()) {
        const qsizetype before = source.Next();
        try {
            const TZNReplRecord row = parser.GetNewRecord(source);
            for (const QString &line : SplitLines(row[rpOriginalRecord]))
                if (!line.isEmpty())
                    shown.append(line);
        } catch (const TZNReplParseError &) {
            failed = true;
            break;
        }
        ZN_FUZZ_CHECK(source.Next() > before);
    }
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
    const QStringList lines = SplitLines(TZNCodePage::Windows1251().ToUnicode(bytes));
    static const TZNRegionalSettings russian = TZNRegionalSettings::Russian();
    static const TZNRegionalSettings american = *TZNRegionalSettings::ByName(QStringLiteral("en_US"));
    Check(lines, russian);
    Check(lines, american);
    return 0;
}
