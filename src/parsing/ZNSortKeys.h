#pragma once

#include "ZNCodePage.h"
#include "ZNCollation.h"
#include "ZNLineSnapshot.h"

#include <Qt>

#include <atomic>
#include <functional>
#include <vector>

// A record's key for a sort by one column: where the column's text lies in
// its line, and the text's place among all texts of the column. 8 bytes: a
// sort holds one for every record.
struct TZNSortKey
{
    // Offset of a text too far into its line, or too long, for 16 bits: it
    // is found again by taking the line apart.
    static constexpr quint16 Far = 0xFFFF;
    // Length of a column without a value in the line.
    static constexpr quint16 NoValue = 0xFFFF;
    // Ascending in the collation from 1; equal texts share a rank, no
    // value ranks as empty text. 0: not ranked (an edited cell, a text too
    // far into a huge line); such a record is compared by its text.
    quint32 Rank = 0;
    quint16 Offset = 0;
    quint16 Length = NoValue;

    void SetPlace(const TZNSpan &ASpan)
    {
        if (!ASpan.HasValue()) {
            Offset = 0;
            Length = NoValue;
        } else if (ASpan.Offset < Far && ASpan.Length < NoValue) {
            Offset = quint16(ASpan.Offset);
            Length = quint16(ASpan.Length);
        } else {
            Offset = Far;
            Length = 0;
        }
    }
    bool HasValue() const { return Offset == Far || Length != NoValue; }
};
static_assert(sizeof(TZNSortKey) == 8);

// How far ZNSortKeys has gone: records read, then distinct texts ranked.
struct TZNSortProgress
{
    std::atomic<qint64> Read{0};
    std::atomic<qint64> Texts{0};
    std::atomic<qint64> Ranked{0};
    // The most texts held decoded at once.
    std::atomic<qint64> MostDecoded{0};
    // Called on the sorting thread once every record has been read, before
    // any text is read again.
    std::function<void()> ReadingDone;
};

// The most texts a sort holds decoded at once (for fewer than 2^30
// distinct texts).
inline constexpr int ZNSortDecodedAtOnce = 32768;

// The keys of AColumn for every record of ASnapshot. The lines are read
// and their distinct texts found on AThreads threads (the calling one among
// them); the texts are ranked by keys made from their beginnings, and those
// the keys leave in doubt are read again and decoded a bounded batch at a
// time. AProgress, when given, follows the work. Empty when ACancel stopped
// it, or when a text read again was no longer in the log as it had been.
std::vector<TZNSortKey> ZNSortKeys(const TZNLineSnapshot &ASnapshot, TLogColumn AColumn, const TZNCodePage &ACodePage,
                                   const TZNCollation &ACollation, const std::atomic<bool> *ACancel = nullptr,
                                   TZNSortProgress *AProgress = nullptr, int AThreads = 1);

// The rows of AKeys that have a rank, in the order of a sort by them: by
// rank in AOrder, equal ranks in the rows' own order (as a stable sort
// leaves them). Rows without a rank are left out for the caller to place.
std::vector<int> ZNSortOrder(const std::vector<TZNSortKey> &AKeys, Qt::SortOrder AOrder);
