/*
 * Counts a diagnostic log's records per time bucket and prints the counts as TSV or JSON lines.
 */
#include "ZNCliTimeline.h"

TZNCliTimeline::TZNCliTimeline(qint64 ABucket)
    : FTimeline(ABucket > 0 ? TZNTimeline::WithBucket(ABucket) : TZNTimeline(DefaultWidth))
{
}

void TZNCliTimeline::Add(const QByteArray &ALine)
{
    QByteArrayView exception;
    // A record whose time can be read is counted in its bucket, and also as an exception when the
    // exception field is non-empty; any other record adds to the unreadable count.
    if (const std::optional<qint64> moment = TZNTimeline::MomentOfLine(FParser, ALine, &exception))
        FTimeline.Add(*moment, !exception.isEmpty());
    else
        FTimeline.AddUnreadable();
}

void TZNCliTimeline::Print(std::FILE *AOut, TZNRecordFormatter::TFormat AFormat) const
{
    const bool tsv = AFormat == TZNRecordFormatter::TFormat::Tsv;
    if (tsv)
        std::fputs("start\trecords\texceptions\n", AOut);
    for (const auto &[start, counts] : FTimeline.Counts()) {
        const QByteArray moment = TZNTimeline::IsoText(start).toLatin1();
        if (tsv)
            std::fprintf(AOut, "%s\t%lld\t%lld\n", moment.constData(), static_cast<long long>(counts.Records),
                         static_cast<long long>(counts.Exceptions));
        else
            std::fprintf(AOut, "{\"start\":\"%s\",\"records\":%lld,\"exceptions\":%lld}\n", moment.constData(),
                         static_cast<long long>(counts.Records), static_cast<long long>(counts.Exceptions));
    }
    // The unreadable line only appears when there were such records, so a log with none prints
    // buckets alone; in TSV its last column is empty.
    if (FTimeline.Unreadable() == 0)
        return;
    if (tsv)
        std::fprintf(AOut, "unreadable\t%lld\t\n", static_cast<long long>(FTimeline.Unreadable()));
    else
        std::fprintf(AOut, "{\"unreadable\":%lld}\n", static_cast<long long>(FTimeline.Unreadable()));
}
