#include "ZNLineHash.h"

#include <cstring>

namespace {

// A few multiplications per 8 bytes.
void Mix(quint64 &AHash, const char *ABytes, qsizetype ALength)
{
    for (qsizetype at = 0; at < ALength; at += 8) {
        quint64 word = 0;
        std::memcpy(&word, ABytes + at, size_t(qMin<qsizetype>(8, ALength - at)));
        AHash = (AHash ^ word) * 0xFF51AFD7ED558CCDu;
        AHash ^= AHash >> 29;
    }
}

} // namespace

quint64 ZNBytesHash(QByteArrayView ABytes)
{
    quint64 hash = 0x9E3779B97F4A7C15u ^ quint64(ABytes.size());
    Mix(hash, ABytes.data(), ABytes.size());
    return hash;
}

quint32 ZNLineHash(QByteArrayView ALine)
{
    // Its ends and its length are enough (a log's line begins with its time):
    // hashing every byte of every line would cost the table as much as
    // reading the log again.
    constexpr qsizetype Ends = 32;
    if (ALine.size() <= 2 * Ends) {
        const quint64 hash = ZNBytesHash(ALine);
        return quint32(hash ^ (hash >> 32));
    }
    quint64 hash = 0x9E3779B97F4A7C15u ^ quint64(ALine.size());
    Mix(hash, ALine.data(), Ends);
    Mix(hash, ALine.data() + ALine.size() - Ends, Ends);
    return quint32(hash ^ (hash >> 32));
}
