#pragma once

#include "ZNCodePage.h"
#include "ZNLineParser.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

// A growing byte buffer that, unlike std::string, does not clear the room
// it reserves: formatting writes through a pointer at full speed.
class TZNOutputBuffer
{
public:
    TZNOutputBuffer() = default;
    TZNOutputBuffer(TZNOutputBuffer &&AOther) noexcept { *this = std::move(AOther); }
    TZNOutputBuffer &operator=(TZNOutputBuffer &&AOther) noexcept
    {
        FData = std::move(AOther.FData);
        FSize = std::exchange(AOther.FSize, 0);
        FCapacity = std::exchange(AOther.FCapacity, 0);
        return *this;
    }
    char *Reserve(size_t ALength)
    {
        if (FSize + ALength > FCapacity)
            Grow(FSize + ALength);
        return FData.get() + FSize;
    }
    void Commit(char *AEnd) { FSize = size_t(AEnd - FData.get()); }
    void Append(const char *AText, size_t ALength)
    {
        // An empty buffer has no memory yet: memcpy must not see its null.
        if (ALength == 0)
            return;
        std::memcpy(Reserve(ALength), AText, ALength);
        FSize += ALength;
    }
    void Clear() { FSize = 0; }
    const char *Data() const { return FData.get(); }
    size_t Size() const { return FSize; }

private:
    struct TFree
    {
        void operator()(char *AData) const { std::free(AData); }
    };
    void Grow(size_t AAtLeast)
    {
        const size_t capacity = std::max(AAtLeast, FCapacity * 2 + 4096);
        char *data = static_cast<char *>(std::realloc(FData.get(), capacity));
        if (!data)
            throw std::bad_alloc();
        (void)FData.release();
        FData.reset(data);
        FCapacity = capacity;
    }
    std::unique_ptr<char, TFree> FData;
    size_t FSize = 0;
    size_t FCapacity = 0;
};

// Writes records as JSON lines or as tab-separated values, one record per
// line, UTF-8. Thread-safe: several workers may format chunks at once.
class TZNRecordFormatter
{
public:
    enum class TFormat { Jsonl, Tsv };

    TZNRecordFormatter(TFormat AFormat, TZNCodePage ACodePage);

    // The columns written, in order.
    static const std::vector<TLogColumn> &Columns();
    // The header line (TSV only; empty for JSON lines).
    std::string Header() const;
    void Append(TZNOutputBuffer &AOut, const QByteArray &ALine) const;
    std::string Format(const QByteArray &ALine) const;

private:
    void AppendValue(TZNOutputBuffer &AOut, const char *AText, qsizetype ALength) const;

    TFormat FFormat;
    TZNCodePage FCodePage;
    TZNLineParser FParser;
    // Per byte: what stands for it in the output (UTF-8, escaped as the
    // format requires), up to 8 bytes, and how many. For code pages without a
    // byte table only the ASCII half is used.
    char FCode[256][8] = {};
    quint8 FCodeLength[256] = {};
    bool FHasTable = false;
};
