#include "plain/ZNLogTableModel.h"
#include "timeline/ZNTimelineCounter.h"
#include "timeline/ZNTimelineStrip.h"

#include <QImage>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray Line(const char *ATime, const char *AException = "")
{
    return "05.03.2016\t"_ba + ATime + "\t1\tDC7\tuser\tinfo\t" + AException + "\tmessage";
}

// The counts of a timeline, summed over its buckets.
std::pair<qint64, qint64> Totals(const TZNTimeline &ATimeline)
{
    qint64 records = 0, exceptions = 0;
    for (const auto &[start, counts] : ATimeline.Counts()) {
        records += counts.Records;
        exceptions += counts.Exceptions;
    }
    return {records, exceptions};
}

} // namespace

class TestTimelineStrip : public QObject
{
    Q_OBJECT
private slots:
    void columnsAreStackedByException_data();
    void columnsAreStackedByException();
    void tooltipNamesTheBucket();
    void counterFollowsTheTable();
};

void TestTimelineStrip::columnsAreStackedByException_data()
{
    // Three buckets of 10 s on a strip 30 pixels wide: 10 pixels each. The
    // first holds 4 records, 2 with an exception; the second none; the third
    // 2 without.
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("colour"); // warm, neutral or empty
    QTest::newRow("exceptions at the bottom of the first") << QPoint(4, 55) << u"warm"_s;
    QTest::newRow("the others above them") << QPoint(4, 20) << u"neutral"_s;
    QTest::newRow("the empty bucket") << QPoint(14, 55) << u"empty"_s;
    QTest::newRow("the third, half as high") << QPoint(24, 55) << u"neutral"_s;
    QTest::newRow("above the third") << QPoint(24, 20) << u"empty"_s;
}

void TestTimelineStrip::columnsAreStackedByException()
{
    QFETCH(QPoint, point);
    QFETCH(QString, colour);
    TZNTimeline timeline = TZNTimeline::WithBucket(10 * TZNTimeline::Second);
    const qint64 start = *TZNTimeline::Moment("05.03.2016", "08:00:00");
    for (int i = 0; i < 4; ++i)
        timeline.Add(start + i * TZNTimeline::Second, i < 2);
    timeline.Add(start + 25 * TZNTimeline::Second, false);
    timeline.Add(start + 29 * TZNTimeline::Second, false);
    TZNTimelineStrip strip;
    strip.resize(30, 60);
    strip.SetTimeline(timeline);
    const QImage image = strip.grab().toImage();
    const QColor pixel = image.pixelColor(point);
    if (colour == u"warm")
        QVERIFY2(pixel.red() > pixel.blue() + 60, qPrintable(pixel.name()));
    else if (colour == u"neutral")
        QVERIFY2(pixel.blue() > pixel.red() && pixel.blue() - pixel.red() < 60, qPrintable(pixel.name()));
    else
        QCOMPARE(pixel, strip.palette().base().color());
}

void TestTimelineStrip::tooltipNamesTheBucket()
{
    TZNTimeline timeline = TZNTimeline::WithBucket(TZNTimeline::Minute);
    timeline.Add(*TZNTimeline::Moment("05.03.2016", "08:00:30"), true);
    timeline.Add(*TZNTimeline::Moment("05.03.2016", "08:01:30"), false);
    timeline.AddUnreadable();
    TZNTimelineStrip strip;
    strip.resize(100, 60);
    strip.SetTimeline(timeline);
    const std::optional<qint64> first = strip.BucketAt(10);
    QVERIFY(first);
    QCOMPARE(strip.Describe(*first), u"05.03.2016 08:00:00 – 05.03.2016 08:01:00\nЗаписей: 1\nС исключением: 1\n"
                                     u"Без читаемых даты и времени (в шкале нет): 1"_s);
    QCOMPARE(strip.BucketAt(90), *first + TZNTimeline::Minute);
    QVERIFY(!strip.BucketAt(100));
}

void TestTimelineStrip::counterFollowsTheTable()
{
    // The log read in newest first, then records appended on top: the strip
    // counts them all, each once.
    TZNLogTableModel model;
    TZNTimelineStrip strip;
    strip.resize(400, 60);
    TZNTimelineCounter counter(model, strip);
    std::vector<QByteArray> older{Line("08:00:09", "EAbort"), Line("08:00:05"), Line("bad time")};
    model.InsertNewRecords(older, false);
    QTRY_VERIFY(counter.IsCurrent());
    QCOMPARE(Totals(strip.Timeline()), std::make_pair(qint64(2), qint64(1)));
    QCOMPARE(strip.Timeline().Unreadable(), qint64(1));

    std::vector<QByteArray> appended{Line("08:00:20", "EAbort"), Line("08:00:19")};
    model.InsertNewRecords(appended, true);
    QVERIFY(counter.IsCurrent());
    QCOMPARE(Totals(strip.Timeline()), std::make_pair(qint64(4), qint64(2)));

    // More of the older part read in: counted again as a whole, not twice.
    std::vector<QByteArray> oldest{Line("07:59:00")};
    model.InsertNewRecords(oldest, false);
    QTRY_VERIFY(counter.IsCurrent());
    QCOMPARE(Totals(strip.Timeline()), std::make_pair(qint64(5), qint64(2)));

    model.Clear();
    QCOMPARE(Totals(strip.Timeline()), std::make_pair(qint64(0), qint64(0)));
    QCOMPARE(strip.Timeline().Unreadable(), qint64(0));
}

QTEST_MAIN(TestTimelineStrip)
#include "tst_ZNTimelineStrip.moc"
