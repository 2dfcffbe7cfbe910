#include "ZNLogDrain.h"

#include "ZNReadStringsFromEndThread.h"

#include <utility>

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
    auto flushRun = [&](bool ANewRecords) {
        if (FRun.empty())
            return;
        inserted += qsizetype(FRun.size());
        ASink.InsertNewRecords(FRun, ANewRecords);
        FRun.clear();
    };
    while (!FPending.empty()) {
        TBatch &batch = FPending.front();
        const bool newRecords = batch.NewRecords;
        bool endOfBatch = false;
        FRun.clear();
        while (!batch.Lines.empty() && qsizetype(FRun.size()) < ARunLength) {
            QByteArray line = std::move(batch.Lines.front());
            batch.Lines.pop_front();
            if (!newRecords) {
                if (!line.isEmpty())
                    FRun.push_back(std::move(line));
                continue;
            }
            if (FProvisional != TProvisional::None) {
                flushRun(true);
                const TProvisional what = std::exchange(FProvisional, TProvisional::None);
                if (what == TProvisional::Insert) {
                    ++inserted;
                    ASink.InsertProvisionalRecord(std::move(line));
                } else {
                    ASink.ReplaceProvisionalRecord(std::move(line), what == TProvisional::Final);
                }
                continue;
            }
            // Markers are told apart from lines by their length first: cheap.
            if (line.size() == ZN_BATCH_END_MARKER.size()) {
                if (line == ZN_BATCH_END_MARKER) {
                    endOfBatch = true;
                    break;
                }
                if (line == ZN_PROVISIONAL_MARKER) {
                    FProvisional = TProvisional::Insert;
                    continue;
                }
                if (line == ZN_PROVISIONAL_UPDATE_MARKER) {
                    FProvisional = TProvisional::Update;
                    continue;
                }
                if (line == ZN_PROVISIONAL_FINAL_MARKER) {
                    FProvisional = TProvisional::Final;
                    continue;
                }
                if (line == ZN_PROVISIONAL_FINISH_MARKER) {
                    flushRun(true);
                    ASink.FinishProvisionalRecord();
                    continue;
                }
            }
            if (!line.isEmpty())
                FRun.push_back(std::move(line));
        }
        if (batch.Lines.empty())
            FPending.pop_front();
        flushRun(newRecords);
        if (endOfBatch)
            ASink.EndOfBatch();
        if (ADeadline.hasExpired())
            break;
    }
    return inserted;
}
