#include "ZNLogDrain.h"

#include "ZNReadStringsFromEndThread.h"

void TZNLogDrain::Take(TZNReadStringsFromEndThread &AReader, bool ANewRecords)
{
    std::deque<QByteArray> lines;
    AReader.TakeAll(lines);
    Add(std::move(lines), ANewRecords);
}

void TZNLogDrain::Add(std::deque<QByteArray> ALines, bool ANewRecords)
{
    if (ALines.empty())
        return;
    if (!FPending.empty() && FPending.back().NewRecords == ANewRecords) {
        TBatch &last = FPending.back();
        std::move(ALines.begin(), ALines.end(), std::back_inserter(last.Lines));
        return;
    }
    FPending.push_back({std::move(ALines), ANewRecords});
}

qsizetype TZNLogDrain::InsertInto(TZNRecordSink &ASink, QDeadlineTimer ADeadline, qsizetype ARunLength)
{
    qsizetype inserted = 0;
    while (!FPending.empty()) {
        TBatch &batch = FPending.front();
        bool endOfBatch = false;
        FRun.clear();
        while (!batch.Lines.empty() && qsizetype(FRun.size()) < ARunLength) {
            QByteArray line = std::move(batch.Lines.front());
            batch.Lines.pop_front();
            if (batch.NewRecords && line == ZN_BATCH_END_MARKER) {
                endOfBatch = true;
                break;
            }
            if (!line.isEmpty())
                FRun.push_back(std::move(line));
        }
        const bool newRecords = batch.NewRecords;
        if (batch.Lines.empty())
            FPending.pop_front();
        if (!FRun.empty()) {
            inserted += qsizetype(FRun.size());
            ASink.InsertNewRecords(FRun, newRecords);
        }
        if (endOfBatch)
            ASink.EndOfBatch();
        if (ADeadline.hasExpired())
            break;
    }
    return inserted;
}
