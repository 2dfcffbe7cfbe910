/*
 * Exercises TZNTimeline, which turns log dates and times, or moments a user types, into
 * millisecond counts and tallies records and exceptions per bucket, the bucket width taken from a
 * fixed table. The data-driven pairs check which bucket a span gets and both ways of reading a
 * moment. The other tests add moments out of order and check that widening the bucket as the span
 * grows, or fixing it by name, leaves counts equal to those counted directly at the final bucket.
 * The last test also merges two timelines and checks the exception classes a bucket keeps.
 */
#include "ZNTimeline.h"

#include <QDateTime>
#include <QTest>

#include <map>
#include <random>

using namespace Qt::StringLiterals;

class TestTimeline : public QObject
{
    Q_OBJECT
private slots:
    void bucketFitsTheSpan_data();
    void bucketFitsTheSpan();
    void momentOfDateAndTime_data();
    void momentOfDateAndTime();
    void momentAsAUserGivesIt_data();
    void momentAsAUserGivesIt();
    void widenedCountsEqualCountsAtTheWiderBucket_data();
    void widenedCountsEqualCountsAtTheWiderBucket();
    void fixedBucketNeverWidens();
    void classesSurviveWideningAndMerging();
};

void TestTimeline::bucketFitsTheSpan_data()
{
    QTest::addColumn<qint64>("span");
    QTest::addColumn<qint64>("bucket");
    // Each row expects the narrowest bucket of the table for which span / bucket + 1 stays within
    // the 1000 asked for: 999 s at 1 s needs 1000 buckets and fits, while 1000 s would need 1001,
    // so 10 s is chosen.
    constexpr qint64 s = TZNTimeline::Second;
    QTest::newRow("one moment") << qint64(0) << s;
    QTest::newRow("999 s: 1000 one-second buckets") << 999 * s << s;
    QTest::newRow("1000 s: one bucket too many") << 1000 * s << 10 * s;
    QTest::newRow("an hour") << 3600 * s << 10 * s;
    // Three hours at 10 s would need 1081 buckets, so a minute (181) is chosen.
    QTest::newRow("three hours") << 3 * 3600 * s << TZNTimeline::Minute;
    QTest::newRow("a day") << TZNTimeline::Day << 10 * TZNTimeline::Minute;
    QTest::newRow("a month") << 30 * TZNTimeline::Day << TZNTimeline::Hour;
    QTest::newRow("two years") << 730 * TZNTimeline::Day << TZNTimeline::Day;
    QTest::newRow("thirty years") << 30 * 365 * TZNTimeline::Day << 100 * TZNTimeline::Day;
    // 5000 years need 1826 buckets even at 1000 days; the widest entry is still returned rather
    // than nothing.
    QTest::newRow("beyond every bucket") << 5000 * 365 * TZNTimeline::Day << 1000 * TZNTimeline::Day;
}

void TestTimeline::bucketFitsTheSpan()
{
    QFETCH(qint64, span);
    QFETCH(qint64, bucket);
    QCOMPARE(TZNTimeline::BucketFor(span, 1000), bucket);
}

void TestTimeline::momentOfDateAndTime_data()
{
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<QByteArray>("time");
    QTest::addColumn<QString>("expected"); // ISO with milliseconds; empty: unreadable
    QTest::newRow("as the log writes them") << "05.03.2016"_ba << "08:00:01.250"_ba << u"2016-03-05T08:00:01.250"_s;
    QTest::newRow("one-digit hour") << "05.03.2016"_ba << "8:00:01"_ba << u"2016-03-05T08:00:01.000"_s;
    QTest::newRow("fraction of one digit") << "05.03.2016"_ba << "23:59:59.5"_ba << u"2016-03-05T23:59:59.500"_s;
    // The fraction is cut, not rounded: .1239 reads as 123 ms.
    QTest::newRow("fraction finer than milliseconds") << "05.03.2016"_ba << "00:00:00.1239"_ba << u"2016-03-05T00:00:00.123"_s;
    QTest::newRow("spaces around") << " 05.03.2016 "_ba << " 08:00:00 "_ba << u"2016-03-05T08:00:00.000"_s;
    QTest::newRow("no such day") << "31.02.2016"_ba << "08:00:00"_ba << QString();
    QTest::newRow("year of two digits") << "05.03.16"_ba << "08:00:00"_ba << QString();
    QTest::newRow("no date") << QByteArray() << "08:00:00"_ba << QString();
    QTest::newRow("no time") << "05.03.2016"_ba << QByteArray() << QString();
    // Hour 24 is refused, not read as the next day's midnight.
    QTest::newRow("hour 24") << "05.03.2016"_ba << "24:00:00"_ba << QString();
    QTest::newRow("no seconds") << "05.03.2016"_ba << "08:00"_ba << QString();
    QTest::newRow("letters in the fraction") << "05.03.2016"_ba << "08:00:00.12a"_ba << QString();
    QTest::newRow("empty fraction") << "05.03.2016"_ba << "08:00:00."_ba << QString();
    // A ten-digit hour is refused although its value, 8, is a valid hour.
    QTest::newRow("a long number") << "05.03.2016"_ba << "0000000008:00:00"_ba << QString();
}

void TestTimeline::momentOfDateAndTime()
{
    QFETCH(QByteArray, date);
    QFETCH(QByteArray, time);
    QFETCH(QString, expected);
    const std::optional<qint64> moment = TZNTimeline::Moment(date, time);
    if (expected.isEmpty()) {
        QVERIFY(!moment);
        return;
    }
    QVERIFY(moment);
    // Against Qt's own reading of the same moment, as UTC (no zone applied).
    const QDateTime reference = QDateTime::fromString(expected, Qt::ISODateWithMs);
    // Dividing by Day gives the Julian day number and the remainder the milliseconds into that
    // day, as QDate and QTime count them.
    const qint64 ofDay = *moment % TZNTimeline::Day;
    QCOMPARE(QDate::fromJulianDay(*moment / TZNTimeline::Day), reference.date());
    QCOMPARE(ofDay, qint64(reference.time().msecsSinceStartOfDay()));
    // IsoText leaves the milliseconds out, so only the first 19 characters, up to the seconds, are
    // compared.
    QCOMPARE(TZNTimeline::IsoText(*moment), expected.left(19));
}

void TestTimeline::momentAsAUserGivesIt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // IsoText; empty: not a moment
    QTest::newRow("ISO") << u"2016-03-05T08:09:10"_s << u"2016-03-05T08:09:10"_s;
    QTest::newRow("ISO with milliseconds") << u"2016-03-05T08:09:10.500"_s << u"2016-03-05T08:09:10"_s;
    // A date alone means midnight; a time without seconds means zero seconds.
    QTest::newRow("ISO date alone") << u"2016-03-05"_s << u"2016-03-05T00:00:00"_s;
    QTest::newRow("Russian") << u"05.03.2016 8:09:10"_s << u"2016-03-05T08:09:10"_s;
    QTest::newRow("Russian without seconds") << u"05.03.2016 08:09"_s << u"2016-03-05T08:09:00"_s;
    QTest::newRow("Russian date alone") << u" 05.03.2016 "_s << u"2016-03-05T00:00:00"_s;
    // A zone or an offset makes the text no moment at all, since the log's times carry neither.
    QTest::newRow("a zone is not the log's time") << u"2016-03-05T08:09:10Z"_s << QString();
    QTest::newRow("an offset neither") << u"2016-03-05T08:09:10+03:00"_s << QString();
    QTest::newRow("no such day") << u"2016-02-30"_s << QString();
    QTest::newRow("words") << u"вчера"_s << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestTimeline::momentAsAUserGivesIt()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<qint64> moment = TZNTimeline::MomentOfText(text);
    // An absent moment is compared as an empty string, matching the rows whose expected text is
    // empty.
    QCOMPARE(moment ? TZNTimeline::IsoText(*moment) : QString(), expected);
}

void TestTimeline::widenedCountsEqualCountsAtTheWiderBucket_data()
{
    QTest::addColumn<qint64>("span");
    QTest::addColumn<int>("width");
    // 50 s in 1 s buckets needs at most 51, within 100, so the bucket stays at a second; two hours
    // from 23:00 cross into the next day.
    QTest::newRow("within a minute: no widening") << 50 * TZNTimeline::Second << 100;
    QTest::newRow("across midnight") << 2 * TZNTimeline::Hour << 100;
    QTest::newRow("over months") << 120 * TZNTimeline::Day << 50;
}

void TestTimeline::widenedCountsEqualCountsAtTheWiderBucket()
{
    // Moments out of order (several processes write one log), some with an
    // exception, some unreadable; the counts must be those of the final
    // bucket counted directly.
    QFETCH(qint64, span);
    QFETCH(int, width);
    const qint64 start = *TZNTimeline::Moment("05.03.2016", "23:00:00");
    std::mt19937_64 random(7);
    TZNTimeline timeline(width);
    std::vector<std::pair<qint64, bool>> added;
    for (int i = 0; i < 5000; ++i) {
        // Steps 0, 97, ..., 4947 are unreadable: 52 of them, the count checked below, and they add
        // no moment.
        if (i % 97 == 0) {
            timeline.AddUnreadable();
            continue;
        }
        // Moments fall anywhere in [start, start + span), in no order.
        const qint64 moment = start + qint64(random() % quint64(span));
        const bool exception = random() % 5 == 0;
        timeline.Add(moment, exception);
        added.emplace_back(moment, exception);
    }
    QCOMPARE(timeline.Unreadable(), qint64(52));
    const qint64 bucket = timeline.Bucket();
    std::map<qint64, std::pair<qint64, qint64>> expected;
    for (const auto &[moment, exception] : added) {
        // A bucket's key is the moment rounded down to a multiple of the bucket, as the keys of
        // Counts are expected to be.
        auto &counts = expected[moment - moment % bucket];
        ++counts.first;
        counts.second += exception ? 1 : 0;
    }
    QCOMPARE(timeline.Counts().size(), expected.size());
    for (const auto &[start, counts] : timeline.Counts()) {
        QVERIFY(expected.count(start));
        QCOMPARE(counts.Records, expected[start].first);
        QCOMPARE(counts.Exceptions, expected[start].second);
    }
    // The buckets fit the width, and a narrower bucket would not have.
    const qint64 first = timeline.Counts().begin()->first;
    const qint64 last = timeline.Counts().rbegin()->first;
    // From the first key to the last inclusive, the buckets must not outnumber the width.
    QVERIFY((last - first) / bucket + 1 <= width);
    if (bucket != TZNTimeline::Second) {
        // Buckets is ascending; lower_bound finds the final bucket in it, and the entry before it
        // is the next narrower one.
        const qint64 narrower = *(std::lower_bound(std::begin(TZNTimeline::Buckets), std::end(TZNTimeline::Buckets), bucket) - 1);
        qint64 lowest = added.front().first, highest = lowest;
        for (const auto &[moment, exception] : added) {
            lowest = qMin(lowest, moment);
            highest = qMax(highest, moment);
        }
        // Rounded down to the narrower bucket, the lowest and highest moments would need more than
        // width buckets, so the timeline widened no further than it had to.
        QVERIFY((highest - highest % narrower - (lowest - lowest % narrower)) / narrower + 1 > width);
    }
}

void TestTimeline::fixedBucketNeverWidens()
{
    // A bucket fixed by name; 3000 moments a minute apart then give one key each.
    TZNTimeline timeline = TZNTimeline::WithBucket(TZNTimeline::BucketByName(u"1m"));
    const qint64 start = *TZNTimeline::Moment("05.03.2016", "08:00:00");
    for (int i = 0; i < 3000; ++i)
        timeline.Add(start + i * TZNTimeline::Minute, false);
    QCOMPARE(timeline.Bucket(), TZNTimeline::Minute);
    // With no width to keep, all 3000 minute buckets stay.
    QCOMPARE(timeline.Counts().size(), size_t(3000));
    // A name not in the table gives 0.
    QCOMPARE(TZNTimeline::BucketByName(u"2h"), qint64(0));
}

void TestTimeline::classesSurviveWideningAndMerging()
{
    const qint64 start = *TZNTimeline::Moment("05.03.2016", "08:00:00");
    // Width 10; nine records at seconds 0 to 8, EAbort at i = 0, 3, 6 and EDatabaseError at the
    // other six.
    TZNTimeline first(10);
    for (int i = 0; i < 9; ++i)
        first.AddRecord(start + i * TZNTimeline::Second, i % 3 == 0 ? "EAbort" : "EDatabaseError");
    // Another timeline meets the classes in another order.
    TZNTimeline second(10);
    second.AddRecord(start + 5 * TZNTimeline::Second, "EConvertError");
    second.AddRecord(start + 6 * TZNTimeline::Second, "EAbort");
    // A record with an empty class counts as a record but not as an exception.
    second.AddRecord(start + 7 * TZNTimeline::Second, "");
    // Merged, the eleven seconds no longer fit ten one-second buckets.
    first.Merge(second);
    first.AddRecord(start + 10 * TZNTimeline::Second, "EAbort");
    // The record at second 10 makes the span need 11 one-second buckets, more than 10, so the
    // bucket widens to 10 s.
    QCOMPARE(first.Bucket(), 10 * TZNTimeline::Second);
    const TZNTimeline::TCounts &counts = first.Counts().at(start);
    // The bucket at start holds seconds 0 to 9: 9 + 3 = 12 records, the one at second 10 going to
    // the next bucket; exceptions are 9 + 2 = 11, the empty class not being one.
    QCOMPARE(counts.Records, qint64(12));
    QCOMPARE(counts.Exceptions, qint64(11));
    using TTop = std::vector<std::pair<QByteArray, qint64>>;
    // EDatabaseError 6, EAbort 3 + 1 = 4 and EConvertError 1; the top two come in falling count.
    QCOMPARE(first.TopClasses(counts, 2), (TTop{{"EDatabaseError", 6}, {"EAbort", 4}}));
    // Asking for five gives only the three classes there are.
    QCOMPARE(first.TopClasses(counts, 5).size(), size_t(3));
    // A bucket keeps the first classes it meets, however many there are.
    TZNTimeline many = TZNTimeline::WithBucket(TZNTimeline::Minute);
    for (int i = 0; i < 100; ++i)
        many.AddRecord(start, QByteArray("E") + QByteArray::number(i));
    // After 100 distinct classes only ClassesPerBucket are listed, while the exception count keeps
    // all 100.
    QCOMPARE(many.Counts().at(start).Classes.size(), size_t(TZNTimeline::ClassesPerBucket));
    QCOMPARE(many.Counts().at(start).Exceptions, qint64(100));
    // A class that keeps coming after the places were taken rises to the top.
    for (int i = 0; i < 50; ++i)
        many.AddRecord(start, "ENullReference");
    // Fifty more of one new class must outrank the kept classes, each of which was seen once.
    QCOMPARE(many.TopClasses(many.Counts().at(start), 1).front().first, QByteArray("ENullReference"));
}

QTEST_GUILESS_MAIN(TestTimeline)
#include "tst_ZNTimeline.moc"
