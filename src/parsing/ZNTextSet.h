#pragma once

#include <QByteArrayView>

#include <memory>
#include <vector>

// Distinct byte texts, numbered from 0 in the order they were added, their
// bytes copied into large blocks: a log's column may hold a million
// distinct texts, and a heap block each would cost as much as the texts.
// Not thread-safe; one set per thread.
class TZNTextSet
{
public:
    static constexpr quint32 NotFound = 0xFFFFFFFF;

    qsizetype Size() const { return qsizetype(FEntries.size()); }
    QByteArrayView Text(quint32 AId) const { return {FEntries[AId].Data, qsizetype(FEntries[AId].Size)}; }
    quint64 Hash(quint32 AId) const { return FEntries[AId].Hash; }

    // The number of AText, added when it is not there. AHash is
    // ZNBytesHash(AText).
    quint32 Add(QByteArrayView AText, quint64 AHash);
    quint32 Add(QByteArrayView AText);
    quint32 Find(QByteArrayView AText, quint64 AHash) const;

private:
    struct TEntry
    {
        const char *Data;
        quint64 Hash;
        quint32 Size;
    };
    // The slot where AText is, or the empty one where it would go.
    size_t Slot(QByteArrayView AText, quint64 AHash) const;
    void Grow();

    std::vector<TEntry> FEntries;
    // Numbers plus 1, 0 for an empty slot; a power of two in size.
    std::vector<quint32> FSlots;
    std::vector<std::unique_ptr<char[]>> FBlocks;
    size_t FBlockLeft = 0;
};
