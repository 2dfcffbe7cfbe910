#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A new file filled from a byte string that the caller keeps appending to and
// that goes to the file a few megabytes at a time. Every failure throws
// std::runtime_error naming the file.
class TZNChunkedFile
{
public:
    explicit TZNChunkedFile(const std::string &APath);
    ~TZNChunkedFile();
    TZNChunkedFile(const TZNChunkedFile &) = delete;
    TZNChunkedFile &operator=(const TZNChunkedFile &) = delete;

    std::string &Buffer() { return FBuffer; }
    // Bytes written and waiting in the buffer.
    std::uint64_t Size() const { return FWritten + FBuffer.size(); }
    // Writes the buffer once it holds a whole chunk.
    void WriteFullChunk();
    // Writes what is left and closes the file.
    void Close();

private:
    static constexpr std::size_t ChunkSize = 8u << 20;

    [[noreturn]] void Fail(int AError);
    void WriteBuffer();

    std::string FPath;
    std::FILE *FFile = nullptr;
    std::string FBuffer;
    std::uint64_t FWritten = 0;
};
