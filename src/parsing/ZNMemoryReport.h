#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

// The status of one 64 KB chunk of a process's 32-bit address space; the
// report's digit is the ordinal.
enum TChunkStatusEx : std::uint8_t {
    csExUnallocated,
    csExAllocated,
    csExReserved,
    csExSysAllocated,
    csExSysReserved,
    csExSysExe,
    csExSysDLL,
};
inline constexpr int ZN_CHUNK_STATUS_COUNT = csExSysDLL + 1;
inline constexpr int ZN_CHUNK_COUNT = 65536;
inline constexpr std::uint32_t ZN_CHUNK_SIZE = 65536;

// The caption text and the colour (0xRRGGBB) of each status.
extern const std::array<const char *, ZN_CHUNK_STATUS_COUNT> States;
extern const std::array<std::uint32_t, ZN_CHUNK_STATUS_COUNT> Colors;

using TMemoryMapEx = std::array<TChunkStatusEx, ZN_CHUNK_COUNT>;

// The picture of the lower 2 GB: 256 x 128 cells of 4 x 4 pixels, 0xFFRRGGBB
// each, into 32-bit rows AStride pixels apart (at least 1,024 a row, 512 rows).
inline constexpr int ZN_MAP_PICTURE_WIDTH = 256 * 4;
inline constexpr int ZN_MAP_PICTURE_HEIGHT = 128 * 4;
void ZNPaintMemoryMap(const TMemoryMapEx &AMap, std::uint32_t *APixels, qsizetype AStride);

// The module of each chunk: an index into a table of names (0: none), so
// that the 65,536 entries stay small.
struct TModules
{
    QStringList Names{QString()};
    std::array<std::uint16_t, ZN_CHUNK_COUNT> Index{};

    const QString &At(int AChunk) const { return Names.at(Index[std::size_t(AChunk)]); }
};

// A memory report that cannot be decoded: what is wrong and where.
class TZNMemoryReportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A memory report, the Info text of an "EMemoryReport" record: 65,536
// status digits, then "name:chunk,chunk;..." entries naming the modules.
struct TZNMemoryReport
{
    TMemoryMapEx Map{}; // chunks the report does not reach are free
    TModules Modules;

    // Walks the 8-bit (Windows-1251) text once. Throws TZNMemoryReportError.
    static TZNMemoryReport Decode(const QByteArray &AInfo);

    // "$%0.8x: <status> <module>" for a chunk, as the map window's caption.
    QString Caption(int AChunk) const;
    static QString Address(int AChunk);

    // Neighbouring chunks of the same status and module, in address order.
    struct TRun
    {
        int First = 0;
        int Last = 0;
        TChunkStatusEx Status = csExUnallocated;
        QString Module;
    };
    std::vector<TRun> Runs() const;
};
