#pragma once

#include "ZNLineSource.h"

#include <QByteArray>

#include <span>

// Receives records the way the plain table does. ALines holds neither empty
// lines nor the batch end marker; the lines go where InsertNewRecord would
// put them one by one: appended at the end for the backward reader, at the
// position after the last record of the current batch for the monitor.
class TZNRecordSink
{
public:
    virtual ~TZNRecordSink() = default;
    virtual void InsertNewRecords(std::span<QByteArray> ALines, bool ANewRecords) = 0;
    // The same with where each line lies in its file (entry for entry), for a
    // sink that keeps places instead of bytes.
    virtual void InsertNewRecordsAt(std::span<QByteArray> ALines, std::span<TZNLinePlace> APlaces, bool ANewRecords)
    {
        Q_UNUSED(APlaces);
        InsertNewRecords(ALines, ANewRecords);
    }
    // The monitor's batch end marker: the next appended record goes on top.
    virtual void EndOfBatch() = 0;

    // The log's unfinished last line, placed as a new record of the batch;
    // it stays provisional until replaced as final or finished.
    virtual void InsertProvisionalRecord(QByteArray ALine) = 0;
    // The provisional record's line grown (AFinal: now ended by its CR LF).
    virtual void ReplaceProvisionalRecord(QByteArray ALine, bool AFinal) = 0;
    // The provisional record is final as it stands: its file was let go.
    virtual void FinishProvisionalRecord() = 0;
    // The provisional record's line was cut away from its log: the record goes.
    virtual void DropProvisionalRecord() = 0;

    // The log was truncated, and no copy beside it held what had not been
    // read of it: records written last before that may be lost. For the
    // user's eyes only.
    virtual void RecordsMayBeLost() {}
};
