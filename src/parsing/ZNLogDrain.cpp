/*
 * Collects lines from readers into batches and later feeds them to a record sink. Add merges
 * consecutive hand-overs with the same NewRecords flag into one batch, keeping Places aligned with
 * Lines. InsertInto drains the batches front to back in runs of at most ARunLength lines, acting
 * on marker lines in monitor batches. The pending provisional marker lives across calls and
 * batches, so a marker at the end of one batch applies to the first line of the next.
 */
#include "ZNLogDrain.h"

#include "ZNReadStringsFromEndThread.h"

#include <utility>

void TZNLogDrain::Take(TZNReadStringsFromEndThread &AReader, bool ANewRecords)
{
    std::deque<QByteArray> lines;
    std::deque<TZNLinePlace> places;
    AReader.TakeAll(lines, places);
    Add(std::move(lines), ANewRecords, std::move(places));
}

void TZNLogDrain::Add(std::deque<QByteArray> ALines, bool ANewRecords, std::deque<TZNLinePlace> APlaces)
{
    if (ALines.empty())
        return;
    // Places given for only some lines are padded with default places, so each line has exactly
    // one.
    if (!APlaces.empty())
        APlaces.resize(ALines.size());
    if (!FPending.empty() && FPending.back().NewRecords == ANewRecords) {
        TBatch &last = FPending.back();
        // Once either side has places, both are padded: 3 unplaced lines followed by 2 placed ones
        // give 5 places, the first 3 of them default.
        if (!APlaces.empty() || !last.Places.empty()) {
            last.Places.resize(last.Lines.size());
            if (APlaces.empty())
                APlaces.resize(ALines.size());
            std::move(APlaces.begin(), APlaces.end(), std::back_inserter(last.Places));
        }
        std::move(ALines.begin(), ALines.end(), std::back_inserter(last.Lines));
        return;
    }
    // A change of NewRecords starts a new batch, so the two kinds are never mixed in one run.
    FPending.push_back({std::move(ALines), std::move(APlaces), ANewRecords});
}

qsizetype TZNLogDrain::InsertInto(TZNRecordSink &ASink, QDeadlineTimer ADeadline, qsizetype ARunLength)
{
    qsizetype inserted = 0;
    auto flushRun = [&](bool ANewRecords) {
        if (FRun.empty())
            return;
        // The count covers only run lines and provisional inserts; replacements, markers and
        // skipped empty lines add nothing.
        inserted += qsizetype(FRun.size());
        if (FRunPlaces.empty())
            ASink.InsertNewRecords(FRun, ANewRecords);
        else
            ASink.InsertNewRecordsAt(FRun, FRunPlaces, ANewRecords);
        FRun.clear();
        FRunPlaces.clear();
    };
    while (!FPending.empty()) {
        TBatch &batch = FPending.front();
        const bool newRecords = batch.NewRecords;
        bool endOfBatch = false;
        FRun.clear();
        FRunPlaces.clear();
        const bool placed = !batch.Places.empty();
        auto addToRun = [&](QByteArray &&ALine, TZNLinePlace &&APlace) {
            if (ALine.isEmpty())
                return;
            FRun.push_back(std::move(ALine));
            if (placed)
                FRunPlaces.push_back(std::move(APlace));
        };
        // A batch can be taken apart across calls: a run stops at ARunLength lines, and the rest
        // of the batch stays at the front of FPending.
        while (!batch.Lines.empty() && qsizetype(FRun.size()) < ARunLength) {
            QByteArray line = std::move(batch.Lines.front());
            batch.Lines.pop_front();
            TZNLinePlace place;
            if (placed) {
                place = std::move(batch.Places.front());
                batch.Places.pop_front();
            }
            // Only monitor batches carry markers; the lines of other batches go straight into the
            // run.
            if (!newRecords) {
                addToRun(std::move(line), std::move(place));
                continue;
            }
            // The line after a provisional marker is the provisional record itself. The run so far
            // is flushed first so that records keep their order, and this line is never tested for
            // being empty or a marker.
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
                // Lines after the end marker stay in the batch and are read on the next pass.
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
                if (line == ZN_PROVISIONAL_DROP_MARKER) {
                    flushRun(true);
                    ASink.DropProvisionalRecord();
                    continue;
                }
                if (line == ZN_RECORDS_MAY_BE_LOST_MARKER) {
                    flushRun(true);
                    ASink.RecordsMayBeLost();
                    continue;
                }
            }
            addToRun(std::move(line), std::move(place));
        }
        if (batch.Lines.empty())
            FPending.pop_front();
        flushRun(newRecords);
        if (endOfBatch)
            ASink.EndOfBatch();
        // The deadline is checked only after a run, so each call inserts at least one run even
        // when the deadline has already expired.
        if (ADeadline.hasExpired())
            break;
    }
    return inserted;
}
