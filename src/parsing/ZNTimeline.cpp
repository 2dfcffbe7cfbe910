/*
 * Reads log dates and times into millisecond moments and counts records into buckets, kept in a
 * map by each bucket's start. Each Add or AddRecord puts a record in the bucket holding its
 * moment, then FitWidth widens the bucket step by step through Buckets until the first and last
 * buckets lie at most FWidth apart, regrouping the counts under the wider starts. Exception class
 * names are numbered in FClassIndex and FClassNames, up to ClassNames of them, and each bucket
 * keeps at most ClassesPerBucket classes. Merge joins another timeline, renumbering its classes
 * into this one's.
 */
#include "ZNTimeline.h"

#include <QDate>
#include <QTime>

#include <algorithm>

namespace {

// Digits from AFrom up to ATo, at least one; -1 when there are none or
// something else stands there.
int Number(QByteArrayView AText, qsizetype AFrom, qsizetype ATo)
{
    // Longer numbers are no part of a date or a time.
    if (AFrom >= ATo || ATo > AText.size() || ATo - AFrom > 4)
        return -1;
    // At most four digits, so the value stays within 9999.
    int value = 0;
    for (qsizetype i = AFrom; i < ATo; ++i) {
        const char c = AText[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

TZNTimeline::TZNTimeline(int AWidth) : FWidth(qMax(1, AWidth)) {}

TZNTimeline TZNTimeline::WithBucket(qint64 ABucket)
{
    TZNTimeline timeline;
    timeline.FBucket = ABucket;
    timeline.FFixed = true;
    return timeline;
}

qint64 TZNTimeline::BucketFor(qint64 ASpan, int AWidth)
{
    for (const qint64 bucket : Buckets) {
        // Buckets from the one holding the first moment to the one holding
        // the last, however the span lies against their starts.
        if (ASpan / bucket + 1 <= AWidth)
            return bucket;
    }
    // No bucket narrow enough: the widest is used.
    return Buckets[std::size(Buckets) - 1];
}

std::optional<qint64> TZNTimeline::Moment(QByteArrayView ADate, QByteArrayView ATime)
{
    ADate = ADate.trimmed();
    ATime = ATime.trimmed();
    if (ADate.size() != 10 || ADate[2] != '.' || ADate[5] != '.')
        return std::nullopt;
    // An unreadable day or month gives -1, which QDate rejects.
    const QDate date(Number(ADate, 6, 10), Number(ADate, 3, 5), Number(ADate, 0, 2));
    if (!date.isValid())
        return std::nullopt;
    const qsizetype firstColon = ATime.indexOf(':');
    const qsizetype secondColon = firstColon < 0 ? -1 : ATime.indexOf(':', firstColon + 1);
    if (secondColon < 0)
        return std::nullopt;
    // The fraction follows a '.' or a ','; "08:00:05,123456" reads as 5 seconds and 123 ms,
    // "08:00:05.5" as 500 ms.
    qsizetype secondsEnd = ATime.indexOf('.', secondColon + 1);
    if (secondsEnd < 0)
        secondsEnd = ATime.indexOf(',', secondColon + 1);
    const qsizetype end = secondsEnd < 0 ? ATime.size() : secondsEnd;
    // An empty or non-digit part gives -1, caught by the range check below.
    const int hours = Number(ATime, 0, firstColon);
    const int minutes = Number(ATime, firstColon + 1, secondColon);
    const int seconds = Number(ATime, secondColon + 1, end);
    int milliseconds = 0;
    if (secondsEnd >= 0) {
        const QByteArrayView fraction = ATime.sliced(secondsEnd + 1);
        if (fraction.isEmpty() || !std::all_of(fraction.begin(), fraction.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        // Its first three digits: finer ones matter to no bucket.
        for (qsizetype i = 0; i < 3; ++i)
            milliseconds = milliseconds * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    }
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59)
        return std::nullopt;
    // For 08:00:05.5 the part after the day is 28,800,000 + 5,000 + 500 = 28,805,500.
    return date.toJulianDay() * Day + hours * Hour + minutes * Minute + seconds * Second + milliseconds;
}

std::optional<qint64> TZNTimeline::MomentOfLine(const TZNLineParser &AParser, QByteArrayView ALine, QByteArrayView *AClass)
{
    const auto text = [&](TLogColumn AColumn) {
        const TZNSpan span = AParser.Column(ALine.data(), ALine.size(), AColumn);
        return span.HasValue() ? ALine.sliced(span.Offset, span.Length) : QByteArrayView();
    };
    if (AClass)
        *AClass = text(ExceptionColumn);
    return Moment(text(DateColumn), text(TimeColumn));
}

QString TZNTimeline::IsoText(qint64 AMoment)
{
    // Floor division, so the time of day stays in 0 .. Day - 1: a moment of -1 gives day -1 and
    // 23:59:59.
    const qint64 day = AMoment >= 0 ? AMoment / Day : (AMoment - Day + 1) / Day;
    const QDate date = QDate::fromJulianDay(day);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(AMoment - day * Day));
    // Milliseconds are left out of the text.
    return date.toString(Qt::ISODate) + u'T' + time.toString(u"HH:mm:ss");
}

std::optional<qint64> TZNTimeline::MomentOfText(QStringView AText)
{
    const QString text = AText.trimmed().toString();
    // A '-' at index 4 marks the ISO form; anything else is read as the Russian one.
    if (text.size() >= 10 && text[4] == u'-') {
        // Date and time read apart: the log's times are in no zone, so none
        // of the machine's (its summer time) may move them, and none given.
        const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
        QTime time(0, 0);
        if (text.size() > 10) {
            if (text[10] != u'T')
                return std::nullopt;
            time = QTime::fromString(text.mid(11), Qt::ISODateWithMs);
        }
        if (!date.isValid() || !time.isValid())
            return std::nullopt;
        return date.toJulianDay() * Day + time.msecsSinceStartOfDay();
    }
    const qsizetype space = text.indexOf(u' ');
    const QByteArray date = text.left(space < 0 ? text.size() : space).toLatin1();
    // A date alone is taken at midnight; "8:00" gains ":00" below, as Moment needs two colons.
    QByteArray time = space < 0 ? QByteArray("0:00:00") : text.mid(space + 1).trimmed().toLatin1();
    if (time.count(':') == 1)
        time += ":00";
    return Moment(date, time);
}

QString TZNTimeline::RussianText(qint64 AMoment)
{
    const QString iso = IsoText(AMoment);
    // The ISO text rearranged as day, month, year, then the time from index 11.
    return iso.mid(8, 2) + u'.' + iso.mid(5, 2) + u'.' + iso.left(4) + u' ' + iso.mid(11);
}

qint64 TZNTimeline::BucketByName(QStringView AName)
{
    static const std::pair<const char16_t *, qint64> Names[] = {
        {u"1s", Second}, {u"10s", 10 * Second}, {u"1m", Minute}, {u"10m", 10 * Minute}, {u"1h", Hour}, {u"1d", Day},
    };
    for (const auto &[name, bucket] : Names) {
        if (AName == QStringView(name))
            return bucket;
    }
    return 0;
}

void TZNTimeline::Add(qint64 AMoment, bool AException)
{
    // The bucket start is the moment less its remainder: with 10 s buckets, 1,234,567 goes to
    // 1,230,000.
    TCounts &counts = FCounts[AMoment - AMoment % FBucket];
    ++counts.Records;
    if (AException)
        ++counts.Exceptions;
    FitWidth();
}

void TZNTimeline::AddRecord(qint64 AMoment, QByteArrayView AClass)
{
    if (AClass.isEmpty()) {
        Add(AMoment, false);
        return;
    }
    // Add is not called here: its FitWidth may replace FCounts, leaving this reference dangling
    // before the class is counted.
    TCounts &counts = FCounts[AMoment - AMoment % FBucket];
    ++counts.Records;
    ++counts.Exceptions;
    auto known = FClassIndex.constFind(AClass.toByteArray());
    // Past ClassNames names, a new class still counts as an exception but not by class.
    if (known == FClassIndex.cend() && FClassNames.size() < size_t(ClassNames)) {
        known = FClassIndex.insert(AClass.toByteArray(), quint32(FClassNames.size()));
        FClassNames.push_back(AClass.toByteArray());
    }
    if (known != FClassIndex.cend())
        AddClass(counts, known.value(), 1);
    FitWidth();
}

void TZNTimeline::AddClass(TCounts &ACounts, quint32 AClass, qint64 ACount)
{
    for (auto &[index, count] : ACounts.Classes) {
        if (index == AClass) {
            count += ACount;
            return;
        }
    }
    // Full with a least count of 1: a newcomer of 1 takes that place with 2.
    if (ACounts.Classes.size() < size_t(ClassesPerBucket)) {
        ACounts.Classes.emplace_back(AClass, ACount);
        return;
    }
    // Full: the least frequent gives its place, its count kept as the
    // newcomer's least possible share, so a class that keeps coming rises
    // to the top however late it begins.
    auto least = std::min_element(ACounts.Classes.begin(), ACounts.Classes.end(),
                                  [](const auto &A, const auto &B) { return A.second < B.second; });
    *least = {AClass, least->second + ACount};
}

void TZNTimeline::AddCounts(TCounts &AInto, const TCounts &AFrom)
{
    AInto.Records += AFrom.Records;
    AInto.Exceptions += AFrom.Exceptions;
    for (const auto &[index, count] : AFrom.Classes)
        AddClass(AInto, index, count);
}

std::vector<std::pair<QByteArray, qint64>> TZNTimeline::TopClasses(const TCounts &ACounts, int ACount) const
{
    // Sorted as a copy, so the bucket's own order stays as it is; ties keep their stored order.
    std::vector<std::pair<quint32, qint64>> classes = ACounts.Classes;
    std::stable_sort(classes.begin(), classes.end(), [](const auto &A, const auto &B) { return A.second > B.second; });
    std::vector<std::pair<QByteArray, qint64>> top;
    for (size_t i = 0; i < classes.size() && int(i) < ACount; ++i)
        top.emplace_back(FClassNames[classes[i].first], classes[i].second);
    return top;
}

void TZNTimeline::Merge(const TZNTimeline &AOther)
{
    // Widening until at least as wide as the other lets each of its starts fold into one of ours
    // below.
    while (FBucket < AOther.FBucket)
        Widen();
    for (const auto &[start, counts] : AOther.FCounts) {
        TCounts &into = FCounts[start - start % FBucket];
        into.Records += counts.Records;
        into.Exceptions += counts.Exceptions;
        // The other timeline numbers its classes its own way.
        for (const auto &[index, count] : counts.Classes) {
            const QByteArray &name = AOther.FClassNames[index];
            auto known = FClassIndex.constFind(name);
            if (known == FClassIndex.cend() && FClassNames.size() < size_t(ClassNames)) {
                known = FClassIndex.insert(name, quint32(FClassNames.size()));
                FClassNames.push_back(name);
            }
            if (known != FClassIndex.cend())
                AddClass(into, known.value(), count);
        }
    }
    FUnreadable += AOther.FUnreadable;
    FitWidth();
}

void TZNTimeline::FitWidth()
{
    if (FFixed)
        return;
    // Stops at the widest bucket even when the span still exceeds FWidth. Width 1000 with records
    // from 0 to 1,000,000 ms: 1000 + 1 = 1001 buckets, so it widens to 10 s, where 101 fit.
    while (!FCounts.empty() && FBucket != Buckets[std::size(Buckets) - 1]
           && (FCounts.rbegin()->first - FCounts.begin()->first) / FBucket + 1 > FWidth)
        Widen();
}

void TZNTimeline::Widen()
{
    // The next strictly wider bucket; FitWidth calls this only below the widest.
    const qint64 *next = std::upper_bound(std::begin(Buckets), std::end(Buckets), FBucket);
    FBucket = *next;
    std::map<qint64, TCounts> wider;
    for (const auto &[start, counts] : FCounts)
        AddCounts(wider[start - start % FBucket], counts);
    FCounts = std::move(wider);
}
