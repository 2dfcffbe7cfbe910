// TZNLineParser on arbitrary bytes: the fields rebuild the line, trimming only
// drops the blanks at the ends, every column lies where its field lies, and the
// message expression's fast path agrees with PCRE2 on every field.

#include "ZNFuzzCheck.h"
#include "ZNLineParser.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace {

const TLogColumn gPlainColumns[ZN_LOG_FIELD_COUNT] = {
    DateColumn,    TimeColumn,   TIDColumn,     DevCodeColumn, UserColumn,   InfoColumn,      ExceptionColumn,
    MessageColumn, ModuleColumn, VersionColumn, HZColumn,      CompIdColumn, LocalUserColumn, ExceptionShowed,
};
constexpr int gMessageField = 7;

bool IsSeparator(char c) { return c == '\t' || c == '\r' || c == '\n'; }
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

bool Inside(TZNSpan AInner, TZNSpan AOuter)
{
    return AInner.HasValue() && AInner.Length >= 0 && AInner.Offset >= AOuter.Offset &&
           AInner.Offset + AInner.Length <= AOuter.Offset + AOuter.Length;
}

TZNSpan Shifted(TZNSpan ASpan, qsizetype ABy) { return {ASpan.Offset + ABy, ASpan.Length}; }

// The pieces, each followed by the single separator byte that ended it, give
// back the line; no piece holds a separator; a separator at the very end opens
// no further piece.
void CheckFields(const char *ALine, qsizetype ALength, const std::vector<TZNSpan> &AFields)
{
    qsizetype separators = 0;
    for (qsizetype i = 0; i < ALength; ++i)
        separators += IsSeparator(ALine[i]);
    const bool unterminated = ALength > 0 && !IsSeparator(ALine[ALength - 1]);
    ZN_FUZZ_CHECK(qsizetype(AFields.size()) == separators + (unterminated ? 1 : 0));

    qsizetype at = 0;
    for (size_t i = 0; i < AFields.size(); ++i) {
        const TZNSpan field = AFields[i];
        ZN_FUZZ_CHECK(field.Offset == at);
        ZN_FUZZ_CHECK(field.Length >= 0 && field.Offset + field.Length <= ALength);
        for (qsizetype k = field.Offset; k < field.Offset + field.Length; ++k)
            ZN_FUZZ_CHECK(!IsSeparator(ALine[k]));
        at = field.Offset + field.Length;
        if (at < ALength) {
            ZN_FUZZ_CHECK(IsSeparator(ALine[at]));
            ++at;
        }
    }
    ZN_FUZZ_CHECK(at == ALength);
}

void CheckTrimmed(const char *ALine, TZNSpan ASpan)
{
    const TZNSpan trimmed = TZNLineParser::Trimmed(ALine, ASpan);
    ZN_FUZZ_CHECK(Inside(trimmed, ASpan));
    for (qsizetype k = ASpan.Offset; k < trimmed.Offset; ++k)
        ZN_FUZZ_CHECK(IsBlank(ALine[k]));
    for (qsizetype k = trimmed.Offset + trimmed.Length; k < ASpan.Offset + ASpan.Length; ++k)
        ZN_FUZZ_CHECK(IsBlank(ALine[k]));
    if (trimmed.Length > 0) {
        ZN_FUZZ_CHECK(!IsBlank(ALine[trimmed.Offset]));
        ZN_FUZZ_CHECK(!IsBlank(ALine[trimmed.Offset + trimmed.Length - 1]));
    }
}

// The fast path against PCRE2 for every group count the callers may pass.
// Returns the groups PCRE2 found, for 8 groups.
int CheckMessageExpression(const TZNMessageExpression &AExpression, const char *AText, qsizetype ALength,
                           TZNSpan (&AGroups)[8])
{
    for (int maxGroups : {0, 1, 2, 3, 8}) {
        TZNSpan fast[8];
        TZNSpan reference[8];
        // Both must leave the groups behind maxGroups alone.
        for (int i = 0; i < 8; ++i)
            fast[i] = reference[i] = TZNSpan{1234567, 7};
        const int fastHighest = AExpression.Match(AText, ALength, fast, maxGroups);
        const int referenceHighest = AExpression.MatchWithPcre(AText, ALength, reference, maxGroups);
        ZN_FUZZ_CHECK(fastHighest == referenceHighest);
        for (int i = 0; i < 8; ++i)
            ZN_FUZZ_CHECK(fast[i] == reference[i]);
        for (int i = maxGroups; i < 8; ++i)
            ZN_FUZZ_CHECK(fast[i] == (TZNSpan{1234567, 7}));
    }
    return AExpression.MatchWithPcre(AText, ALength, AGroups, 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    static const TZNLineParser parser;
    static const TZNMessageExpression expression(ZN_MESSAGE_EXPRESSION);
    const char *line = reinterpret_cast<const char *>(AData);
    const qsizetype length = qsizetype(ASize);

    const std::vector<TZNSpan> pieces = TZNLineParser::SplitFields(line, length);
    CheckFields(line, length, pieces);
    CheckTrimmed(line, {0, length});
    // Every field is text that the message expression may be given.
    for (const TZNSpan piece : pieces) {
        CheckTrimmed(line, piece);
        TZNSpan groups[8];
        CheckMessageExpression(expression, line + piece.Offset, piece.Length, groups);
    }

    TZNRecordFields fields;
    parser.Parse(line, length, fields);
    for (const TZNSpan span : fields.Spans) {
        if (span.HasValue())
            ZN_FUZZ_CHECK(Inside(span, {0, length}));
    }
    ZN_FUZZ_CHECK(fields.Spans[OriginalRecordColumn] == (TZNSpan{0, length}));
    ZN_FUZZ_CHECK(!fields.Spans[BookmarkColumn].HasValue());
    // One column alone is found where the whole parse finds it.
    for (int column = 0; column < ZN_LOG_COLUMN_COUNT; ++column)
        ZN_FUZZ_CHECK(parser.Column(line, length, TLogColumn(column)) == fields.Spans[column]);

    // Field J fills its column, trimmed; fields behind the last are left empty.
    for (int j = 0; j < ZN_LOG_FIELD_COUNT; ++j) {
        if (j == gMessageField)
            continue;
        const TZNSpan expected = j < int(pieces.size()) ? TZNLineParser::Trimmed(line, pieces[j]) : TZNSpan{};
        ZN_FUZZ_CHECK(fields.Spans[gPlainColumns[j]] == expected);
    }

    // The message field: message, stack and additional information are
    // consecutive pieces of it, found by the expression.
    const TZNSpan message = fields.Spans[MessageColumn];
    const TZNSpan stack = fields.Spans[StackColumn];
    const TZNSpan info = fields.Spans[AdditionalInfoColumn];
    if (int(pieces.size()) <= gMessageField || pieces[gMessageField].Length == 0) {
        ZN_FUZZ_CHECK(!message.HasValue() && !stack.HasValue() && !info.HasValue());
    } else {
        const TZNSpan field = pieces[gMessageField];
        const char *text = line + field.Offset;
        TZNSpan groups[8];
        const int highest = CheckMessageExpression(expression, text, field.Length, groups);
        ZN_FUZZ_CHECK(highest >= 1 && highest <= 3);
        qsizetype at = 0;
        for (int j = 0; j < highest; ++j) {
            ZN_FUZZ_CHECK(groups[j].HasValue() && groups[j].Offset == at);
            at += groups[j].Length;
        }
        ZN_FUZZ_CHECK(at == field.Length);
        for (int j = highest; j < 8; ++j)
            ZN_FUZZ_CHECK(!groups[j].HasValue());
        const std::string_view view(text, size_t(field.Length));
        const size_t firstStack = view.find(" <- ");
        ZN_FUZZ_CHECK((highest == 1) == (firstStack == std::string_view::npos));
        if (highest >= 2)
            ZN_FUZZ_CHECK(qsizetype(firstStack) == groups[1].Offset);
        if (highest == 3)
            ZN_FUZZ_CHECK(view.substr(size_t(groups[2].Offset)).starts_with(" <- ADDITIONAL INFO"));

        const TZNSpan columns[3] = {message, stack, info};
        qsizetype previousEnd = field.Offset;
        for (int j = 0; j < 3; ++j) {
            if (j >= highest) {
                ZN_FUZZ_CHECK(!columns[j].HasValue());
                continue;
            }
            const TZNSpan group = Shifted(groups[j], field.Offset);
            ZN_FUZZ_CHECK(columns[j] == TZNLineParser::Trimmed(line, group));
            ZN_FUZZ_CHECK(columns[j].Offset >= previousEnd);
            previousEnd = columns[j].Offset + columns[j].Length;
        }
    }

    return 0;
}
