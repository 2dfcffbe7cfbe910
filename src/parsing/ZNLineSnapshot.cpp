/*
 * Both methods pass the snapshot's entries, kept lines and open sources to ZNVisitLines.
 * ForEachLine visits a contiguous range with hash-checked lines and counts progress. ForEachLineOf
 * visits rows picked by ARowAt, merging reads only across gaps of at most SparseGap bytes, and
 * hands lines over unchecked.
 */
#include "ZNLineSnapshot.h"

#include <cstring>

bool TZNLineSnapshot::ForEachLine(int AFirst, int AEnd, const std::function<void(int ARow, QByteArrayView ALine)> &AVisit,
                                  const std::atomic<bool> *ACancel, std::atomic<qint64> *ADone) const
{
    // Counted in batches: a shared counter touched per line would cost the
    // threads that share it.
    constexpr int Batch = 4096;
    int sinceReport = 0;
    const bool done = ZNVisitLines(
        AFirst, AEnd, [this](int ARow) -> const TZNLineEntry & { return FEntries[size_t(ARow)]; },
        [this](int ARow) { return FKept.value(ARow); }, FSources, ReadSpan,
        [&](int ARow, QByteArrayView ALine) {
            AVisit(ARow, ALine);
            if (ADone && ++sinceReport == Batch) {
                ADone->fetch_add(sinceReport, std::memory_order_relaxed);
                sinceReport = 0;
            }
        },
        ACancel);
    // The remainder is added even when cancelled, so ADone ends up counting every line visited.
    if (ADone)
        ADone->fetch_add(sinceReport, std::memory_order_relaxed);
    return done;
}

bool TZNLineSnapshot::ForEachLineOf(int ACount, const std::function<int(int AIndex)> &ARowAt,
                                    const std::function<void(int AIndex, QByteArrayView ALine)> &AVisit,
                                    const std::atomic<bool> *ACancel) const
{
    return ZNVisitLines(
        0, ACount, [&](int AIndex) -> const TZNLineEntry & { return FEntries[size_t(ARowAt(AIndex))]; },
        [&](int AIndex) { return FKept.value(ARowAt(AIndex)); }, FSources, ReadSpan, AVisit, ACancel, SparseGap,
        false);
}
