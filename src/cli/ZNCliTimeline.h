#pragma once

#include "ZNLineParser.h"
#include "ZNRecordFormatter.h"
#include "ZNTimeline.h"

#include <cstdio>

// The `timeline` command: a diagnostic log's records counted per bucket of
// time, printed in time order.
class TZNCliTimeline
{
public:
    // The width of the window's strip: the default bucket fits it.
    static constexpr int DefaultWidth = 1000;

    // ABucket: one of TZNTimeline's buckets; 0 chooses the one that fits
    // DefaultWidth.
    explicit TZNCliTimeline(qint64 ABucket);

    void Add(const QByteArray &ALine);
    // One line per bucket with records, then the unreadable records' count
    // when there are any.
    void Print(std::FILE *AOut, TZNRecordFormatter::TFormat AFormat) const;

private:
    TZNLineParser FParser;
    TZNTimeline FTimeline;
};
