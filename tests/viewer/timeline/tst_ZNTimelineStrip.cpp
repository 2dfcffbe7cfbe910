/*
 * Exercises the timeline strip and its helpers with made-up log lines. The strip draws a column
 * per bucket, describes a bucket in its tooltip, and turns clicks, drags and Esc into signals. The
 * counter keeps the strip's timeline in step with a TZNLogTableModel as rows are inserted,
 * finished or cleared. The go-to object picks a row for a time or a span. Rows inserted as older
 * are counted in steps, so those tests wait with QTRY_ macros until IsCurrent holds; appended,
 * finished and cleared rows are checked at once.
 */
#include "plain/ZNLogTableModel.h"
#include "timeline/ZNTimelineCounter.h"
#include "timeline/ZNTimelineGoTo.h"
#include "timeline/ZNTimelineStrip.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Builds one tab-separated log line dated 05.03.2016; an empty exception field gives a record
// without an exception, and a time that does not parse, such as "bad time", leaves the record
// without a readable time.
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

// Each case that has a _data slot runs once per row added there and reads that row's columns with
// QFETCH.
class TestTimelineStrip : public QObject
{
    Q_OBJECT
private slots:
    void columnsAreStackedByException_data();
    void columnsAreStackedByException();
    void tooltipNamesTheBucket();
    void clickDragAndEscape();
    void counterFollowsTheTable();
    void counterCountsInShares_data();
    void counterCountsInShares();
    void goesToTheRecordOfATime_data();
    void goesToTheRecordOfATime();
    void userTimes_data();
    void userTimes();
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
    // The records at 0 to 3 s fill the first bucket, with i < 2 marking the first two as
    // exceptions; those at 25 and 29 s fill the third, so the bucket from 10 s stays empty.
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
    // Warm means red exceeds blue by more than 60, neutral means blue leads red by less than 60,
    // and empty must equal the palette's base colour exactly.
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
    // The three records at 08:00:30 to 08:00:50 share the first minute; two of them carry the same
    // class, so that class is listed before EAbort with a count of 2.
    timeline.AddRecord(*TZNTimeline::Moment("05.03.2016", "08:00:30"), "EAbort");
    timeline.AddRecord(*TZNTimeline::Moment("05.03.2016", "08:00:40"), "\xce\xf8\xe8\xe1\xea\xe0");
    timeline.AddRecord(*TZNTimeline::Moment("05.03.2016", "08:00:50"), "\xce\xf8\xe8\xe1\xea\xe0");
    // This record falls into the next minute, the second bucket; the unreadable record belongs to
    // no bucket but is still reported in the first bucket's text.
    timeline.Add(*TZNTimeline::Moment("05.03.2016", "08:01:30"), false);
    timeline.AddUnreadable();
    TZNTimelineStrip strip;
    strip.resize(100, 60);
    strip.SetTimeline(timeline);
    // Two buckets on 100 pixels are 50 pixels each, so x 10 lies in the first, x 90 in the second,
    // and x 100 is past the right edge, where there is no bucket.
    const std::optional<qint64> first = strip.BucketAt(10);
    QVERIFY(first);
    // The classes in the log's code page, the most frequent first.
    QCOMPARE(strip.Describe(*first), u"05.03.2016 08:00:00 – 05.03.2016 08:01:00\nЗаписей: 3\nС исключением: 3\n"
                                     u"  Ошибка: 2\n  EAbort: 1\nБез читаемых даты и времени (в шкале нет): 1"_s);
    QCOMPARE(strip.BucketAt(90), *first + TZNTimeline::Minute);
    QVERIFY(!strip.BucketAt(100));
}

void TestTimelineStrip::clickDragAndEscape()
{
    // Ten buckets of a minute on 100 pixels: 10 pixels each.
    TZNTimeline timeline = TZNTimeline::WithBucket(TZNTimeline::Minute);
    const qint64 start = *TZNTimeline::Moment("05.03.2016", "08:00:00");
    timeline.Add(start, false);
    timeline.Add(start + 9 * TZNTimeline::Minute, false);
    TZNTimelineStrip strip;
    strip.resize(100, 60);
    strip.SetTimeline(timeline);
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    QSignalSpy clicked(&strip, &TZNTimelineStrip::BucketClicked);
    QSignalSpy selected(&strip, &TZNTimelineStrip::RangeSelected);
    QSignalSpy cleared(&strip, &TZNTimelineStrip::RangeCleared);

    // x 25 lies in the third bucket, so the click reports that bucket's bounds, start + 2 min to
    // start + 3 min.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(25, 30));
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.at(0).at(0).toLongLong(), start + 2 * TZNTimeline::Minute);
    QCOMPARE(clicked.at(0).at(1).toLongLong(), start + 3 * TZNTimeline::Minute);

    // Dragged right to left, from the 7th bucket into the 3rd: both whole.
    QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(65, 30));
    // Sent by hand so that the move carries the held left button, which turns the press and
    // release into a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 30), strip.mapToGlobal(QPointF(40, 30)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&strip, &move);
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(22, 30));
    // A drag emits a range and no click: the press at x 65 is in bucket 6 and the release at x 22
    // in bucket 2, giving start + 2 min to the far edge of bucket 6, start + 7 min.
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.at(0).at(0).toLongLong(), start + 2 * TZNTimeline::Minute);
    QCOMPARE(selected.at(0).at(1).toLongLong(), start + 7 * TZNTimeline::Minute);

    // Esc clears a range the table is narrowed to, and only then.
    strip.setFocus();
    QTest::keyClick(&strip, Qt::Key_Escape);
    QCOMPARE(cleared.size(), 0);
    strip.SetRange(std::pair(start, start + TZNTimeline::Minute));
    QTest::keyClick(&strip, Qt::Key_Escape);
    QCOMPARE(cleared.size(), 1);
}

void TestTimelineStrip::counterFollowsTheTable()
{
    // The log read in newest first, then records appended on top: the strip
    // counts them all, each once.
    TZNLogTableModel model;
    TZNTimelineStrip strip;
    strip.resize(400, 60);
    // The counter watches the model and writes its counts into the strip's timeline.
    TZNTimelineCounter counter(model, strip);
    std::vector<QByteArray> older{Line("08:00:09", "EAbort"), Line("08:00:05"), Line("bad time")};
    // false inserts these lines as the older part, which is counted in the background: two
    // readable records, one with EAbort, and "bad time" counted as unreadable.
    model.InsertNewRecords(older, false);
    QTRY_VERIFY(counter.IsCurrent());
    QCOMPARE(Totals(strip.Timeline()), std::make_pair(qint64(2), qint64(1)));
    QCOMPARE(strip.Timeline().Unreadable(), qint64(1));

    std::vector<QByteArray> appended{Line("08:00:20", "EAbort"), Line("08:00:19")};
    // true appends the lines on top, and they are counted at once, so a plain QVERIFY holds: 4
    // records, 2 exceptions.
    model.InsertNewRecords(appended, true);
    QVERIFY(counter.IsCurrent());
    QCOMPARE(Totals(strip.Timeline()), std::make_pair(qint64(4), qint64(2)));

    // More of the older part read in: counted again as a whole, not twice.
    std::vector<QByteArray> oldest{Line("07:59:00")};
    model.InsertNewRecords(oldest, false);
    QTRY_VERIFY(counter.IsCurrent());
    QCOMPARE(Totals(strip.Timeline()), std::make_pair(qint64(5), qint64(2)));

    // The span of some rows (those on screen), whatever their order; rows
    // without a readable time add nothing.
    const auto moment = [](const char *ATime) { return *TZNTimeline::Moment("05.03.2016", ATime); };
    // Going by these results, rows 0 and 1 hold the appended 08:00:20 and 08:00:19, rows 2 and 3
    // hold 08:00:09 and 08:00:05, and row 4 holds the "bad time" line.
    QCOMPARE(counter.SpanOf({0, 1, 2, 3}), std::optional(std::pair(moment("08:00:05"), moment("08:00:20"))));
    QCOMPARE(counter.SpanOf({4}), std::nullopt);

    // The log's unfinished last line is counted once, when it is finished:
    // its time may still be being written.
    model.InsertProvisionalRecord(Line("08:00:2"));
    // While the record is provisional, the totals stay at 5 and 2.
    QCOMPARE(Totals(strip.Timeline()), std::make_pair(qint64(5), qint64(2)));
    model.ReplaceProvisionalRecord(Line("08:00:21", "EAbort"), false);
    QCOMPARE(Totals(strip.Timeline()), std::make_pair(qint64(5), qint64(2)));
    // Only a replacement passed true is counted, giving 6 records and 3 exceptions; the unfinished
    // time was never taken as unreadable, so that count stays 1.
    model.ReplaceProvisionalRecord(Line("08:00:22", "EAbort"), true);
    QCOMPARE(Totals(strip.Timeline()), std::make_pair(qint64(6), qint64(3)));
    QCOMPARE(strip.Timeline().Unreadable(), qint64(1));

    // Clearing the model empties the timeline at once, its unreadable count included.
    model.Clear();
    QCOMPARE(Totals(strip.Timeline()), std::make_pair(qint64(0), qint64(0)));
    QCOMPARE(strip.Timeline().Unreadable(), qint64(0));
}

void TestTimelineStrip::counterCountsInShares_data()
{
    QTest::addColumn<bool>("whole");
    QTest::newRow("more older records waiting than a worker takes") << false;
    QTest::newRow("the whole table again, records arriving meanwhile") << true;
}

void TestTimelineStrip::counterCountsInShares()
{
    // A worker takes a few rows at a time: every record is counted once,
    // whether it came before the count, at the end or on top meanwhile.
    QFETCH(bool, whole);
    TZNLogTableModel model;
    TZNTimelineStrip strip;
    strip.resize(400, 60);
    TZNTimelineCounter counter(model, strip);
    // At three rows per step the ten older rows take several steps, so the later insertions can
    // arrive in the middle of a count.
    counter.SetRowsAtOnce(3);
    std::vector<QByteArray> older;
    for (int i = 0; i < 10; ++i)
        older.push_back(Line(i % 2 ? "08:00:09" : "08:00:05", i < 4 ? "EAbort" : ""));
    model.InsertNewRecords(older, false);
    if (whole) {
        QTRY_VERIFY(counter.IsCurrent());
        // Recount starts over on the whole table, so the counter stops being current at once.
        counter.Recount();
        QVERIFY(!counter.IsCurrent());
    }
    std::vector<QByteArray> more{Line("07:59:00"), Line("bad time")};
    model.InsertNewRecords(more, false);
    std::vector<QByteArray> appended{Line("08:00:20", "EAbort")};
    model.InsertNewRecords(appended, true);
    QTRY_VERIFY(counter.IsCurrent());
    // 10 older records, 1 more readable one and 1 appended one give 12 records; the 4 older
    // exceptions plus the appended EAbort give 5; "bad time" is the only unreadable record.
    QCOMPARE(Totals(strip.Timeline()), std::make_pair(qint64(12), qint64(5)));
    QCOMPARE(strip.Timeline().Unreadable(), qint64(1));
}

void TestTimelineStrip::goesToTheRecordOfATime_data()
{
    // The table's rows, as a log written by two processes leaves them.
    QTest::addColumn<QList<int>>("hidden"); // rows the table does not show
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to"); // empty: the record nearest to `from`
    QTest::addColumn<int>("row");    // focused; -1: none
    // The rows are 0 at 08:00:08, 1 at 08:00:15, 2 at 08:00:02 and 3 at 08:00:12; the span
    // 08:00:10 to 08:00:20 holds rows 3 and 1, the latest is row 1, and hiding row 1 leaves row 3.
    QTest::newRow("latest of a span") << QList<int>() << u"08:00:10"_s << u"08:00:20"_s << 1;
    QTest::newRow("latest shown of a span") << QList<int>{1} << u"08:00:10"_s << u"08:00:20"_s << 3;
    QTest::newRow("a span without records") << QList<int>() << u"09:00:00"_s << u"09:00:10"_s << -1;
    QTest::newRow("a span of hidden records only") << QList<int>{1, 3} << u"08:00:10"_s << u"08:00:20"_s << -1;
    // From 08:00:14, row 1 is 1 s away and row 3 is 2 s; from 08:00:11, row 3 is 1 s away and row
    // 0 is 3 s.
    QTest::newRow("nearest, later") << QList<int>() << u"08:00:14"_s << QString() << 1;
    QTest::newRow("nearest, earlier") << QList<int>() << u"08:00:11"_s << QString() << 3;
    // 08:00:05 is 3 s from both row 0 and row 2, and the lower row wins; 07:00:00 goes to the
    // earliest record, row 2.
    QTest::newRow("nearest of a tie: the first row") << QList<int>() << u"08:00:05"_s << QString() << 0;
    QTest::newRow("before every record") << QList<int>() << u"07:00:00"_s << QString() << 2;
    QTest::newRow("nearest shown") << QList<int>{1} << u"08:00:14"_s << QString() << 3;
}

void TestTimelineStrip::goesToTheRecordOfATime()
{
    QFETCH(QList<int>, hidden);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, row);
    TZNLogTableModel model;
    // Rows 0 .. 4; row 4 has no readable time.
    std::vector<QByteArray> lines{Line("08:00:08"), Line("08:00:15"), Line("08:00:02"), Line("08:00:12"), Line("x")};
    model.InsertNewRecords(lines, false);
    const QSet<int> notShown(hidden.cbegin(), hidden.cend());
    // The predicate tells the go-to object which rows the table shows, so rows listed in hidden
    // are passed over.
    TZNTimelineGoTo goTo(model, [&](int ARow) { return !notShown.contains(ARow); });
    QSignalSpy done(&goTo, &TZNTimelineGoTo::Done);
    // Typed times are read against 05.03.2016, the date of every Line.
    const auto moment = [](const QString &ATime) { return *TZNTimelineGoTo::ReadUserTime(ATime, QDate(2016, 3, 5)); };
    if (to.isEmpty())
        goTo.GoToNearest(moment(from));
    else
        goTo.GoToSpan(moment(from), moment(to));
    // Done arrives asynchronously and carries the focused row, or -1 when there is none.
    QTRY_COMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(0).toInt(), row);
}

void TestTimelineStrip::userTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // IsoText; empty: unreadable
    QTest::newRow("a time alone falls on the day given") << u"10:42"_s << u"2016-03-05T10:42:00"_s;
    // The surrounding spaces are ignored, and the fraction after the comma does not appear in the
    // ISO text.
    QTest::newRow("with seconds and a fraction") << u" 10:42:05,250 "_s << u"2016-03-05T10:42:05"_s;
    // A date in the text takes the place of the given day.
    QTest::newRow("a date and a time") << u"06.03.2016 0:15:00"_s << u"2016-03-06T00:15:00"_s;
    QTest::newRow("ISO") << u"2016-03-07T01:02:03"_s << u"2016-03-07T01:02:03"_s;
    QTest::newRow("not a time") << u"10 42"_s << QString();
    QTest::newRow("no such hour") << u"25:00"_s << QString();
}

void TestTimelineStrip::userTimes()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<qint64> moment = TZNTimelineGoTo::ReadUserTime(text, QDate(2016, 3, 5));
    // A text that cannot be read gives no moment, which is compared as an empty string.
    QCOMPARE(moment ? TZNTimeline::IsoText(*moment) : QString(), expected);
}

QTEST_MAIN(TestTimelineStrip)
#include "tst_ZNTimelineStrip.moc"
