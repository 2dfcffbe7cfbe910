#include "ZNLineSnapshot.h"

quint32 ZNLineHash(QByteArrayView ALine)
{
    // Its ends and its length are enough (a log's line begins with its time):
    // hashing every byte of every line would cost the table as much as
    // reading the log again.
    constexpr qsizetype Ends = 32;
    // Any fixed seed but 0: Qt takes its fastest hash only with a seed.
    constexpr size_t Seed = size_t(0x9E3779B97F4A7C15u);
    if (ALine.size() <= 2 * Ends)
        return quint32(qHash(ALine, Seed));
    return quint32(qHash(ALine.first(Ends), Seed) ^ (qHash(ALine.last(Ends), Seed) * 31) ^ size_t(ALine.size()));
}

bool TZNLineSnapshot::ForEachLine(int AFirst, int AEnd, const std::function<void(int ARow, QByteArrayView ALine)> &AVisit,
                                  const std::atomic<bool> *ACancel) const
{
    return ZNVisitLines(
        AFirst, AEnd, [this](int ARow) -> const TZNLineEntry & { return FEntries[size_t(ARow)]; },
        [this](int ARow) { return FKept.value(ARow); }, FSources, ReadSpan, AVisit, ACancel);
}
