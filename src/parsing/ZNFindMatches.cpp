#include "ZNFindMatches.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QThreadStorage>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// PCRE2 match data may not be shared: each thread keeps its own, with a JIT
// stack larger than the default 32 KiB and a buffer for decoded text.
struct TThreadState
{
    TThreadState()
        : Data(pcre2_match_data_create(1, nullptr)), Context(pcre2_match_context_create(nullptr)),
          Stack(pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr))
    {
        pcre2_jit_stack_assign(Context, nullptr, Stack);
    }
    ~TThreadState()
    {
        pcre2_jit_stack_free(Stack);
        pcre2_match_context_free(Context);
        pcre2_match_data_free(Data);
    }
    TThreadState(const TThreadState &) = delete;
    TThreadState &operator=(const TThreadState &) = delete;

    pcre2_match_data *Data;
    pcre2_match_context *Context;
    pcre2_jit_stack *Stack;
    QByteArray Utf8;
};

// Qt's thread storage, not thread_local: MinGW's runtime may free a thread's
// thread_local storage before running the destructors of what it holds, and
// the searches' threads end after every search.
TThreadState &ThreadState()
{
    static QThreadStorage<TThreadState *> states;
    if (!states.hasLocalData())
        states.setLocalData(new TThreadState);
    return *states.localData();
}

// How common a character is in a log, roughly: blanks, digits and
// punctuation, then letters by their frequency in Russian and English text.
int Commonness(char16_t ACharacter)
{
    static constexpr std::u16string_view russian = u"оеаинтсрвлкмдпуяыьгзбчйхжшюцщэфъё";
    static constexpr std::u16string_view english = u"etaoinshrdlcumwfgypbvkjxqz";
    static constexpr std::u16string_view punctuation = u".,:;-_=()[]/\\'\"";
    if (ACharacter == u' ' || ACharacter == u'\t')
        return 1000;
    if ((ACharacter >= u'0' && ACharacter <= u'9') || punctuation.find(ACharacter) != punctuation.npos)
        return 300;
    const char16_t lower = QChar::toLower(ACharacter);
    const int upper = lower == ACharacter ? 1 : 8;
    if (const size_t at = russian.find(lower); at != russian.npos)
        return (600 - 16 * int(at)) / upper;
    if (const size_t at = english.find(lower); at != english.npos)
        return (400 - 14 * int(at)) / upper;
    return 10;
}

// Finds a word in raw bytes. Bytes are compared through a fold table that
// maps the bytes of one character class (a letter's cases) to one byte, so
// that a search without case is a byte search too. Blocks of 16 places are
// tested at once by the two rarest bytes of the word; only places where
// both fit are compared in full.
class TByteSearcher
{
public:
    TByteSearcher() = default;
    TByteSearcher(QByteArray ANeedle, const std::array<quint8, 256> &AFold, bool AFolded, const char16_t *ATable)
        : FNeedle(std::move(ANeedle)), FFold(AFold), FFolded(AFolded)
    {
        std::vector<std::vector<quint8>> variants(size_t(FNeedle.size()));
        std::vector<int> commonness(size_t(FNeedle.size()), 0);
        for (qsizetype i = 0; i < FNeedle.size(); ++i) {
            for (int b = 0; b < 256; ++b) {
                if (FFold[size_t(b)] == quint8(FNeedle[i])) {
                    variants[size_t(i)].push_back(quint8(b));
                    commonness[size_t(i)] += Commonness(ATable[b]);
                }
            }
        }
        auto rarest = [&](qsizetype AExcept) {
            qsizetype best = AExcept == 0 && FNeedle.size() > 1 ? 1 : 0;
            for (qsizetype i = 0; i < FNeedle.size(); ++i) {
                if (i != AExcept && commonness[size_t(i)] < commonness[size_t(best)])
                    best = i;
            }
            return best;
        };
        FProbes[0].Position = rarest(-1);
        FProbes[1].Position = FNeedle.size() > 1 ? rarest(FProbes[0].Position) : FProbes[0].Position;
        for (TProbe &probe : FProbes) {
            const std::vector<quint8> &bytes = variants[size_t(probe.Position)];
            probe.Count = int(qMin(bytes.size(), MaxVariants));
            FBlocks = FBlocks && bytes.size() <= MaxVariants;
#ifdef __SSE2__
            for (int i = 0; i < probe.Count; ++i)
                probe.Bytes[i] = _mm_set1_epi8(char(bytes[size_t(i)]));
#endif
        }
    }

    bool Find(const char *AText, qsizetype ALength) const
    {
        const qsizetype length = FNeedle.size();
        if (ALength < length)
            return false;
        const auto *text = reinterpret_cast<const quint8 *>(AText);
        qsizetype at = 0;
#ifdef __SSE2__
        if (FBlocks) {
            const auto *first = text + FProbes[0].Position;
            const auto *second = text + FProbes[1].Position;
            if (FProbes[0].Count == 1 && FProbes[1].Count == 1) {
                const __m128i one = FProbes[0].Bytes[0];
                const __m128i two = FProbes[1].Bytes[0];
                for (; at + length - 1 + 16 <= ALength; at += 16) {
                    const __m128i fits = _mm_and_si128(
                        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(first + at)), one),
                        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(second + at)), two));
                    if (FoundIn(text + at, unsigned(_mm_movemask_epi8(fits))))
                        return true;
                }
            } else {
                for (; at + length - 1 + 16 <= ALength; at += 16) {
                    const __m128i fits = _mm_and_si128(FProbes[0].Fits(first + at), FProbes[1].Fits(second + at));
                    if (FoundIn(text + at, unsigned(_mm_movemask_epi8(fits))))
                        return true;
                }
            }
        }
#endif
        for (; at + length <= ALength; ++at) {
            if (Equal(text + at))
                return true;
        }
        return false;
    }

private:
    static constexpr size_t MaxVariants = 4;
    struct TProbe
    {
        qsizetype Position = 0;
        int Count = 0;
#ifdef __SSE2__
        __m128i Bytes[MaxVariants] = {};
        __m128i Fits(const quint8 *AText) const
        {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(AText));
            __m128i fits = _mm_cmpeq_epi8(block, Bytes[0]);
            for (int i = 1; i < Count; ++i)
                fits = _mm_or_si128(fits, _mm_cmpeq_epi8(block, Bytes[i]));
            return fits;
        }
#endif
    };

    bool FoundIn(const quint8 *ABlock, unsigned AMask) const
    {
        for (; AMask; AMask &= AMask - 1) {
            if (Equal(ABlock + __builtin_ctz(AMask)))
                return true;
        }
        return false;
    }
    bool Equal(const quint8 *AText) const
    {
        const auto *needle = reinterpret_cast<const quint8 *>(FNeedle.constData());
        if (!FFolded)
            return std::memcmp(AText, needle, size_t(FNeedle.size())) == 0;
        for (qsizetype i = 0; i < FNeedle.size(); ++i) {
            if (FFold[AText[i]] != needle[i])
                return false;
        }
        return true;
    }

    QByteArray FNeedle;
    std::array<quint8, 256> FFold{};
    bool FFolded = false;
    // Whether every probe byte has few enough variants for the block test.
    bool FBlocks = true;
    std::array<TProbe, 2> FProbes;
};

} // namespace

// The query in its fastest form for the code page. The UTF-8 form (PCRE2 on
// decoded text) always exists and defines what matches; the byte form, for
// plain text in a single-byte code page, finds the same by comparing bytes.
class TZNFindPattern::TCompiled
{
public:
    // How raw bytes are searched; Nothing when no text of the code page can
    // hold a match.
    enum class TKind { Nothing, Bytes, Utf8 };

    TCompiled(TZNCodePage ACodePage) : CodePage(std::move(ACodePage)) {}
    ~TCompiled() { pcre2_code_free(Code); }
    TCompiled(const TCompiled &) = delete;
    TCompiled &operator=(const TCompiled &) = delete;

    // Whether the UTF-8 text holds a match at or after AStart; rc as pcre2_match.
    int Match(QByteArrayView AUtf8, size_t AStart, uint32_t AOptions, TThreadState &AState) const
    {
        const auto *subject = reinterpret_cast<PCRE2_SPTR>(AUtf8.data() ? AUtf8.data() : "");
        // The text comes from a decoder or from QString: always valid UTF-8.
        // The JIT's own entry takes no anchoring at match time.
        if (Jit && !(AOptions & PCRE2_ANCHORED))
            return pcre2_jit_match(Code, subject, size_t(AUtf8.size()), AStart, AOptions, AState.Data,
                                   AState.Context);
        return pcre2_match(Code, subject, size_t(AUtf8.size()), AStart, AOptions | PCRE2_NO_UTF_CHECK, AState.Data,
                           AState.Context);
    }
    bool MatchesUtf8(QByteArrayView AUtf8, TThreadState &AState) const
    {
        // 0: matched, but the one-pair ovector was too small for the groups.
        return Match(AUtf8, 0, 0, AState) >= 0;
    }
    // Plain text in a single-byte code page as a byte search; false when the
    // characters' byte classes overlap, which a fold table cannot express.
    bool MakeByteSearch(const QString &AText, uint32_t AOptions);
    void Decode(QByteArrayView ARaw, QByteArray &AUtf8) const
    {
        if (!CodePage.Table()) {
            AUtf8.clear();
            CodePage.AppendUtf8(AUtf8, ARaw);
            return;
        }
        AUtf8.resize(ARaw.size() * 3);
        char *to = AUtf8.data();
        for (const char c : ARaw) {
            const std::array<char, 4> &bytes = Utf8Of[static_cast<unsigned char>(c)];
            std::memcpy(to, bytes.data(), 3);
            to += bytes[3];
        }
        AUtf8.resize(to - AUtf8.constData());
    }

    TZNCodePage CodePage;
    TKind Kind = TKind::Nothing;
    pcre2_code *Code = nullptr;
    bool Jit = false;
    TByteSearcher Searcher;
    // For single-byte code pages: each byte's character in UTF-8, its length last.
    std::array<std::array<char, 4>, 256> Utf8Of{};
};

namespace {

uint32_t CompileOptions(const TZNFindQuery &AQuery)
{
    // PCRE2 takes no UCP with a literal; UTF alone already folds every case.
    uint32_t options = PCRE2_UTF | (AQuery.Regex ? PCRE2_UCP : PCRE2_LITERAL);
    if (!AQuery.MatchCase)
        options |= PCRE2_CASELESS;
    return options;
}

// The bytes of a single-byte code page whose character matches ACharacter
// under AOptions, asked of PCRE2 itself so that the byte search agrees with
// the UTF-8 form to the last caseless pair.
std::optional<std::vector<quint8>> BytesOf(char16_t ACharacter, uint32_t AOptions,
                            const std::array<std::array<char, 4>, 256> &AUtf8Of)
{
    std::vector<quint8> bytes;
    const QByteArray pattern = QString(QChar(ACharacter)).toUtf8();
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()), size_t(pattern.size()),
                                     AOptions | PCRE2_LITERAL | PCRE2_ANCHORED | PCRE2_ENDANCHORED, &error, &offset,
                                     nullptr);
    if (!code)
        return std::nullopt;
    TThreadState &state = ThreadState();
    for (int b = 0; b < 256; ++b) {
        const std::array<char, 4> &utf8 = AUtf8Of[size_t(b)];
        if (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(utf8.data()), size_t(utf8[3]), 0, 0, state.Data,
                        nullptr) >= 0)
            bytes.push_back(quint8(b));
    }
    pcre2_code_free(code);
    return bytes;
}

} // namespace

bool TZNFindPattern::TCompiled::MakeByteSearch(const QString &AText, uint32_t AOptions)
{
    std::array<quint8, 256> fold{};
    for (int b = 0; b < 256; ++b)
        fold[size_t(b)] = quint8(b);
    std::array<bool, 256> taken{};
    bool folded = false;
    QByteArray needle;
    QHash<char16_t, quint8> canonical;
    for (const QChar character : AText) {
        const auto known = canonical.constFind(character.unicode());
        if (known != canonical.cend()) {
            needle.append(char(*known));
            continue;
        }
        // Beyond the BMP: in no single-byte code page.
        if (character.isSurrogate()) {
            Kind = TKind::Nothing;
            return true;
        }
        const std::optional<std::vector<quint8>> found = BytesOf(character.unicode(), AOptions, Utf8Of);
        if (!found)
            return false;
        const std::vector<quint8> &bytes = *found;
        if (bytes.empty()) {
            // Not in the code page: no text holds it.
            Kind = TKind::Nothing;
            return true;
        }
        for (const quint8 b : bytes) {
            if (taken[b])
                return false;
            taken[b] = true;
            fold[b] = bytes.front();
        }
        folded = folded || bytes.size() > 1;
        canonical.insert(character.unicode(), bytes.front());
        needle.append(char(bytes.front()));
    }
    Searcher = TByteSearcher(needle, fold, folded, CodePage.Table());
    Kind = TKind::Bytes;
    return true;
}

TZNFindPattern::TZNFindPattern(const TZNFindQuery &AQuery, const TZNCodePage &ACodePage) : FQuery(AQuery)
{
    auto compiled = std::make_shared<TCompiled>(ACodePage);
    if (const char16_t *table = ACodePage.Table()) {
        for (int b = 0; b < 256; ++b) {
            const QByteArray utf8 = QString(QChar(table[b])).toUtf8();
            std::array<char, 4> &to = compiled->Utf8Of[size_t(b)];
            std::memcpy(to.data(), utf8.constData(), size_t(utf8.size()));
            to[3] = char(utf8.size());
        }
    }
    if (AQuery.Text.isEmpty()) {
        FCompiled = std::move(compiled);
        return;
    }
    const QByteArray pattern = AQuery.Text.toUtf8();
    const uint32_t options = CompileOptions(AQuery);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    compiled->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.constData()), size_t(pattern.size()),
                                   options, &error, &errorOffset, nullptr);
    if (!compiled->Code) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error, buffer, sizeof buffer);
        FErrorText = QString::fromUtf8(reinterpret_cast<const char *>(buffer));
        FErrorOffset = QString::fromUtf8(pattern.left(qsizetype(errorOffset))).size();
        FCompiled = std::move(compiled);
        return;
    }
    // The interpreter serves when the JIT is not there.
    compiled->Jit = pcre2_jit_compile(compiled->Code, PCRE2_JIT_COMPLETE) == 0;
    compiled->Kind = TCompiled::TKind::Utf8;
    if (!AQuery.Regex && ACodePage.Table() && !compiled->MakeByteSearch(AQuery.Text, options))
        compiled->Kind = TCompiled::TKind::Utf8;
    FCompiled = std::move(compiled);
}

TZNFindPattern::~TZNFindPattern() = default;

bool TZNFindPattern::Matches(QByteArrayView ARaw) const
{
    switch (FCompiled->Kind) {
    case TCompiled::TKind::Nothing:
        return false;
    case TCompiled::TKind::Bytes:
        return FCompiled->Searcher.Find(ARaw.data(), ARaw.size());
    case TCompiled::TKind::Utf8:
        break;
    }
    TThreadState &state = ThreadState();
    FCompiled->Decode(ARaw, state.Utf8);
    return FCompiled->MatchesUtf8(state.Utf8, state);
}

bool TZNFindPattern::Matches(const QString &AText) const
{
    // An edit may hold characters the code page lacks: decoded text is
    // always asked of the UTF-8 form.
    if (!FCompiled->Code)
        return false;
    return FCompiled->MatchesUtf8(AText.toUtf8(), ThreadState());
}

QList<std::pair<qsizetype, qsizetype>> TZNFindPattern::Spans(const QString &AText) const
{
    QList<std::pair<qsizetype, qsizetype>> spans;
    if (!FCompiled->Code)
        return spans;
    TThreadState &state = ThreadState();
    const QByteArray utf8 = AText.toUtf8();
    const auto size = size_t(utf8.size());
    // UTF-16 position of a UTF-8 one; asked in ascending order.
    size_t walked = 0;
    qsizetype position = 0;
    auto utf16 = [&](size_t AByte) {
        while (walked < AByte) {
            const auto lead = static_cast<unsigned char>(utf8[qsizetype(walked)]);
            const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            position += length == 4 ? 2 : 1;
            walked += length;
        }
        return position;
    };
    // The global match of pcre2demo (and of QRegularExpression): after a
    // match of no length, first a non-empty one at the same place, else one
    // character on.
    size_t start = 0;
    bool afterEmpty = false;
    for (;;) {
        const int rc = FCompiled->Match(utf8, start, afterEmpty ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0, state);
        if (rc == PCRE2_ERROR_NOMATCH && afterEmpty) {
            afterEmpty = false;
            ++start;
            while (start < size && (static_cast<unsigned char>(utf8[qsizetype(start)]) & 0xC0) == 0x80)
                ++start;
            if (start > size)
                break;
            continue;
        }
        if (rc < 0)
            break;
        const PCRE2_SIZE *vector = pcre2_get_ovector_pointer(state.Data);
        // \K in a lookahead can put the start after the end; such a match is skipped.
        if (vector[1] < vector[0])
            break;
        const qsizetype from = utf16(vector[0]);
        spans.append({from, utf16(vector[1]) - from});
        afterEmpty = vector[0] == vector[1];
        if (afterEmpty && vector[1] >= size)
            break;
        start = vector[1];
    }
    return spans;
}

namespace {

bool RecordMatches(const TZNLineSnapshot &ASnapshot, const TZNFindPattern &APattern, int ARow, QByteArrayView ALine,
                   TZNRecordFields &AFields)
{
    const QList<int> &columns = APattern.Query().Columns;
    if (columns.isEmpty())
        return APattern.Matches(ALine);
    const bool edited = ASnapshot.IsEdited(ARow);
    // Plain text in a cell is in the line too: most lines are done with
    // one search of the whole line.
    if (!edited && !APattern.Query().Regex && !APattern.Matches(ALine))
        return false;
    // Several columns: the line is taken apart once.
    const bool parsed = columns.size() > 1;
    if (parsed)
        ASnapshot.Parser().Parse(ALine.data(), ALine.size(), AFields);
    for (const int number : columns) {
        const auto column = TLogColumn(number);
        if (edited) {
            if (const QString *edit = ASnapshot.Edit(ARow, column)) {
                if (APattern.Matches(*edit))
                    return true;
                continue;
            }
        }
        const TZNSpan span =
            parsed ? AFields.Spans[column] : ASnapshot.Parser().Column(ALine.data(), ALine.size(), column);
        // A cell without a value shows empty text, which a regular expression may match.
        if (APattern.Matches(span.HasValue() ? ALine.sliced(span.Offset, span.Length) : QByteArrayView()))
            return true;
    }
    return false;
}

void Search(const TZNLineSnapshot &ASnapshot, const TZNFindPattern &APattern, int AFirst, int AEnd,
            std::vector<int> &ARows, const std::atomic<bool> *ACancel, std::atomic<qint64> *ADone)
{
    TZNRecordFields fields;
    ASnapshot.ForEachLine(
        AFirst, AEnd,
        [&](int ARow, QByteArrayView ALine) {
            if (RecordMatches(ASnapshot, APattern, ARow, ALine, fields))
                ARows.push_back(ARow);
        },
        ACancel, ADone);
}

} // namespace

std::vector<int> ZNFindMatches(const TZNLineSnapshot &ASnapshot, const TZNFindPattern &APattern,
                               const std::atomic<bool> *ACancel, std::atomic<qint64> *ADone, int AThreads)
{
    const int count = ASnapshot.Count();
    const int threads = qBound(1, AThreads, qMax(1, count / 4096));
    std::vector<std::vector<int>> parts(static_cast<size_t>(threads));
    {
        std::vector<std::jthread> helpers;
        for (int t = 1; t < threads; ++t) {
            helpers.emplace_back([&, t] {
                Search(ASnapshot, APattern, int(qint64(count) * t / threads), int(qint64(count) * (t + 1) / threads),
                       parts[size_t(t)], ACancel, ADone);
            });
        }
        Search(ASnapshot, APattern, 0, int(qint64(count) / threads), parts[0], ACancel, ADone);
    }
    if (ACancel && ACancel->load())
        return {};
    std::vector<int> rows = std::move(parts[0]);
    for (size_t t = 1; t < parts.size(); ++t)
        rows.insert(rows.end(), parts[t].begin(), parts[t].end());
    return rows;
}
