#pragma once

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
    // The monitor's batch end marker: the next appended record goes on top.
    virtual void EndOfBatch() = 0;
};
