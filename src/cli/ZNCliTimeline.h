#pragma once

#include "ZNLineParser.h"
#include "ZNRecordFormatter.h"
#include "ZNTimeline.h"

#include <cstdio>

// A diagnostic record's moment (see TZNTimeline::Moment), nothing when its
// date or time cannot be read; AException tells whether it has one.
std::optional<qint64> ZNRecordMoment(const TZNLineParser &AParser, const QByteArray &ALine, bool *AException = nullptr);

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
