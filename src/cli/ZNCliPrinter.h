#pragma once

#include "ZNRecordFormatter.h"
#include "ZNRecordSink.h"

#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <vector>

// Prints the records it receives in the order the table would hold them.
// Formatting runs on worker threads in chunks; output keeps the order.
class TZNCliPrinter : public TZNRecordSink
{
public:
    // Without a formatter the printer only counts.
    TZNCliPrinter(const TZNRecordFormatter *AFormatter, std::FILE *AOut);
    ~TZNCliPrinter() override;

    void InsertNewRecords(std::span<QByteArray> ALines, bool ANewRecords) override;
    void EndOfBatch() override { Flush(); }
    // The log's unfinished last line is printed at its CR LF only, or when
    // the run ends (PrintUnfinished).
    void InsertProvisionalRecord(QByteArray ALine) override { FUnfinished = std::move(ALine); }
    void ReplaceProvisionalRecord(QByteArray ALine, bool AFinal) override;
    void FinishProvisionalRecord() override;
    // The line was cut away from the log: it is never printed.
    void DropProvisionalRecord() override { FUnfinished.clear(); }
    // Said after what has been printed so far, by AHandler.
    void RecordsMayBeLost() override
    {
        Flush();
        if (FOnRecordsMayBeLost)
            FOnRecordsMayBeLost();
    }
    void SetOnRecordsMayBeLost(std::function<void()> AHandler) { FOnRecordsMayBeLost = std::move(AHandler); }
    // Shown every record before it is counted and printed; a record it
    // returns false for is left out.
    void SetOnRecord(std::function<bool(const QByteArray &)> AHandler) { FOnRecord = std::move(AHandler); }
    // Prints the unfinished last line as it stands, if there is one.
    void PrintUnfinished() { FinishProvisionalRecord(); }
    // Writes everything received so far and flushes the output.
    void Flush();
    qint64 Count() const { return FCount; }

private:
    void Submit();
    void WriteOldest();

    const TZNRecordFormatter *FFormatter;
    std::FILE *FOut;
    std::vector<QByteArray> FChunk;
    qsizetype FChunkBytes = 0;
    std::deque<std::future<TZNOutputBuffer>> FInFlight;
    // Written buffers, kept for the next chunks: fresh memory for every chunk
    // would cost a page fault per page.
    std::vector<TZNOutputBuffer> FSpare;
    qint64 FCount = 0;
    QByteArray FUnfinished;
    std::function<void()> FOnRecordsMayBeLost;
    std::function<bool(const QByteArray &)> FOnRecord;
};
