#pragma once

#include <QCollator>
#include <QStringList>

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <memory>
#include <span>
#include <vector>

// The first level of a collation for the characters most log texts are
// made of: plain Latin and Cyrillic letters, digits, spaces and punctuation.
// The collation weighs whole texts by their letters first, and only then by
// accents and case, so two texts whose covered characters differ somewhere
// are ordered by the first such difference, without the collator. Each
// character's weight is found, and checked, through the collator itself.
// Immutable and thread-safe.
class TZNPrimaryWeights
{
public:
    // Shared for the collator's locale; null when the collator's order is
    // not one weight per character over these characters (digits read as
    // numbers, punctuation ignored, letters that join: "ch" in Czech).
    static std::shared_ptr<const TZNPrimaryWeights> For(const QCollator &ACollator);

    // 1 .. 0xFE; 0: a character not covered.
    quint8 Weight(QChar AChar) const { return FWeights[AChar.unicode()]; }
    // Joins neither neighbour when either is a covered character, so that a
    // difference next to it is decided by the weights alone.
    bool StandsAlone(QChar AChar) const { return FWeights[AChar.unicode()] || FAlone[AChar.unicode()]; }

private:
    explicit TZNPrimaryWeights(const QCollator &ACollator);
    bool AgreesWith(const QCollator &ACollator) const;
    bool StandsAloneFor(const QCollator &ACollator, QChar AChar) const;

    std::array<quint8, 0x10000> FWeights{};
    std::bitset<0x10000> FAlone;
    QString FCovered;
};

// A text's beginning written as bytes that order as the text: a covered
// character as its weight, any other that stands alone as Escape and its
// two bytes, so that equal beginnings give equal bytes. The bytes end
// before a character that may join its neighbour.
struct TZNPrimaryKey
{
    static constexpr quint8 Escape = 0xFF;
    // Beginnings that long rarely leave a difference to decide.
    static constexpr qsizetype MaxBytes = 1024;
    // The first 8 bytes, the first one highest, 0 after the last.
    quint64 Head = 0;
    const quint8 *Bytes = nullptr;
    // The text's place in its list.
    quint32 Index = 0;
    quint16 Size = 0;
    // The bytes hold the whole text.
    bool Whole = false;
};

// The keys of the texts AKeys' indexes name, their bytes kept in APool.
void ZNMakePrimaryKeys(const TZNPrimaryWeights &AWeights, const QStringList &ATexts, std::span<TZNPrimaryKey> AKeys,
                       std::vector<quint8> &APool);

// -1 or 1 when the keys decide the order of their texts; 0 when only the
// collator can.
inline int ZNComparePrimaryKeys(const TZNPrimaryKey &A1, const TZNPrimaryKey &A2)
{
    const quint8 *bytes1 = A1.Bytes;
    const quint8 *bytes2 = A2.Bytes;
    const int common = qMin(A1.Size, A2.Size);
    int at = qMin(common, A1.Head != A2.Head ? std::countl_zero(A1.Head ^ A2.Head) / 8 : 8);
    at = int(std::mismatch(bytes1 + at, bytes1 + common, bytes2 + at).first - bytes1);
    if (at < common) {
        // A difference inside an escaped character, or with one, is not a
        // difference of weights.
        if (bytes1[at] == TZNPrimaryKey::Escape || bytes2[at] == TZNPrimaryKey::Escape
            || (at >= 1 && bytes1[at - 1] == TZNPrimaryKey::Escape)
            || (at >= 2 && bytes1[at - 2] == TZNPrimaryKey::Escape))
            return 0;
        return bytes1[at] < bytes2[at] ? -1 : 1;
    }
    // One text is the other's beginning: the shorter goes first, when the
    // longer goes on with a weight.
    if (A1.Size < A2.Size)
        return A1.Whole && bytes2[at] != TZNPrimaryKey::Escape ? -1 : 0;
    if (A2.Size < A1.Size)
        return A2.Whole && bytes1[at] != TZNPrimaryKey::Escape ? 1 : 0;
    return 0;
}
