#pragma once

#include "ZNLineParser.h"

#include <QByteArrayView>
#include <QHash>
#include <QString>

#include <map>
#include <optional>
#include <vector>

// The log's records counted per span of time (a bucket), for a strip over
// the whole log and for the command-line tool. Moments are the log's own
// local times as written, in milliseconds from the start of the Julian day
// count: no time zone is applied. Records may come in any order (a log
// written by several processes is not ordered by time). The counts cost
// memory per bucket, not per record: when the buckets of a span outgrow the
// width asked for, they are merged into the next wider bucket, which starts
// on a multiple of the narrower ones.
class TZNTimeline
{
public:
    static constexpr qint64 Second = 1000;
    static constexpr qint64 Minute = 60 * Second;
    static constexpr qint64 Hour = 60 * Minute;
    static constexpr qint64 Day = 24 * Hour;
    // Each a whole multiple of the one before it.
    static constexpr qint64 Buckets[] = {Second, 10 * Second, Minute, 10 * Minute, Hour, Day, 10 * Day, 100 * Day, 1000 * Day};

    // Exception classes counted per bucket, the most frequent kept: a log
    // whose records each have a class of their own costs no more.
    static constexpr int ClassesPerBucket = 8;
    // Class names known; further ones are counted as exceptions only.
    static constexpr int ClassNames = 4096;

    struct TCounts
    {
        qint64 Records = 0;
        // Records whose "Исключение" field is not empty.
        qint64 Exceptions = 0;
        // Of those, by class (an index into ClassName): at most
        // ClassesPerBucket, the most frequent as far as so few tell (a class
        // that takes a place counts at least as the one it replaced).
        std::vector<std::pair<quint32, qint64>> Classes;
    };

    // AWidth: at most this many buckets between the first and the last moment.
    explicit TZNTimeline(int AWidth = 1000);
    // A fixed bucket (one of Buckets) that never grows.
    static TZNTimeline WithBucket(qint64 ABucket);

    // The narrowest bucket by which a span of ASpan milliseconds takes at
    // most AWidth buckets.
    static qint64 BucketFor(qint64 ASpan, int AWidth);
    // The moment of a record's date (dd.MM.yyyy) and time (HH:mm:ss with an
    // optional fraction); nothing when either cannot be read.
    static std::optional<qint64> Moment(QByteArrayView ADate, QByteArrayView ATime);
    // A diagnostic record's moment, by its date and time columns; nothing
    // when either cannot be read. AClass gets its "Исключение" field's text.
    static std::optional<qint64> MomentOfLine(const TZNLineParser &AParser, QByteArrayView ALine,
                                              QByteArrayView *AClass = nullptr);
    // "2016-03-05T08:00:00".
    static QString IsoText(qint64 AMoment);
    // "05.03.2016 08:00:00", as the log writes dates.
    static QString RussianText(qint64 AMoment);
    // A moment as a user gives it: ISO 8601 ("2016-03-05T08:00:00", with
    // milliseconds or without the time) or Russian ("05.03.2016 8:00",
    // with seconds and a fraction or without the time). Without the time
    // it is the day's start.
    static std::optional<qint64> MomentOfText(QStringView AText);
    // Parses "1s", "10s", "1m", "10m", "1h", "1d"; 0 for anything else.
    static qint64 BucketByName(QStringView AName);

    void Add(qint64 AMoment, bool AException);
    // A record with its exception class (empty: none).
    void AddRecord(qint64 AMoment, QByteArrayView AClass);
    const QByteArray &ClassName(quint32 AIndex) const { return FClassNames[AIndex]; }
    // A bucket's classes, the most frequent first, at most ACount of them.
    std::vector<std::pair<QByteArray, qint64>> TopClasses(const TCounts &ACounts, int ACount) const;
    // Adds the counts of another timeline, widening to the wider bucket of
    // the two.
    void Merge(const TZNTimeline &AOther);
    // A record whose date or time could not be read: counted apart.
    void AddUnreadable() { ++FUnreadable; }

    qint64 Bucket() const { return FBucket; }
    qint64 Unreadable() const { return FUnreadable; }
    // Buckets with records, by their start.
    const std::map<qint64, TCounts> &Counts() const { return FCounts; }

private:
    void Widen();
    void FitWidth();
    // Adds ACount records of class AClass (an index) to ACounts.
    static void AddClass(TCounts &ACounts, quint32 AClass, qint64 ACount);
    static void AddCounts(TCounts &AInto, const TCounts &AFrom);

    int FWidth;
    bool FFixed = false;
    qint64 FBucket = Second;
    qint64 FUnreadable = 0;
    std::map<qint64, TCounts> FCounts;
    std::vector<QByteArray> FClassNames;
    QHash<QByteArray, quint32> FClassIndex;
};
