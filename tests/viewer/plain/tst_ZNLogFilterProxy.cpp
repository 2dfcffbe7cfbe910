// The rows a filtered or sorted plain table shows follow its records: new
// ones arrive at the top or the bottom, cells are edited, bookmarks toggled,
// the unfinished last line grows, or is cut away from the log and goes. After each change the shown rows must be
// those of a plain filter and stable sort by the texts, and the model's
// signals must be consistent (checked by QAbstractItemModelTester).

#include "plain/ZNLogFilterProxy.h"
#include "plain/ZNLogTableModel.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QTest>

#include <numeric>

using namespace Qt::StringLiterals;

namespace {

// Short pools make many rows share a text, so the sort keeps meeting ties; Expected breaks them by
// source row through std::stable_sort, and the proxy has to place equal rows the same way.
const QList<QByteArray> Exceptions{"", "EAbort", "EDatabaseError", "\xc5\xf0\xee"};
const QList<QByteArray> Messages{"timeout", "\xf2\xe0\xe9\xec\xe0\xf3\xf2", "disk full", "Timeout reached", "ok"};

// A fixed date, time and three fixed fields, then three draws from the one generator: a message,
// an exception and a second message; with a fixed seed every run builds the same texts.
QByteArray Line(QRandomGenerator &ARandom)
{
    // The texts go into the information column too: it can be edited.
    return "01.02.2024\t10:00:00\t1\tDEV\tUSER\t" + Messages[ARandom.bounded(Messages.size())] + '\t'
           + Exceptions[ARandom.bounded(Exceptions.size())] + '\t' + Messages[ARandom.bounded(Messages.size())];
}

// Lines come out in the order drawn, each one taking three values from ARandom, so the draws a
// step makes depend on every step before it.
std::vector<QByteArray> Lines(QRandomGenerator &ARandom, int ACount)
{
    std::vector<QByteArray> lines;
    for (int i = 0; i < ACount; ++i)
        lines.push_back(Line(ARandom));
    return lines;
}

} // namespace

class TestLogFilterProxy : public QObject
{
    Q_OBJECT

private slots:
    void followsTheRecords_data();
    void followsTheRecords();

private:
    // Maps each proxy row, top to bottom, to its source row, so the visible order can be compared
    // as plain source row numbers.
    static QList<int> Shown(const TZNLogFilterProxy &AProxy);
    static QList<int> Expected(const TZNLogTableModel &AModel, const TZNFilterCriteria &ACriteria, int AColumn,
                               Qt::SortOrder AOrder);
};

QList<int> TestLogFilterProxy::Shown(const TZNLogFilterProxy &AProxy)
{
    QList<int> rows;
    for (int row = 0; row < AProxy.rowCount(); ++row)
        rows.append(AProxy.mapToSource(AProxy.index(row, 0)).row());
    return rows;
}

// A reference built without the proxy: it filters the store's rows in source order and then sorts
// them, giving what the proxy should show.
QList<int> TestLogFilterProxy::Expected(const TZNLogTableModel &AModel, const TZNFilterCriteria &ACriteria,
                                        int AColumn, Qt::SortOrder AOrder)
{
    const TZNRecordStore &store = AModel.Store();
    QList<int> rows;
    for (int row = 0; row < store.Count(); ++row) {
        // A row passes when the criteria are off or empty; otherwise Matches asks the callback,
        // per filter column, for the cell's text and whether the cell holds a value.
        const bool passes = !ACriteria.IsActive() || ACriteria.IsEmpty() || ACriteria.Matches([&](int AFilterColumn) {
            const auto column = TLogColumn(AFilterColumn);
            return std::make_pair(store.Text(row, column), store.HasValue(row, column));
        });
        if (passes)
            rows.append(row);
    }
    // A negative column means no sort: the passing rows stay in source order.
    if (AColumn < 0)
        return rows;
    std::stable_sort(rows.begin(), rows.end(), [&](int A, int B) {
        // Bookmarks compare as integers, false before true: A bookmarked and B not gives 1 - 0 =
        // 1, so in ascending order B comes first; every other column compares texts with the
        // store's collation.
        const int order = AColumn == BookmarkColumn
                              ? int(store.Bookmark(A)) - int(store.Bookmark(B))
                              : store.Collation().Compare(store.Text(A, TLogColumn(AColumn)),
                                                          store.Text(B, TLogColumn(AColumn)));
        // Descending tests order > 0 instead of reversing the ascending result, so equal rows keep
        // source order in both directions.
        return AOrder == Qt::AscendingOrder ? order < 0 : order > 0;
    });
    return rows;
}

// Column -1 means unsorted; "prepared" hands the proxy an order computed beforehand, as workers
// would.
void TestLogFilterProxy::followsTheRecords_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<bool>("prepared");
    QTest::newRow("filtered, unsorted") << -1 << Qt::AscendingOrder << true << false;
    QTest::newRow("information ascending") << int(InfoColumn) << Qt::AscendingOrder << false << false;
    QTest::newRow("information descending, filtered") << int(InfoColumn) << Qt::DescendingOrder << true << false;
    QTest::newRow("exception, order found elsewhere") << int(ExceptionColumn) << Qt::AscendingOrder << false << true;
    QTest::newRow("exception descending, found elsewhere, filtered")
        << int(ExceptionColumn) << Qt::DescendingOrder << true << true;
    QTest::newRow("bookmark descending, filtered") << int(BookmarkColumn) << Qt::DescendingOrder << true << false;
}

void TestLogFilterProxy::followsTheRecords()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(bool, filtered);
    QFETCH(bool, prepared);

    // A fixed seed makes the records, and so every step's outcome, repeat from run to run.
    QRandomGenerator random(7);
    TZNLogTableModel model;
    std::vector<QByteArray> lines = Lines(random, 300);
    model.InsertNewRecords(lines, false);
    // Every fifth row gets a bookmark, so the bookmark sort sees both values mixed.
    for (int row = 0; row < model.rowCount(); row += 5)
        model.ToggleBookmark(row);

    TZNLogFilterProxy proxy(&model);
    // The tester watches the proxy through every later change and fails the test on inconsistent
    // signals.
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    TZNFilterCriteria criteria;
    if (filtered)
        criteria.SetColumnFilter({InfoColumn, TZNColumnFilter::TKind::Contains, {}, u"time"_s});
    proxy.SetCriteria(criteria);
    if (prepared) {
        // As a worker leaves it: some rows unranked, for the proxy to place.
        const QList<int> all = Expected(model, {}, column, order);
        // Of the full sorted order, positions 3, 10, 17 and so on (i % 7 == 3) are left out: those
        // rows arrive unranked, and the proxy has to place them itself.
        std::vector<int> rows;
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (i % 7 != 3)
                rows.push_back(all[i]);
        }
        proxy.SetPreparedOrder(column, order, rows);
    }
    proxy.SetSort(column, order);
    // Criteria, prepared order and sort are all set when Attach is called, and the shown rows are
    // checked right after it.
    proxy.Attach();
    QCOMPARE(Shown(proxy), Expected(model, criteria, column, order));

    // A record followed through every change, as the focused row is.
    const QPersistentModelIndex followed = proxy.index(proxy.rowCount() / 2, MessageColumn);
    // The followed record's raw text, to check after each change that the persistent index still
    // points at the same record, wherever it has moved.
    const QByteArray followedLine = model.Store().OriginalRecord(proxy.mapToSource(followed).row());

    // The steps run in order and build on one another: the provisional line begun is later grown,
    // a second one begun, records put above it, and one cut away.
    const std::vector<std::pair<const char *, std::function<void()>>> steps{
        {"new records on top", [&] {
             lines = Lines(random, 3);
             model.InsertNewRecords(lines, true);
             // Top insertions are followed by EndOfBatch; insertions below are not.
             model.EndOfBatch();
         }},
        {"older records below", [&] {
             lines = Lines(random, 4);
             model.InsertNewRecords(lines, false);
         }},
        {"many records at once", [&] {
             lines = Lines(random, 200);
             model.InsertNewRecords(lines, true);
             model.EndOfBatch();
         }},
        {"many older records at once, below", [&] {
             lines = Lines(random, 150);
             model.InsertNewRecords(lines, false);
         }},
        {"information edited to come first", [&] {
             // The record a third of the way down the shown rows; "aaa timeout" keeps it inside
             // the "time" filter.
             const int row = proxy.mapToSource(proxy.index(proxy.rowCount() / 3, 0)).row();
             QVERIFY(model.setData(model.index(row, InfoColumn), u"aaa timeout"_s));
         }},
        {"information edited to come last", [&] {
             const int row = proxy.mapToSource(proxy.index(proxy.rowCount() / 3, 0)).row();
             QVERIFY(model.setData(model.index(row, InfoColumn), u"zzz timeout"_s));
         }},
        {"information edited out of the filter", [&] {
             // The last shown record gets a text without "time", so a filtered view must drop it.
             const int row = proxy.mapToSource(proxy.index(proxy.rowCount() - 1, 0)).row();
             QVERIFY(model.setData(model.index(row, InfoColumn), u"aaa"_s));
         }},
        {"a hidden record edited into the filter", [&] {
             // The first source row not shown; with no filter every row is shown, the loop reaches
             // rowCount and no edit is made.
             const QList<int> shown = Shown(proxy);
             int row = 0;
             while (shown.contains(row))
                 ++row;
             if (row < model.rowCount())
                 QVERIFY(model.setData(model.index(row, InfoColumn), u"Timeout edited"_s));
         }},
        {"a bookmark toggled", [&] { model.ToggleBookmark(proxy.mapToSource(proxy.index(1, 0)).row()); }},
        {"the last line begun", [&] { model.InsertProvisionalRecord("01.02.2024\t10:00:00\t1\tDEV\tUSER\tinfo\t\tt"_ba); }},
        {"the last line grown", [&] {
             // Replaces the provisional record's text: its exception and message change, so its
             // place in the sort can change.
             model.ReplaceProvisionalRecord("01.02.2024\t10:00:00\t1\tDEV\tUSER\tinfo\tEAbort\ttimeout at last"_ba,
                                            true);
         }},
        {"the next line begun", [&] {
             model.InsertProvisionalRecord("01.02.2024\t10:00:00\t1\tDEV\tUSER\ttimeout\tEAbort\tcut"_ba);
         }},
        {"records on top of it", [&] {
             lines = Lines(random, 3);
             model.InsertNewRecords(lines, true);
             model.EndOfBatch();
         }},
        {"the unfinished line cut away", [&] { model.DropProvisionalRecord(); }},
    };
    for (const auto &[what, step] : steps) {
        step();
        QVERIFY2(Shown(proxy) == Expected(model, criteria, column, order), what);
        // The followed index goes invalid once its record leaves the view, for example after being
        // edited out of the filter; then only the order is checked.
        if (followed.isValid())
            QVERIFY2(model.Store().OriginalRecord(proxy.mapToSource(followed).row()) == followedLine, what);
    }

    // New criteria and a new order switch in one step, keeping the record.
    criteria.SetColumnFilter({InfoColumn, TZNColumnFilter::TKind::Contains, {}, u"out"_s});
    // A new filter text and then a sort on the message column in the opposite direction, each
    // checked on its own.
    proxy.SetCriteria(criteria);
    QCOMPARE(Shown(proxy), Expected(model, criteria, column, order));
    const Qt::SortOrder other = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    proxy.SetSort(MessageColumn, other);
    QCOMPARE(Shown(proxy), Expected(model, criteria, MessageColumn, other));
    if (followed.isValid())
        QCOMPARE(model.Store().OriginalRecord(proxy.mapToSource(followed).row()), followedLine);

    // The filter off, records arriving and changing meanwhile, and on again.
    proxy.SetCriteria({});
    QCOMPARE(Shown(proxy), Expected(model, {}, MessageColumn, other));
    lines = Lines(random, 40);
    model.InsertNewRecords(lines, true);
    model.EndOfBatch();
    // Source row 5 is edited while the filter is off, so turning the filter back on must take the
    // new text into account.
    QVERIFY(model.setData(model.index(5, InfoColumn), u"timeout edited"_s));
    QCOMPARE(Shown(proxy), Expected(model, {}, MessageColumn, other));
    proxy.SetCriteria(criteria);
    QCOMPARE(Shown(proxy), Expected(model, criteria, MessageColumn, other));
    if (followed.isValid())
        QCOMPARE(model.Store().OriginalRecord(proxy.mapToSource(followed).row()), followedLine);
    // Once the store is emptied, the proxy must follow down to no rows.
    model.Clear();
    QCOMPARE(proxy.rowCount(), 0);
}

QTEST_MAIN(TestLogFilterProxy)
#include "tst_ZNLogFilterProxy.moc"
