#include "ZNMessageExpression.h"

#include "ZNLogColumns.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

struct TMatchDataDeleter
{
    void operator()(pcre2_match_data *AData) const { pcre2_match_data_free(AData); }
};

// Where the next " <- " begins in AText at or after AFrom. Found through its
// '<', rare in a log's text, where a search for the blank would stop at
// every word of a long call stack.
size_t FindArrow(std::string_view AText, size_t AFrom)
{
    for (size_t at = AFrom + 1; at + 3 <= AText.size(); ++at) {
        const void *found = std::memchr(AText.data() + at, '<', AText.size() - at);
        if (!found)
            break;
        at = size_t(static_cast<const char *>(found) - AText.data());
        if (at + 3 <= AText.size() && AText[at - 1] == ' ' && AText[at + 1] == '-' && AText[at + 2] == ' ')
            return at - 1;
    }
    return std::string_view::npos;
}

// The message expression's groups found directly: group 1 runs to the first
// " <- ", group 3 from the first " <- ADDITIONAL INFO" behind the delimiter
// that opens group 2. Equivalent to the expression; a fuzzed test keeps it so.
int MatchMessageExpression(const char *AText, qsizetype ALength, TZNSpan *AGroups, int AMaxGroups)
{
    static constexpr std::string_view stackDelimiter = " <- ";
    static constexpr std::string_view infoDelimiter = " <- ADDITIONAL INFO";
    const std::string_view text(AText, size_t(ALength));
    TZNSpan groups[3];
    int highest = 1;
    const size_t stack = FindArrow(text, 0);
    if (stack == std::string_view::npos) {
        groups[0] = {0, ALength};
    } else {
        groups[0] = {0, qsizetype(stack)};
        size_t info = FindArrow(text, stack + stackDelimiter.size());
        while (info != std::string_view::npos && !text.substr(info).starts_with(infoDelimiter))
            info = FindArrow(text, info + 1);
        if (info == std::string_view::npos) {
            groups[1] = {qsizetype(stack), ALength - qsizetype(stack)};
            highest = 2;
        } else {
            groups[1] = {qsizetype(stack), qsizetype(info - stack)};
            groups[2] = {qsizetype(info), ALength - qsizetype(info)};
            highest = 3;
        }
    }
    for (int i = 0; i < AMaxGroups; ++i)
        AGroups[i] = i < 3 ? groups[i] : TZNSpan{};
    return highest;
}

} // namespace

TZNMessageExpression::TZNMessageExpression(const QByteArray &APattern)
    : FIsMessageExpression(APattern == ZN_MESSAGE_EXPRESSION)
{
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    // A field holds no line break; fix the convention so no build default can
    // make "." stop at some other character.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);
    FCode = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(APattern.constData()), PCRE2_SIZE(APattern.size()), 0,
                          &error, &errorOffset, context.get());
    if (!FCode) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error, buffer, sizeof buffer);
        FErrorText = QString::fromLatin1(reinterpret_cast<const char *>(buffer));
        return;
    }
    pcre2_jit_compile(FCode, PCRE2_JIT_COMPLETE); // falls back to the interpreter when unavailable
}

TZNMessageExpression::~TZNMessageExpression()
{
    pcre2_code_free(FCode);
}

int TZNMessageExpression::Match(const char *AText, qsizetype ALength, TZNSpan *AGroups, int AMaxGroups) const
{
    if (FIsMessageExpression)
        return MatchMessageExpression(AText, ALength, AGroups, AMaxGroups);
    return MatchWithPcre(AText, ALength, AGroups, AMaxGroups);
}

int TZNMessageExpression::MatchWithPcre(const char *AText, qsizetype ALength, TZNSpan *AGroups,
                                         int AMaxGroups) const
{
    for (int i = 0; i < AMaxGroups; ++i)
        AGroups[i] = {};
    if (!FCode)
        return 0;
    std::unique_ptr<pcre2_match_data, TMatchDataDeleter> data(pcre2_match_data_create_from_pattern(FCode, nullptr));
    const int rc = pcre2_match(FCode, reinterpret_cast<PCRE2_SPTR>(AText ? AText : ""), PCRE2_SIZE(ALength), 0, 0,
                               data.get(), nullptr);
    if (rc <= 0)
        return 0;
    const PCRE2_SIZE *vector = pcre2_get_ovector_pointer(data.get());
    // rc is one more than the highest group that took part.
    const int highest = rc - 1;
    for (int j = 1; j <= highest && j <= AMaxGroups; ++j) {
        if (vector[2 * j] != PCRE2_UNSET)
            AGroups[j - 1] = {qsizetype(vector[2 * j]), qsizetype(vector[2 * j + 1] - vector[2 * j])};
    }
    return highest;
}
