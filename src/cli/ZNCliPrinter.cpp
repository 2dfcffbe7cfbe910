#include "ZNCliPrinter.h"

#include <thread>

namespace {

constexpr qsizetype ChunkBytes = 1 << 20;

size_t MaxInFlight()
{
    return qMax<size_t>(2, std::thread::hardware_concurrency() + 1);
}

} // namespace

TZNCliPrinter::TZNCliPrinter(const TZNRecordFormatter *AFormatter, std::FILE *AOut)
    : FFormatter(AFormatter), FOut(AOut)
{
}

TZNCliPrinter::~TZNCliPrinter()
{
    Flush();
}

void TZNCliPrinter::InsertNewRecords(std::span<QByteArray> ALines, bool)
{
    FCount += qint64(ALines.size());
    if (!FFormatter)
        return;
    for (QByteArray &line : ALines) {
        FChunkBytes += line.size();
        FChunk.push_back(std::move(line));
        if (FChunkBytes >= ChunkBytes)
            Submit();
    }
}

void TZNCliPrinter::Submit()
{
    if (FChunk.empty())
        return;
    while (FInFlight.size() >= MaxInFlight())
        WriteOldest();
    FInFlight.push_back(std::async(std::launch::async,
                                   [formatter = FFormatter, chunk = std::move(FChunk), bytes = FChunkBytes] {
                                       std::string out;
                                       out.reserve(size_t(bytes) * 3 + chunk.size() * 300);
                                       for (const QByteArray &line : chunk)
                                           formatter->Append(out, line);
                                       return out;
                                   }));
    FChunk = {};
    FChunkBytes = 0;
}

void TZNCliPrinter::WriteOldest()
{
    const std::string text = FInFlight.front().get();
    FInFlight.pop_front();
    std::fwrite(text.data(), 1, text.size(), FOut);
}

void TZNCliPrinter::Flush()
{
    Submit();
    while (!FInFlight.empty())
        WriteOldest();
    std::fflush(FOut);
}
