/*
 * Turns a log line's bytes into column spans: the line is cut into fields at TAB, CR and LF, and
 * each field is mapped to columns, either trimmed whole or, when it has an expression, split by
 * that expression's groups. The constructor works out once which field fills each column and
 * compiles each field's expression. Parse goes through every field, while Column finds only the
 * field one column needs. Spans point into the caller's bytes, so the line must outlive them.
 */
#include "ZNLineParser.h"

#include <cstring>

namespace {

struct TSeparators
{
    // One flag per byte value, built at compile time.
    bool Is[256] = {};
    constexpr TSeparators()
    {
        Is[int('\t')] = Is[int('\r')] = Is[int('\n')] = true;
    }
};
constexpr TSeparators gSeparators;

inline bool IsSeparator(char c) { return gSeparators.Is[static_cast<unsigned char>(c)]; }

} // namespace

TZNLineParser::TZNLineParser(const TLogInfos &ALogInfos) : FLogInfos(ALogInfos)
{
    FFieldOfColumn.fill(-1);
    for (int i = 0; i < ZN_LOG_FIELD_COUNT; ++i) {
        if (!FLogInfos[i].Regexp.isEmpty())
            FExpressions[i] = std::make_shared<const TZNMessageExpression>(FLogInfos[i].Regexp);
        // A column that two fields fill is left to Parse (-2).
        for (const TLogColumn column : FLogInfos[i].MatchToColumnIndexes)
            FFieldOfColumn[column] = FFieldOfColumn[column] == -1 ? i : -2;
    }
}

TZNSpan TZNLineParser::Column(const char *ALine, qsizetype ALength, TLogColumn AColumn) const
{
    if (AColumn == OriginalRecordColumn)
        return {0, ALength};
    const int wanted = FFieldOfColumn[AColumn];
    if (wanted == -1)
        return {};
    if (wanted == -2) {
        TZNRecordFields fields;
        Parse(ALine, ALength, fields);
        return fields.Spans[AColumn];
    }
    int field = 0;
    qsizetype start = 0;
    qsizetype end = -1;
    // Walks the fields up to the one wanted; end is left at its terminating separator, or at -1
    // when the line ends first, with start at that last field's beginning.
    const auto split = [&](bool ATabsOnly) {
        field = 0;
        start = 0;
        end = -1;
        for (qsizetype i = 0; i < ALength;) {
            qsizetype at;
            if (ATabsOnly) {
                const void *tab = std::memchr(ALine + i, '\t', size_t(ALength - i));
                if (!tab)
                    break;
                at = static_cast<const char *>(tab) - ALine;
            } else {
                at = i;
                while (at < ALength && !IsSeparator(ALine[at]))
                    ++at;
                if (at == ALength)
                    break;
            }
            if (field == wanted) {
                end = at;
                break;
            }
            ++field;
            start = at + 1;
            i = at + 1;
        }
    };
    split(true);
    // A stray line break separates fields too, but only one before the
    // field's end moves it: the rest of a long line is not looked at.
    const size_t looked = size_t(end < 0 ? ALength : end);
    if (std::memchr(ALine, '\n', looked) || std::memchr(ALine, '\r', looked))
        split(false);
    if (end < 0) {
        // The last field runs to the line's end; one not there has no value.
        if (field != wanted || start >= ALength)
            return {};
        end = ALength;
    }
    TZNRecordFields fields;
    ApplyField(wanted, ALine, start, end, fields);
    return fields.Spans[AColumn];
}

TZNSpan TZNLineParser::Trimmed(const char *ALine, TZNSpan ASpan)
{
    qsizetype begin = ASpan.Offset;
    qsizetype end = ASpan.Offset + ASpan.Length;
    // Compared unsigned, so bytes of 128 and up, such as Cyrillic letters, are never trimmed.
    while (begin < end && static_cast<unsigned char>(ALine[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(ALine[end - 1]) <= 32)
        --end;
    return {begin, end - begin};
}

std::vector<TZNSpan> TZNLineParser::SplitFields(const char *ALine, qsizetype ALength)
{
    std::vector<TZNSpan> fields;
    qsizetype start = 0;
    for (qsizetype i = 0; i < ALength; ++i) {
        if (IsSeparator(ALine[i])) {
            fields.push_back({start, i - start});
            start = i + 1;
        }
    }
    // A trailing piece is added only when non-empty, so "a\t" gives one piece, while "a\t\tb"
    // gives an empty middle one.
    if (start < ALength)
        fields.push_back({start, ALength - start});
    return fields;
}

void TZNLineParser::Parse(const char *ALine, qsizetype ALength, TZNRecordFields &AFields) const
{
    // Reset first, so columns whose field is missing have no value.
    AFields.Spans.fill(TZNSpan{});
    AFields.Spans[OriginalRecordColumn] = {0, ALength};
    int field = 0;
    qsizetype start = 0;
    // Lines with a lone CR or LF are rare: the others are split at TABs alone,
    // which memchr finds far faster than a byte loop.
    const bool tabsOnly = !std::memchr(ALine, '\n', size_t(ALength)) && !std::memchr(ALine, '\r', size_t(ALength));
    if (tabsOnly) {
        // After ZN_LOG_FIELD_COUNT fields, the rest of the line is ignored.
        while (field < ZN_LOG_FIELD_COUNT) {
            const void *tab = std::memchr(ALine + start, '\t', size_t(ALength - start));
            if (!tab)
                break;
            const qsizetype at = static_cast<const char *>(tab) - ALine;
            ApplyField(field++, ALine, start, at, AFields);
            start = at + 1;
        }
    } else {
        for (qsizetype i = 0; i < ALength && field < ZN_LOG_FIELD_COUNT; ++i) {
            if (IsSeparator(ALine[i])) {
                ApplyField(field++, ALine, start, i, AFields);
                start = i + 1;
            }
        }
    }
    // The text after the last separator is the final field; an empty one is not applied.
    if (field < ZN_LOG_FIELD_COUNT && start < ALength)
        ApplyField(field, ALine, start, ALength, AFields);
}

void TZNLineParser::ApplyField(int AIndex, const char *ALine, qsizetype AStart, qsizetype AEnd,
                               TZNRecordFields &AFields) const
{
    const TLogInfo &info = FLogInfos[AIndex];
    if (info.MatchToColumnIndexes.empty())
        return;
    if (!FExpressions[AIndex]) {
        AFields.Spans[info.MatchToColumnIndexes[0]] = Trimmed(ALine, {AStart, AEnd - AStart});
        return;
    }
    // A field with an expression but no text leaves its columns without a value.
    if (AStart == AEnd)
        return;
    TZNSpan groups[8];
    const int maxGroups = int(std::size(groups));
    const int highest = FExpressions[AIndex]->Match(ALine + AStart, AEnd - AStart, groups, maxGroups);
    // Group j fills the j-th mapped column, bounded by what Match reports, the 8 slots and the
    // number of mapped columns. A group without a value becomes an empty span at the field's
    // start.
    for (int j = 1; j <= highest && j <= maxGroups && j - 1 < int(info.MatchToColumnIndexes.size()); ++j) {
        const TZNSpan group = groups[j - 1];
        AFields.Spans[info.MatchToColumnIndexes[j - 1]] =
            group.HasValue() ? Trimmed(ALine, {AStart + group.Offset, group.Length}) : TZNSpan{AStart, 0};
    }
}
