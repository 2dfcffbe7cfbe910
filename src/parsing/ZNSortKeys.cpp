#include "ZNSortKeys.h"

#include "ZNMemoryRelease.h"
#include "ZNPrimaryWeights.h"

#include <QHashFunctions>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <span>
#include <thread>
#include <utility>

// The texts of a column are never all decoded at once: a 10 GiB log would
// need several times its message bytes for them. Each distinct text gets a
// short key of collation weights from its beginning; texts whose keys differ
// before either ends are ordered by the keys alone. Texts with equal keys
// are read again, in the order of their rows, for keys of their next
// characters; the few that keys cannot order are read again a bounded batch
// at a time and ordered by the collator.

namespace {

// A key's bytes: a weighed character takes one, any other that stands alone
// three (see TZNPrimaryKey).
constexpr int KeyBytes = 48;
// Keys taken further than this into the texts (the texts left open past it
// are ordered by merging sorted runs instead).
constexpr int MaxKeyDepth = 1024;
// The bytes of the texts of a batch decoded together.
constexpr qint64 BatchBytes = 8 << 20;

// What follows a text's key.
enum class TKeyEnd : quint8 {
    Whole, // nothing: the text ends; padded with 0, below every weight
    Open,  // characters that only the collator orders; padded with 0xFF
    Long,  // more of the text that the key had no room for; padded with 0xFF
};

// Characters written in AKey's first ASize bytes.
int KeyCharacters(const quint8 *AKey, int ASize)
{
    int characters = 0;
    for (int at = 0; at < ASize; at += AKey[at] == TZNPrimaryKey::Escape ? 3 : 1)
        ++characters;
    return characters;
}

struct TKeyed
{
    std::array<quint8, KeyBytes> Key{};
    quint32 Id = 0;
    quint8 Size = 0;
    TKeyEnd End = TKeyEnd::Whole;
};

// A distinct text: its hash and length name it, a row holds it.
struct TDistinct
{
    quint64 Hash = 0;
    quint32 Row = 0;
    quint32 Length = 0;
};

quint64 TextHash(QByteArrayView AText)
{
    // Seeded per process: texts cannot be written to share a hash.
    return quint64(qHashBits(AText.data(), size_t(AText.size()), QHashSeed::globalSeed()));
}

// The key of AText from its character ADepth on; the characters before it
// are all weighed.
TKeyed MakeKey(const TZNPrimaryWeights *AWeights, const TZNCodePage &ACodePage, QByteArrayView AText, int ADepth)
{
    TKeyed keyed;
    // A key weighs at most KeyBytes characters and looks at one more.
    constexpr qsizetype Window = KeyBytes + 1;
    std::array<char16_t, Window> mapped;
    QString decoded;
    QStringView rest;
    bool ranOut = false;
    if (const char16_t *table = ACodePage.Table()) {
        // A byte a character: only the window is mapped.
        const qsizetype from = qMin<qsizetype>(ADepth, AText.size());
        const qsizetype count = qMin(AText.size() - from, Window);
        for (qsizetype i = 0; i < count; ++i)
            mapped[size_t(i)] = table[quint8(AText[from + i])];
        rest = QStringView(mapped.data(), count);
        ranOut = from + count < AText.size();
    } else {
        // Decoded as far as the window can need: a character takes at most
        // 4 bytes, and a cut may leave up to 3 characters of a broken
        // sequence.
        const qsizetype need = (ADepth + Window + 3) * 4;
        ranOut = AText.size() > need;
        decoded = ACodePage.ToUnicode(ranOut ? AText.first(need) : AText);
        if (ranOut)
            decoded.chop(qMin<qsizetype>(3, decoded.size()));
        rest = QStringView(decoded).sliced(qMin<qsizetype>(ADepth, decoded.size()));
    }
    int size = 0;
    // Where the last character's bytes begin.
    int last = 0;
    qsizetype at = 0;
    for (; at < rest.size(); ++at) {
        const QChar c = rest[at];
        if (!AWeights || !AWeights->StandsAlone(c))
            break;
        const quint8 weight = AWeights->Weight(c);
        if (size + (weight ? 1 : 3) > KeyBytes)
            break;
        last = size;
        if (weight) {
            keyed.Key[size_t(size++)] = weight;
        } else {
            keyed.Key[size_t(size++)] = TZNPrimaryKey::Escape;
            keyed.Key[size_t(size++)] = quint8(c.unicode() >> 8);
            keyed.Key[size_t(size++)] = quint8(c.unicode());
        }
    }
    if (at == rest.size() && !ranOut) {
        keyed.End = TKeyEnd::Whole;
    } else if (at == rest.size() || !AWeights || !AWeights->StandsAlone(rest[at])) {
        // What follows is not known, or may join the last character.
        keyed.End = TKeyEnd::Open;
        size = last;
    } else {
        keyed.End = TKeyEnd::Long;
    }
    keyed.Size = quint8(size);
    std::fill(keyed.Key.begin() + size, keyed.Key.end(), keyed.End == TKeyEnd::Whole ? quint8(0) : quint8(0xFF));
    return keyed;
}

// Items in blocks of a fixed size: grown without copying, and without a
// doubled vector's unused half.
template <class TItem>
class TBlocks
{
public:
    // Blocks large enough to get pages of their own, given back when freed.
    static constexpr size_t BlockItems = 32768;

    size_t size() const { return FSize; }
    TItem &operator[](size_t AAt) { return FBlocks[AAt / BlockItems][AAt % BlockItems]; }
    const TItem &operator[](size_t AAt) const { return FBlocks[AAt / BlockItems][AAt % BlockItems]; }
    void push_back(const TItem &AItem)
    {
        if (FSize % BlockItems == 0)
            FBlocks.push_back(std::make_unique<TItem[]>(BlockItems));
        (*this)[FSize++] = AItem;
    }
    // Moves the items into one vector, each block let go once moved.
    std::vector<TItem> Take()
    {
        std::vector<TItem> items;
        items.reserve(FSize);
        for (size_t block = 0; block < FBlocks.size(); ++block) {
            const size_t count = qMin(BlockItems, FSize - block * BlockItems);
            items.insert(items.end(), FBlocks[block].get(), FBlocks[block].get() + count);
            FBlocks[block].reset();
        }
        FBlocks.clear();
        FSize = 0;
        return items;
    }
    void clear()
    {
        FBlocks.clear();
        FSize = 0;
    }
    // Lets go the block that ends with item AAt, when it does; the items
    // before it are not to be used again.
    void LetGoUpTo(size_t AAt)
    {
        if ((AAt + 1) % BlockItems == 0 || AAt + 1 == FSize)
            FBlocks[AAt / BlockItems].reset();
    }

private:
    std::vector<std::unique_ptr<TItem[]>> FBlocks;
    size_t FSize = 0;
};

// The distinct texts of one share of the rows, numbered from 0 in the order met.
class TDistinctTable
{
public:
    static constexpr quint32 NotFound = 0xFFFFFFFF;

    quint32 Find(quint64 AHash, quint32 ALength) const
    {
        if (FSlots.empty())
            return NotFound;
        const size_t mask = FSlots.size() - 1;
        for (size_t slot = size_t(AHash) & mask;; slot = (slot + 1) & mask) {
            const quint32 id = FSlots[slot];
            if (!id)
                return NotFound;
            const TDistinct &text = Texts[id - 1];
            if (text.Hash == AHash && text.Length == ALength)
                return id - 1;
        }
    }
    quint32 Add(const TDistinct &AText, const TKeyed &AKey)
    {
        // At most three quarters of the slots taken.
        if ((Texts.size() + 1) * 4 > FSlots.size() * 3)
            Grow();
        Texts.push_back(AText);
        Keys.push_back(AKey);
        Keys[Keys.size() - 1].Id = quint32(Texts.size() - 1);
        Place(quint32(Texts.size()));
        return quint32(Texts.size() - 1);
    }
    void Release()
    {
        ZNFreeContainer(FSlots);
        Texts.clear();
        Keys.clear();
    }
    // Found no more, only read in order.
    void ReleaseSlots() { ZNFreeContainer(FSlots); }

    TBlocks<TDistinct> Texts;
    TBlocks<TKeyed> Keys;

private:
    void Place(quint32 AIdPlus1)
    {
        const size_t mask = FSlots.size() - 1;
        size_t slot = size_t(Texts[AIdPlus1 - 1].Hash) & mask;
        while (FSlots[slot])
            slot = (slot + 1) & mask;
        FSlots[slot] = AIdPlus1;
    }
    void Grow()
    {
        FSlots.assign(qMax<size_t>(1024, FSlots.size() * 2), 0);
        for (quint32 id = 1; id <= quint32(Texts.size()); ++id)
            Place(id);
    }

    std::vector<quint32> FSlots;
};

// The text of AColumn in ALine, or nothing when the column cannot be ranked.
std::optional<QByteArrayView> ColumnText(const TZNLineParser &AParser, QByteArrayView ALine, TLogColumn AColumn,
                                         TZNSortKey *AKey = nullptr)
{
    const TZNSpan span = AParser.Column(ALine.data(), ALine.size(), AColumn);
    if (span.HasValue() && span.Offset + span.Length >= std::numeric_limits<quint32>::max())
        return std::nullopt;
    if (AKey)
        AKey->SetPlace(span);
    if (!span.HasValue())
        return QByteArrayView();
    return ALine.sliced(span.Offset, span.Length);
}

struct TShare
{
    int First = 0;
    int End = 0;
    TDistinctTable Table;
};

// Finds each row's text in its share's table; the row's key holds the
// text's number there plus 1 until the ranks are known.
void Collect(const TZNLineSnapshot &ASnapshot, TLogColumn AColumn, const TZNCodePage &ACodePage,
             const TZNPrimaryWeights *AWeights, TShare &AShare, std::vector<TZNSortKey> &AKeys,
             const std::atomic<bool> *ACancel, std::atomic<qint64> *ADone)
{
    ASnapshot.ForEachLine(
        AShare.First, AShare.End,
        [&](int ARow, QByteArrayView ALine) {
            if (ASnapshot.IsEdited(ARow) && ASnapshot.Edit(ARow, AColumn))
                return;
            TZNSortKey &key = AKeys[size_t(ARow)];
            const std::optional<QByteArrayView> text = ColumnText(ASnapshot.Parser(), ALine, AColumn, &key);
            if (!text)
                return;
            const quint64 hash = TextHash(*text);
            quint32 id = AShare.Table.Find(hash, quint32(text->size()));
            if (id == TDistinctTable::NotFound)
                id = AShare.Table.Add({hash, quint32(ARow), quint32(text->size())},
                                      MakeKey(AWeights, ACodePage, *text, 0));
            key.Rank = id + 1;
        },
        ACancel, ADone);
}

bool KeyLess(const TKeyed &A1, const TKeyed &A2)
{
    return std::memcmp(A1.Key.data(), A2.Key.data(), KeyBytes) < 0;
}

int CommonPrefix(const TKeyed &A1, const TKeyed &A2)
{
    return int(std::mismatch(A1.Key.begin(), A1.Key.end(), A2.Key.begin()).first - A1.Key.begin());
}

// Gives every distinct text its rank: by the keys where they decide, by the
// collator over texts read again where they do not.
class TRanker
{
public:
    TRanker(const TZNLineSnapshot &ASnapshot, TLogColumn AColumn, const TZNCodePage &ACodePage,
            const TZNCollation &ACollation, const TZNPrimaryWeights *AWeights, const std::vector<TDistinct> &ATexts,
            const std::vector<TZNSortKey> &AKeys, const std::atomic<bool> *ACancel, TZNSortProgress *AProgress,
            int AThreads)
        : FSnapshot(ASnapshot), FColumn(AColumn), FCodePage(ACodePage), FCollation(ACollation), FWeights(AWeights), FTexts(ATexts),
          FKeys(AKeys), FCancel(ACancel), FProgress(AProgress), FRankOf(ATexts.size(), 0), FThreads(AThreads)
    {
    }

    // False when cancelled, or when the log no longer holds a text as it was.
    bool Rank(std::vector<TKeyed> &AKeyed)
    {
        Settle(AKeyed);
        Flush();

        return !FFailed && !Cancelled();
    }
    // 0-based ranks; equal texts share one, and there may be gaps.
    std::vector<quint32> &Ranks() { return FRankOf; }

private:
    bool Cancelled() const { return FCancel && FCancel->load(std::memory_order_relaxed); }
    void Ranked(qsizetype ACount)
    {
        if (FProgress)
            FProgress->Ranked.fetch_add(ACount, std::memory_order_relaxed);
    }
    void Decoded(qsizetype ACount)
    {
        if (!FProgress)
            return;
        qint64 most = FProgress->MostDecoded.load();
        while (most < ACount && !FProgress->MostDecoded.compare_exchange_weak(most, ACount)) {
        }
    }

    // Reads the texts AIds name, in the order of their rows, and hands each
    // to AVisit with its place in AIds. False when one is not as it was.
    template <class TVisit>
    bool Read(std::span<const quint32> AIds, const TVisit &AVisit)
    {
        std::vector<std::pair<int, int>> rowOf(AIds.size());
        for (size_t i = 0; i < AIds.size(); ++i)
            rowOf[i] = {int(FTexts[AIds[i]].Row), int(i)};
        std::sort(rowOf.begin(), rowOf.end());
        return ReadRows(
            int(rowOf.size()), [&](int AIndex) { return rowOf[size_t(AIndex)].first; },
            [&](int AIndex, QByteArrayView AText) { AVisit(rowOf[size_t(AIndex)].second, AText); });
    }
    // The texts of ACount rows, ARowAt(i) ascending with i; AVisit gets i.
    // The rows' keys still hold their texts' numbers.
    template <class TRowAt, class TVisit>
    bool ReadRows(int ACount, const TRowAt &ARowAt, const TVisit &AVisit)
    {
        bool same = true;
        const bool read = FSnapshot.ForEachLineOf(
            ACount, ARowAt,
            [&](int AIndex, QByteArrayView ALine) {
                // Where the text lies in its line is known from the first
                // reading, unless it lies far in; its hash tells whether it
                // is still there.
                const TZNSortKey &where = FKeys[size_t(ARowAt(AIndex))];
                const TDistinct &distinct = FTexts[where.Rank - 1];
                std::optional<QByteArrayView> text;
                if (where.Offset == TZNSortKey::Far)
                    text = ColumnText(FSnapshot.Parser(), ALine, FColumn);
                else if (where.Length == TZNSortKey::NoValue)
                    text = QByteArrayView();
                else if (qint64(where.Offset) + where.Length <= ALine.size())
                    text = ALine.sliced(where.Offset, where.Length);
                if (!same || !text || quint32(text->size()) != distinct.Length || TextHash(*text) != distinct.Hash) {
                    same = false;
                    return;
                }
                AVisit(AIndex, *text);
            },
            FCancel);
        if (!same)
            FFailed = true;
        return read && same;
    }
    std::optional<QString> ReadOne(quint32 AId)
    {
        std::optional<QString> decoded;
        Read(std::span<const quint32>(&AId, 1),
             [&](int, QByteArrayView AText) { decoded = FCodePage.ToUnicode(AText); });
        return decoded;
    }

    // Items of the keyed texts whose order their keys leave open.
    struct TRange
    {
        size_t From = 0;
        size_t To = 0;
        // The character where keys that may settle the range begin; -1 when
        // only the collator can.
        int Depth = 0;
    };

    // The ranges of AKeyed[AFrom, ATo), once sorted, that their keys leave
    // open. Keys that share their first L bytes stand together; where two of
    // them differ first inside a character only the collator weighs, or one
    // is open after L bytes, all of those are one range. Equal keys are one
    // too.
    static void OpenRanges(std::vector<TKeyed> &AKeyed, size_t AFrom, size_t ATo, int ADepth,
                           std::vector<TRange> &ARanges)
    {
        std::sort(AKeyed.begin() + ptrdiff_t(AFrom), AKeyed.begin() + ptrdiff_t(ATo), KeyLess);
        const size_t count = ATo - AFrom;
        if (count < 2)
            return;
        // common[i]: bytes keys i - 1 and i share.
        std::vector<quint8> common(count, 0);
        // (item, bytes): the keys sharing that many bytes with the item go
        // into one range.
        std::vector<std::pair<size_t, int>> open;
        for (size_t i = 0; i < count; ++i) {
            const TKeyed &key = AKeyed[AFrom + i];
            if (key.End == TKeyEnd::Open)
                open.push_back({i, key.Size});
            if (i == 0)
                continue;
            const TKeyed &before = AKeyed[AFrom + i - 1];
            const int shared = CommonPrefix(before, key);
            common[i] = quint8(shared);
            if (shared == KeyBytes) {
                open.push_back({i, KeyBytes});
                continue;
            }
            // The character where they differ.
            int start = 0;
            while (true) {
                const int next = start + (key.Key[size_t(start)] == TZNPrimaryKey::Escape ? 3 : 1);
                if (next > shared)
                    break;
                start = next;
            }
            if (start < shared || key.Key[size_t(start)] == TZNPrimaryKey::Escape
                || before.Key[size_t(start)] == TZNPrimaryKey::Escape)
                open.push_back({i, start});
        }
        // Narrower ranges lie inside wider ones or apart from them: the wider
        // taken first, a narrower one inside is already joined.
        std::sort(open.begin(), open.end(), [](const auto &A1, const auto &A2) { return A1.second < A2.second; });
        std::vector<bool> joined(count, false); // joined[i]: i - 1 and i in one range
        for (const auto &[item, bytes] : open) {
            if ((item > 0 && joined[item]) || (item + 1 < count && joined[item + 1]))
                continue;
            for (size_t i = item; i > 0 && common[i] >= bytes; --i)
                joined[i] = true;
            for (size_t i = item + 1; i < count && common[i] >= bytes; ++i)
                joined[i] = true;
        }
        for (size_t from = 0; from < count;) {
            size_t to = from + 1;
            while (to < count && joined[to])
                ++to;
            if (to - from > 1) {
                // Equal keys with more text after some of them: the next
                // characters may decide, and a text that ends there comes
                // before those whose next character is weighed.
                const TKeyed &first = AKeyed[AFrom + from];
                const bool deeper =
                    std::all_of(AKeyed.begin() + ptrdiff_t(AFrom + from), AKeyed.begin() + ptrdiff_t(AFrom + to),
                                [&](const TKeyed &AItem) {
                                    return AItem.End != TKeyEnd::Open && AItem.Size == first.Size
                                           && AItem.Key == first.Key;
                                })
                    && std::any_of(AKeyed.begin() + ptrdiff_t(AFrom + from), AKeyed.begin() + ptrdiff_t(AFrom + to),
                                   [](const TKeyed &AItem) { return AItem.End == TKeyEnd::Long; });
                const int depth = deeper ? ADepth + KeyCharacters(first.Key.data(), first.Size) : -1;
                ARanges.push_back({AFrom + from, AFrom + to, depth});
            }
            from = to;
        }
    }

    void Settle(std::vector<TKeyed> &AKeyed)
    {
        // Ranges whose texts all go on past their keys get the keys of the
        // next characters, read for all of them in one pass over the log in
        // the order of the rows; the rest is left to the collator.
        std::vector<TRange> open;
        OpenRanges(AKeyed, 0, AKeyed.size(), 0, open);
        std::vector<TRange> collate;
        while (!open.empty() && !FFailed && !Cancelled()) {
            std::vector<TRange> deeper;
            for (const TRange &range : open)
                (range.Depth >= 0 && range.Depth < MaxKeyDepth ? deeper : collate).push_back(range);
            open.clear();
            Deepen(AKeyed, deeper);
            for (const TRange &range : deeper)
                OpenRanges(AKeyed, range.From, range.To, range.Depth, open);
        }
        if (FFailed || Cancelled())
            return;
        std::sort(collate.begin(), collate.end(), [](const TRange &A1, const TRange &A2) { return A1.From < A2.From; });
        auto range = collate.begin();
        for (size_t at = 0; at < AKeyed.size() && !FFailed && !Cancelled();) {
            if (range != collate.end() && range->From == at) {
                const std::span<const TKeyed> group(AKeyed.data() + range->From, range->To - range->From);
                if (group.size() <= size_t(ZNSortDecodedAtOnce))
                    Batch(group);
                else
                    Merge(group);
                at = range->To;
                ++range;
            } else {
                FRankOf[AKeyed[at].Id] = FNext++;
                Ranked(1);
                ++at;
            }
        }
    }

    // The keys of the items of ARanges from their ranges' depth on; the
    // texts read in one pass in the order of their rows (a pass for each
    // share of them would read a big log as many times).
    void Deepen(std::vector<TKeyed> &AKeyed, const std::vector<TRange> &ARanges)
    {
        struct TItem
        {
            quint32 Row;
            quint32 At;
            int Depth;
        };
        std::vector<TItem> items;
        const auto readShare = [&] {
            std::sort(items.begin(), items.end(), [](const TItem &A1, const TItem &A2) { return A1.Row < A2.Row; });
            // Each thread a stretch of the log.
            const auto readPart = [&](int APart) {
                const size_t from = items.size() * size_t(APart) / size_t(FThreads);
                const size_t to = items.size() * size_t(APart + 1) / size_t(FThreads);
                ReadRows(
                    int(to - from), [&](int AIndex) { return int(items[from + size_t(AIndex)].Row); },
                    [&](int AIndex, QByteArrayView AText) {
                        const TItem &item = items[from + size_t(AIndex)];
                        const quint32 id = AKeyed[item.At].Id;
                        AKeyed[item.At] = MakeKey(FWeights, FCodePage, AText, item.Depth);
                        AKeyed[item.At].Id = id;
                    });
            };
            {
                std::vector<std::jthread> helpers;
                for (int part = 1; part < FThreads; ++part)
                    helpers.emplace_back(readPart, part);
                readPart(0);
            }
            items.clear();
        };
        size_t count = 0;
        for (const TRange &range : ARanges)
            count += range.To - range.From;
        items.reserve(count);
        for (const TRange &range : ARanges) {
            for (size_t at = range.From; at < range.To; ++at)
                items.push_back({FTexts[AKeyed[at].Id].Row, quint32(at), range.Depth});
        }
        if (!items.empty())
            readShare();
    }

    // Groups are gathered into a batch whose texts are decoded together.
    void Batch(std::span<const TKeyed> AGroup)
    {
        qint64 bytes = 0;
        for (const TKeyed &keyed : AGroup)
            bytes += FTexts[keyed.Id].Length;
        if (!FBatch.empty()
            && (FBatch.size() + AGroup.size() > size_t(ZNSortDecodedAtOnce) || FBatchBytes + bytes > BatchBytes))
            Flush();
        for (const TKeyed &keyed : AGroup)
            FBatch.push_back(keyed.Id);
        FBatchBytes += bytes;
        FGroups.push_back({FBatch.size(), FNext});
        FNext += quint32(AGroup.size());
    }
    void Flush()
    {
        if (FBatch.empty())
            return;
        QStringList texts(qsizetype(FBatch.size()));
        Decoded(texts.size());
        if (Read(FBatch, [&](int APlace, QByteArrayView AText) { texts[APlace] = FCodePage.ToUnicode(AText); })) {
            // The keys have ordered the groups already, and the collation
            // agrees with them: one ranking of the whole batch orders each.
            const std::vector<quint32> ranks = FCollation.Ranks(texts, FThreads);
            // A group's texts come together in that ranking: their ranks,
            // from the lowest, go from the group's first rank on.
            size_t from = 0;
            for (const auto &[end, base] : FGroups) {
                const quint32 lowest = *std::min_element(ranks.begin() + ptrdiff_t(from), ranks.begin() + ptrdiff_t(end));
                for (size_t i = from; i < end; ++i)
                    FRankOf[FBatch[i]] = base + ranks[i] - lowest;
                from = end;
            }
            Ranked(texts.size());
        }
        FBatch.clear();
        FGroups.clear();
        FBatchBytes = 0;
    }

    // A group too large for one batch that keys cannot split: sorted in runs
    // of a batch each, then merged with one decoded text per run.
    void Merge(std::span<const TKeyed> AGroup)
    {
        Flush();
        std::vector<quint32> ids(AGroup.size());
        std::transform(AGroup.begin(), AGroup.end(), ids.begin(), [](const TKeyed &AKeyed) { return AKeyed.Id; });
        std::vector<std::span<quint32>> runs;
        for (size_t from = 0; from < ids.size() && !FFailed && !Cancelled(); from += ZNSortDecodedAtOnce) {
            const std::span<quint32> run =
                std::span<quint32>(ids).subspan(from, qMin<size_t>(ZNSortDecodedAtOnce, ids.size() - from));
            QStringList texts(qsizetype(run.size()));
            Decoded(texts.size());
            Read(run, [&](int APlace, QByteArrayView AText) { texts[APlace] = FCodePage.ToUnicode(AText); });
            const std::vector<quint32> ranks = FCollation.Ranks(texts, FThreads);
            std::vector<size_t> order(run.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](size_t A1, size_t A2) { return ranks[A1] < ranks[A2]; });
            std::vector<quint32> sorted(run.size());
            std::transform(order.begin(), order.end(), sorted.begin(), [&](size_t AAt) { return run[AAt]; });
            std::copy(sorted.begin(), sorted.end(), run.begin());
            runs.push_back(run);
        }
        std::vector<size_t> at(runs.size(), 0);
        std::vector<std::optional<QString>> heads(runs.size());
        Decoded(qsizetype(runs.size()) + 1);
        for (size_t run = 0; run < runs.size() && !FFailed; ++run)
            heads[run] = ReadOne(runs[run][0]);
        QString last;
        quint32 rank = FNext;
        for (size_t placed = 0; placed < ids.size() && !FFailed && !Cancelled(); ++placed) {
            size_t least = runs.size();
            for (size_t run = 0; run < runs.size(); ++run) {
                if (heads[run] && (least == runs.size() || FCollation.Compare(*heads[run], *heads[least]) < 0))
                    least = run;
            }
            if (least == runs.size())
                break;
            if (placed > 0 && *heads[least] != last)
                ++rank;
            FRankOf[runs[least][at[least]]] = rank;
            last = std::move(*heads[least]);
            heads[least].reset();
            if (++at[least] < runs[least].size())
                heads[least] = ReadOne(runs[least][at[least]]);
        }
        Ranked(qsizetype(ids.size()));
        FNext += quint32(ids.size());
    }

    const TZNLineSnapshot &FSnapshot;
    const TLogColumn FColumn;
    const TZNCodePage &FCodePage;
    const TZNCollation &FCollation;
    const TZNPrimaryWeights *FWeights;
    const std::vector<TDistinct> &FTexts;
    const std::vector<TZNSortKey> &FKeys;
    const std::atomic<bool> *FCancel;
    TZNSortProgress *FProgress;
    std::vector<quint32> FRankOf;
    quint32 FNext = 0;
    // Set by any of the threads reading.
    std::atomic<bool> FFailed{false};
    int FThreads = 1;
    // The batch: the texts' numbers, and where each group ends in them and
    // the first rank it takes.
    std::vector<quint32> FBatch;
    std::vector<std::pair<size_t, quint32>> FGroups;
    qint64 FBatchBytes = 0;
};

} // namespace

std::vector<TZNSortKey> ZNSortKeys(const TZNLineSnapshot &ASnapshot, TLogColumn AColumn, const TZNCodePage &ACodePage,
                                   const TZNCollation &ACollation, const std::atomic<bool> *ACancel,
                                   TZNSortProgress *AProgress, int AThreads)
{
    std::atomic<qint64> *done = AProgress ? &AProgress->Read : nullptr;
    const int count = ASnapshot.Count();
    std::vector<TZNSortKey> keys(static_cast<size_t>(count));
    const std::shared_ptr<const TZNPrimaryWeights> weights = ACollation.PrimaryWeights();
    const int threads = qBound(1, AThreads, qMax(1, count / 4096));
    std::vector<TShare> shares(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        shares[size_t(t)].First = int(qint64(count) * t / threads);
        shares[size_t(t)].End = int(qint64(count) * (t + 1) / threads);
    }
    {
        std::vector<std::jthread> helpers;
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back([&, t] {
                Collect(ASnapshot, AColumn, ACodePage, weights.get(), shares[size_t(t)], keys, ACancel, done);
            });
        Collect(ASnapshot, AColumn, ACodePage, weights.get(), shares[0], keys, ACancel, done);
    }
    if (ACancel && ACancel->load())
        return {};

    // One numbering of the distinct texts of all shares, the first share's
    // as it stands; each share let go once taken in.
    TDistinctTable all = std::move(shares[0].Table);
    for (size_t s = 1; s < shares.size(); ++s) {
        TDistinctTable &table = shares[s].Table;
        table.ReleaseSlots();
        std::vector<quint32> globalOf(table.Texts.size() + 1, 0);
        for (quint32 local = 0; local < quint32(table.Texts.size()); ++local) {
            const TDistinct &text = table.Texts[local];
            quint32 global = all.Find(text.Hash, text.Length);
            if (global == TDistinctTable::NotFound)
                global = all.Add(text, table.Keys[local]);
            globalOf[local + 1] = global + 1;
            table.Texts.LetGoUpTo(local);
            table.Keys.LetGoUpTo(local);
        }
        table.Release();
        for (int row = shares[s].First; row < shares[s].End; ++row)
            keys[size_t(row)].Rank = globalOf[keys[size_t(row)].Rank];
    }
    std::vector<TKeyed> keyed = all.Keys.Take();
    std::vector<TDistinct> texts = all.Texts.Take();
    all.Release();
    if (AProgress) {
        AProgress->Texts = qint64(texts.size());
        if (AProgress->ReadingDone)
            AProgress->ReadingDone();
    }
    TRanker ranker(ASnapshot, AColumn, ACodePage, ACollation, weights.get(), texts, keys, ACancel, AProgress, threads);
    if (!ranker.Rank(keyed))
        return {};
    ZNFreeContainer(keyed);
    const std::vector<quint32> &rankOf = ranker.Ranks();
    for (TZNSortKey &key : keys) {
        if (key.Rank)
            key.Rank = rankOf[key.Rank - 1] + 1;
    }
    return keys;
}

std::vector<int> ZNSortOrder(const std::vector<TZNSortKey> &AKeys, Qt::SortOrder AOrder)
{
    // Ranks are below the record count, so a counting sort does it in two
    // passes, stably.
    quint32 maxRank = 0;
    for (const TZNSortKey &key : AKeys)
        maxRank = qMax(maxRank, key.Rank);
    std::vector<int> starts(size_t(maxRank) + 2, 0);
    for (const TZNSortKey &key : AKeys) {
        if (key.Rank)
            ++starts[AOrder == Qt::AscendingOrder ? key.Rank : maxRank + 1 - key.Rank];
    }
    int sum = 0;
    for (int &start : starts)
        sum += std::exchange(start, sum);
    std::vector<int> rows(static_cast<size_t>(sum));
    for (size_t row = 0; row < AKeys.size(); ++row) {
        if (const quint32 rank = AKeys[row].Rank)
            rows[size_t(starts[AOrder == Qt::AscendingOrder ? rank : maxRank + 1 - rank]++)] = int(row);
    }
    return rows;
}
