/*
 * Accepted lines gather into chunks of about 1 MiB, each chunk is formatted by an async task, and
 * the finished text is written from the front of FInFlight in submission order. Submit limits how
 * many tasks run at once, WriteOldest waits on the oldest and keeps its buffer in FSpare for
 * reuse, and Flush drains everything; the destructor flushes, so no received line is left
 * unwritten.
 */
#include "ZNCliPrinter.h"

#include <thread>
#include <utility>

namespace {

constexpr qsizetype ChunkBytes = 1 << 20;

size_t MaxInFlight()
{
    // hardware_concurrency may return 0, hence the floor of 2; 8 hardware threads allow 9 chunks
    // in flight.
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
    for (QByteArray &line : ALines) {
        // Counting follows the filter, so Count holds accepted records only.
        if (FOnRecord && !FOnRecord(line))
            continue;
        ++FCount;
        if (!FFormatter)
            continue;
        FChunkBytes += line.size();
        FChunk.push_back(std::move(line));
        if (FChunkBytes >= ChunkBytes)
            Submit();
    }
}

void TZNCliPrinter::ReplaceProvisionalRecord(QByteArray ALine, bool AFinal)
{
    FUnfinished = std::move(ALine);
    if (AFinal)
        FinishProvisionalRecord();
}

void TZNCliPrinter::FinishProvisionalRecord()
{
    if (FUnfinished.isEmpty())
        return;
    QByteArray line = std::exchange(FUnfinished, {});
    InsertNewRecords(std::span(&line, 1), true);
}

void TZNCliPrinter::Submit()
{
    if (FChunk.empty())
        return;
    // Waiting on the oldest task before adding one bounds both the threads and the memory held by
    // unwritten text.
    while (FInFlight.size() >= MaxInFlight())
        WriteOldest();
    TZNOutputBuffer buffer;
    if (!FSpare.empty()) {
        buffer = std::move(FSpare.back());
        FSpare.pop_back();
    }
    FInFlight.push_back(std::async(std::launch::async,
                                   [formatter = FFormatter, chunk = std::move(FChunk), bytes = FChunkBytes,
                                    out = std::move(buffer)]() mutable {
                                       out.Clear();
                                       // Capacity estimate for the formatted chunk: three times
                                       // the raw bytes plus 400 per line.
                                       out.Reserve(size_t(bytes) * 3 + chunk.size() * 400);
                                       for (const QByteArray &line : chunk)
                                           formatter->Append(out, line);
                                       return std::move(out);
                                   }));
    FChunk = {};
    FChunkBytes = 0;
}

void TZNCliPrinter::WriteOldest()
{
    // get blocks until that chunk is formatted; taking the front keeps the output in the order
    // lines arrived.
    TZNOutputBuffer text = FInFlight.front().get();
    FInFlight.pop_front();
    std::fwrite(text.Data(), 1, text.Size(), FOut);
    FSpare.push_back(std::move(text));
}

void TZNCliPrinter::Flush()
{
    Submit();
    while (!FInFlight.empty())
        WriteOldest();
    std::fflush(FOut);
}
