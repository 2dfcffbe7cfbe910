// The find bar's search over the plain table: next and previous from the
// focused row, wrapping round; the matching text marked in the cells; records
// that arrive or change searched as they come, and forgotten when they go; a step asked for while the
// workers search taken when they end; a search ended or replaced midway.

#include "plain/ZNLogFilterProxy.h"
#include "plain/ZNLogFinder.h"
#include "plain/ZNLogTableModel.h"
#include "tables/ZNFindHighlight.h"

#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Rows 2, 5 and 7 hold "запрос" in the message (row 5 as "Запрос"); row 3
// holds it in the information column only.
QByteArray Line(int ARow)
{
    QByteArray info = "info";
    QByteArray message = "message " + QByteArray::number(ARow);
    if (ARow == 2 || ARow == 7)
        message = "\xee\xf8\xe8\xe1\xea\xe0 \xe7\xe0\xef\xf0\xee\xf1\xe0"; // "ошибка запроса"
    if (ARow == 5)
        message = "\xc7\xe0\xef\xf0\xee\xf1 \xee\xf2\xea\xeb\xee\xed\xb8\xed"; // "Запрос отклонён"
    if (ARow == 3)
        info = "\xe7\xe0\xef\xf0\xee\xf1"; // "запрос"
    return "01.02.2024\t10:00:00\t1\tDEV\tUSER\t" + info + "\tEAbort\t" + message;
}

std::vector<QByteArray> Lines(int ACount, int AFirst = 0)
{
    std::vector<QByteArray> lines;
    for (int row = AFirst; row < AFirst + ACount; ++row)
        lines.push_back(Line(row % 10));
    return lines;
}

TZNFindQuery Query(const QString &AText, bool AMatchCase, bool AInLine)
{
    TZNFindQuery query{AText, false, AMatchCase, {}};
    if (!AInLine)
        query.Columns = {InfoColumn, ExceptionColumn, MessageColumn};
    return query;
}

} // namespace

class TestLogFinder : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void highlights_data();
    void highlights();
    void arrivalsAndEditsAreSearched();
    void recordCutAwayLeavesTheSearch();
    void emptyCellsAreSearchedAlikeEverywhere();
    void stepWhileSearchingWaitsForTheResult();
    void endedOrReplacedMidway();
    void badExpressionSaysWhy();

private:
    struct TFixture
    {
        TZNLogTableModel Model;
        TZNLogFilterProxy Proxy{&Model};
        QTableView View;
        TZNLogFinder Finder{Model, &View,
                            [this](const QModelIndex &AIndex) {
                                return AIndex.model() == &Proxy ? Proxy.mapToSource(AIndex).row() : AIndex.row();
                            },
                            nullptr};
        explicit TFixture(int ARows)
        {
            std::vector<QByteArray> lines = Lines(ARows);
            Model.InsertNewRecords(lines, false);
            View.setModel(&Model);
        }
        int Current() const { return View.currentIndex().row(); }
    };
};

// Three steps from a focused row (-1: none), each landing on a shown row.
void TestLogFinder::steps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("inLine");
    QTest::addColumn<bool>("sorted");
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("forward, wrapping") << u"запрос"_s << false << false << false << 4 << true << QList<int>{5, 7, 2};
    QTest::newRow("backward, wrapping") << u"запрос"_s << false << false << false << 3 << false << QList<int>{2, 7, 5};
    QTest::newRow("nothing focused, forward") << u"ЗАПРОС"_s << false << true << false << -1 << true
                                              << QList<int>{2, 3, 5};
    QTest::newRow("nothing focused, backward") << u"запрос"_s << false << true << false << -1 << false
                                               << QList<int>{7, 5, 3};
    QTest::newRow("match case") << u"Запрос"_s << true << false << false << 0 << true << QList<int>{5, 5, 5};
    QTest::newRow("a column not searched") << u"запрос"_s << false << false << false << 2 << true
                                           << QList<int>{3, 5, 7};
    QTest::newRow("no match stays") << u"нет такого"_s << false << true << false << 4 << true << QList<int>{4, 4, 4};
    // The steps go down the shown rows, whatever records they hold.
    QTest::newRow("shown rows of a sorted table") << u"запрос"_s << false << false << true << -1 << true
                                                  << QList<int>{2, 3, 5, 7};
}

void TestLogFinder::steps()
{
    QFETCH(QString, text);
    QFETCH(bool, matchCase);
    QFETCH(bool, inLine);
    QFETCH(bool, sorted);
    QFETCH(int, from);
    QFETCH(bool, forward);
    QFETCH(QList<int>, rows);

    TFixture fixture(10);
    if (sorted) {
        fixture.Proxy.SetSort(MessageColumn, Qt::DescendingOrder);
        fixture.Proxy.Attach();
        fixture.View.setModel(&fixture.Proxy);
    }
    if (from >= 0)
        fixture.View.setCurrentIndex(fixture.View.model()->index(from, MessageColumn));
    fixture.Finder.Request(Query(text, matchCase, inLine));
    QTRY_VERIFY(!fixture.Finder.IsSearching());
    QList<int> visited;
    for (int i = 0; i < rows.size(); ++i) {
        fixture.Finder.Step(forward);
        visited.append(fixture.Current());
    }
    if (sorted) {
        QVERIFY(std::is_sorted(visited.cbegin(), visited.cend()));
        QList<int> records;
        for (const int row : visited)
            records.append(fixture.Proxy.mapToSource(fixture.Proxy.index(row, 0)).row());
        std::sort(records.begin(), records.end());
        QCOMPARE(records, rows);
        return;
    }
    QCOMPARE(visited, rows);
}

// Where the marks go in a painted cell: one per match, left to right, none
// in a column the search does not look at.
void TestLogFinder::highlights_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("inLine");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("marks");
    QTest::newRow("one in a message") << u"запрос"_s << false << false << 2 << int(MessageColumn) << 1;
    QTest::newRow("none in another row") << u"запрос"_s << false << false << 1 << int(MessageColumn) << 0;
    QTest::newRow("column not searched") << u"USER"_s << false << false << 0 << int(UserColumn) << 0;
    QTest::newRow("whole line marks every column") << u"USER"_s << false << true << 0 << int(UserColumn) << 1;
    QTest::newRow("several in one cell") << u"e."_s << true << false << 0 << int(MessageColumn) << 2;
}

void TestLogFinder::highlights()
{
    QFETCH(QString, text);
    QFETCH(bool, regex);
    QFETCH(bool, inLine);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, marks);

    TFixture fixture(10);
    TZNFindQuery query = Query(text, false, inLine);
    query.Regex = regex;
    fixture.Finder.Request(query);
    QTRY_VERIFY(!fixture.Finder.IsSearching());
    TZNFindHighlightDelegate delegate(&fixture.Finder);
    QStyleOptionViewItem option;
    option.initFrom(&fixture.View);
    option.rect = QRect(0, 0, 400, 20);
    const QList<QRect> rects = delegate.MatchRects(option, fixture.Model.index(row, column));
    QCOMPARE(rects.size(), marks);
    for (qsizetype i = 0; i < rects.size(); ++i) {
        QVERIFY(rects[i].width() > 0 && option.rect.contains(rects[i]));
        if (i > 0)
            QVERIFY(rects[i].left() > rects[i - 1].left());
    }
}

void TestLogFinder::arrivalsAndEditsAreSearched()
{
    TFixture fixture(10);
    fixture.Finder.Request(Query(u"запрос"_s, false, false));
    QTRY_VERIFY(!fixture.Finder.IsSearching());
    QCOMPARE(fixture.Finder.Count(), 4);
    // Two new records on top, one of which holds it.
    std::vector<QByteArray> lines = Lines(2, 6);
    fixture.Model.InsertNewRecords(lines, true);
    fixture.Model.EndOfBatch();
    QCOMPARE(fixture.Finder.Count(), 5);
    QVERIFY(fixture.Finder.Matches(1) && !fixture.Finder.Matches(0));
    // An edit takes it out of one record.
    QVERIFY(fixture.Model.setData(fixture.Model.index(5, InfoColumn), u"другое"_s));
    QCOMPARE(fixture.Finder.Count(), 4);
    // Many at once (a log read in) are searched again on workers.
    lines = Lines(TZNLogFinder::ArrivalsSearchedAtOnce + 10);
    fixture.Model.InsertNewRecords(lines, false);
    QVERIFY(fixture.Finder.IsSearching());
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.Finder.IsSearching(), 10000);
    QCOMPARE(fixture.Finder.Count(), 4 + (TZNLogFinder::ArrivalsSearchedAtOnce + 10) / 10 * 4);
}

void TestLogFinder::recordCutAwayLeavesTheSearch()
{
    TFixture fixture(10);
    fixture.Finder.Request(Query(u"запрос"_s, false, false));
    QTRY_VERIFY(!fixture.Finder.IsSearching());
    // The log's unfinished last line holds it, and is cut away from the log.
    fixture.Model.InsertProvisionalRecord(Line(2));
    QCOMPARE(fixture.Finder.Count(), 5);
    QVERIFY(fixture.Finder.Matches(0));
    fixture.Model.DropProvisionalRecord();
    QCOMPARE(fixture.Finder.Count(), 4);
    for (int row = 0; row < 10; ++row)
        QCOMPARE(fixture.Finder.Matches(row), row == 2 || row == 3 || row == 5 || row == 7);
}

// A cell without a value shows empty text: an expression that matches it
// finds the row whether the workers searched it or the window's thread did,
// and "show only matches" keeps the same rows.
void TestLogFinder::emptyCellsAreSearchedAlikeEverywhere()
{
    TFixture fixture(10);
    const TZNFindQuery query{u"^$"_s, true, false, {ModuleColumn}};
    fixture.Finder.Request(query);
    QTRY_VERIFY(!fixture.Finder.IsSearching());
    QCOMPARE(fixture.Finder.Count(), 10);
    std::vector<QByteArray> lines = Lines(3);
    fixture.Model.InsertNewRecords(lines, true);
    fixture.Model.EndOfBatch();
    QCOMPARE(fixture.Finder.Count(), 13);
    TZNFilterCriteria criteria;
    criteria.SetFound(query);
    fixture.Proxy.SetCriteria(criteria);
    fixture.Proxy.Attach();
    QCOMPARE(fixture.Proxy.rowCount(), 13);
}

void TestLogFinder::stepWhileSearchingWaitsForTheResult()
{
    TFixture fixture(TZNLogFinder::ArrivalsSearchedAtOnce * 20);
    fixture.View.setCurrentIndex(fixture.Model.index(3, 0));
    fixture.Finder.Request(Query(u"запрос"_s, false, false));
    QVERIFY(fixture.Finder.IsSearching());
    fixture.Finder.Step(true);
    QTRY_COMPARE(fixture.Current(), 5);
}

void TestLogFinder::endedOrReplacedMidway()
{
    TFixture fixture(TZNLogFinder::ArrivalsSearchedAtOnce * 20);
    fixture.Finder.Request(Query(u"запрос"_s, false, false));
    fixture.Finder.End();
    QVERIFY(!fixture.Finder.IsSearching() && !fixture.Finder.IsActive());
    QCOMPARE(fixture.Finder.Count(), 0);
    // A second request replaces the first: only its result counts.
    fixture.Finder.Request(Query(u"запрос"_s, false, false));
    fixture.Finder.Request(Query(u"Запрос"_s, true, false));
    QTRY_VERIFY(!fixture.Finder.IsSearching());
    QCOMPARE(fixture.Finder.Count(), TZNLogFinder::ArrivalsSearchedAtOnce * 2);
}

void TestLogFinder::badExpressionSaysWhy()
{
    TFixture fixture(10);
    QSignalSpy changed(&fixture.Finder, &TZNLogFinder::Changed);
    TZNFindQuery query = Query(u"(unclosed"_s, false, true);
    query.Regex = true;
    fixture.Finder.Request(query);
    QVERIFY(!fixture.Finder.IsActive() && !fixture.Finder.IsSearching());
    QVERIFY(!changed.isEmpty() && !changed.last().at(0).toString().isEmpty());
    fixture.Finder.Step(true);
    QCOMPARE(fixture.Current(), -1);
}

QTEST_MAIN(TestLogFinder)
#include "tst_ZNLogFinder.moc"
