#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Produces realistic diagnostic log records in Windows-1251, for benchmarks
// and for feeding the viewer by hand. The output depends only on the seed and
// the switches: the same arguments give the same bytes on every platform.
class TZNLogGenerator
{
public:
    // AIrregularLines adds the rare malformed lines real logs contain
    // (short records, trailing TABs, lone CR or LF inside a message).
    explicit TZNLogGenerator(std::uint64_t ASeed, bool AIrregularLines = true);
    ~TZNLogGenerator();
    TZNLogGenerator(TZNLogGenerator &&) noexcept;
    TZNLogGenerator &operator=(TZNLogGenerator &&) noexcept;
    TZNLogGenerator(const TZNLogGenerator &) = delete;
    TZNLogGenerator &operator=(const TZNLogGenerator &) = delete;

    // One record's bytes, without the line end.
    std::string NextLine();
    // Appends one record and its CR LF to AOut.
    void AppendLine(std::string &AOut);
    // Appends a memory report record (a 32-bit process's address space, as
    // the runtime writes it) and its CR LF to AOut.
    void AppendMemoryReport(std::string &AOut);
    // Writes whole lines (each ending in CR LF) to a new file until it holds at
    // least ATargetBytes, then one memory report, so that the newest records
    // of a sample log show one. Throws std::runtime_error naming the file when it
    // cannot be written.
    void WriteFile(const std::string &APath, std::uint64_t ATargetBytes);

private:
    struct TState;
    std::unique_ptr<TState> FState;
};
