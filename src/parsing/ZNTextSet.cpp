/*
 * Keeps distinct byte texts in an open-addressing hash table with linear probing: FSlots holds
 * entry numbers plus one, FEntries holds each text's pointer, hash and size, and the bytes
 * themselves sit in shared blocks of BlockSize. Add grows the table before it probes, so the table
 * is never more than half full and Slot's probe always reaches an empty slot.
 */
#include "ZNTextSet.h"

#include "ZNLineSnapshot.h"

#include <cstring>

namespace {
constexpr size_t BlockSize = 1 << 20;
}

size_t TZNTextSet::Slot(QByteArrayView AText, quint64 AHash) const
{
    const size_t mask = FSlots.size() - 1;
    // The loop has no other exit: it ends because Add's growth keeps at least half the slots
    // empty.
    for (size_t slot = size_t(AHash) & mask;; slot = (slot + 1) & mask) {
        const quint32 held = FSlots[slot];
        if (held == 0)
            return slot;
        const TEntry &entry = FEntries[held - 1];
        // Hash and size are compared first, so memcmp runs only on likely matches; an empty view's
        // data may be null, which memcmp must not get.
        if (entry.Hash == AHash && entry.Size == quint32(AText.size())
            && (entry.Size == 0 || std::memcmp(entry.Data, AText.data(), entry.Size) == 0))
            return slot;
    }
}

quint32 TZNTextSet::Find(QByteArrayView AText, quint64 AHash) const
{
    // With no slots yet, Slot's mask would wrap to the largest size_t.
    if (FSlots.empty())
        return NotFound;
    const quint32 held = FSlots[Slot(AText, AHash)];
    return held ? held - 1 : NotFound;
}

quint32 TZNTextSet::Add(QByteArrayView AText)
{
    return Add(AText, ZNBytesHash(AText));
}

quint32 TZNTextSet::Add(QByteArrayView AText, quint64 AHash)
{
    // Grows when one more entry would fill more than half: with 64 slots and 32 entries, 2 * 33 =
    // 66 > 64 gives 128 slots. The first Add finds no slots, 2 > 0, and gets 64.
    if (2 * (FEntries.size() + 1) > FSlots.size())
        Grow();
    const size_t slot = Slot(AText, AHash);
    if (FSlots[slot])
        return FSlots[slot] - 1;
    const size_t size = size_t(AText.size());
    // Empty texts point at this static byte, so Data is never null and takes no block space.
    static constexpr char Empty[1] = {};
    char *data = nullptr;
    if (size == 0) {
        FEntries.push_back({Empty, AHash, 0});
        FSlots[slot] = quint32(FEntries.size());
        return quint32(FEntries.size() - 1);
    }
    // A text over a quarter block gets a block of its exact size, so a shared block never loses a
    // large tail to it.
    if (size > BlockSize / 4) {
        data = FBlocks.emplace_back(new char[size]).get();
        // The current block goes on being filled.
        if (FBlocks.size() > 1)
            std::swap(FBlocks[FBlocks.size() - 1], FBlocks[FBlocks.size() - 2]);
    } else {
        // FBlockLeft starts at 0, so the first text opens a block; a text that does not fit leaves
        // the old block's remainder unused.
        if (size > FBlockLeft) {
            FBlocks.emplace_back(new char[BlockSize]);
            FBlockLeft = BlockSize;
        }
        data = FBlocks.back().get() + (BlockSize - FBlockLeft);
        FBlockLeft -= size;
    }
    std::memcpy(data, AText.data(), size);
    FEntries.push_back({data, AHash, quint32(size)});
    FSlots[slot] = quint32(FEntries.size());
    return quint32(FEntries.size() - 1);
}

void TZNTextSet::Grow()
{
    // Entries are placed again by their stored hash, with no text compared, since they are already
    // distinct; their numbers do not change.
    FSlots.assign(qMax<size_t>(64, FSlots.size() * 2), 0);
    const size_t mask = FSlots.size() - 1;
    for (size_t id = 0; id < FEntries.size(); ++id) {
        size_t slot = size_t(FEntries[id].Hash) & mask;
        while (FSlots[slot])
            slot = (slot + 1) & mask;
        FSlots[slot] = quint32(id + 1);
    }
}
