/*
 * Collects appended bytes in an in-memory string and writes them to a new file with fwrite, either
 * through WriteFullChunk once at least ChunkSize bytes are waiting or through Close for whatever
 * is left. FWritten counts the bytes already written, which keeps Size exact. Each failure to
 * open, write or close closes the file and throws std::runtime_error carrying the path and the
 * errno text.
 */
#include "ZNChunkedFile.h"

#include <cerrno>
#include <stdexcept>
#include <system_error>

TZNChunkedFile::TZNChunkedFile(const std::string &APath) : FPath(APath)
{
    FFile = std::fopen(APath.c_str(), "wb");
    if (FFile == nullptr)
        Fail(errno);
    // Room for a chunk and the record that completes it.
    FBuffer.reserve(ChunkSize + (256u << 10));
}

TZNChunkedFile::~TZNChunkedFile()
{
    if (FFile != nullptr)
        std::fclose(FFile);
}

void TZNChunkedFile::Fail(int AError)
{
    if (FFile != nullptr) {
        std::fclose(FFile);
        FFile = nullptr;
    }
    throw std::runtime_error("cannot write '" + FPath + "': " + std::generic_category().message(AError));
}

void TZNChunkedFile::WriteBuffer()
{
    if (!FBuffer.empty() && std::fwrite(FBuffer.data(), 1, FBuffer.size(), FFile) != FBuffer.size())
        Fail(errno);
    FWritten += FBuffer.size();
    FBuffer.clear();
}

void TZNChunkedFile::WriteFullChunk()
{
    if (FBuffer.size() >= ChunkSize)
        WriteBuffer();
}

void TZNChunkedFile::Close()
{
    WriteBuffer();
    std::FILE *file = FFile;
    // The member is cleared before fclose, so the destructor never closes the stream a second
    // time, even when fclose fails and this throws.
    FFile = nullptr;
    if (std::fclose(file) != 0) {
        const int error = errno;
        throw std::runtime_error("cannot write '" + FPath + "': " + std::generic_category().message(error));
    }
}
