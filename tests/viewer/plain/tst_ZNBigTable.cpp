// A plain table too big to filter or sort on the window's thread: the
// records are tested and ranked on workers, and the table takes the result
// in one step, as if it had done the work itself.

#include "plain/ZNLogFilterer.h"
#include "plain/ZNLogFilterProxy.h"
#include "plain/ZNLogSorter.h"
#include "plain/ZNLogTableModel.h"
#include "tables/ZNColumnValues.h"
#include "jobs/ZNSnapshotTaker.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

constexpr int Records = TZNLogFilterer::AtOnceBelow + 2000;
static_assert(TZNLogSorter::AtOnceBelow <= Records);

const QList<QByteArray> Exceptions{"", "EAbort", "EDatabaseError", "\xc5\xf0\xee"};
const QList<QByteArray> Messages{"timeout", "\xf2\xe0\xe9\xec\xe0\xf3\xf2", "disk full", "Timeout reached"};

QByteArray Line(QRandomGenerator &ARandom)
{
    return "01.02.2024\t10:00:00\t1\tDEV\tUSER\tinfo\t" + Exceptions[ARandom.bounded(Exceptions.size())] + '\t'
           + Messages[ARandom.bounded(Messages.size())] + " " + QByteArray::number(ARandom.bounded(1000));
}

// Snapshots taken in shares of ARows (0: whole) while it lives.
class TShares
{
public:
    explicit TShares(int ARows)
        : FBefore(TZNSnapshotTaker::SetShareRows(ARows > 0 ? ARows : std::numeric_limits<int>::max()))
    {
    }
    ~TShares() { TZNSnapshotTaker::SetShareRows(FBefore); }

private:
    int FBefore;
};

} // namespace

class TestBigTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void filter_data();
    void filter();
    void sort_data();
    void sort();
    void distinctValuesTakenInShares();

private:
    // The records as the reader hands them over, with their places.
    void Fill(TZNLogTableModel &AModel);
    // Rows of the proxy, as record rows.
    static QList<int> Shown(const TZNLogFilterProxy &AProxy);

    QTemporaryDir FDir;
    QByteArray FContent;
    std::unique_ptr<TZNLogFile> FFile;
};

void TestBigTable::initTestCase()
{
    QRandomGenerator random(3);
    for (int i = 0; i < Records; ++i)
        FContent += Line(random) + "\r\n";
    QFile file(FDir.filePath(u"big.log"_s));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(FContent) == FContent.size());
    file.close();
    FFile = std::make_unique<TZNLogFile>();
    QCOMPARE(FFile->Open(file.fileName()), TZNLogFile::TOpenResult::Opened);
}

void TestBigTable::Fill(TZNLogTableModel &AModel)
{
    std::vector<QByteArray> lines;
    std::vector<TZNLinePlace> places;
    qint64 start = 0;
    for (const QByteArray &line : FContent.split('\n')) {
        if (line.size() > 1) {
            lines.push_back(line.chopped(1));
            places.push_back({FFile->Source(), start, line.size() - 1, {}, {}});
        }
        start += line.size() + 1;
    }
    AModel.InsertNewRecordsAt(lines, places, false);
}

QList<int> TestBigTable::Shown(const TZNLogFilterProxy &AProxy)
{
    QList<int> rows;
    for (int row = 0; row < AProxy.rowCount(); ++row)
        rows.append(AProxy.mapToSource(AProxy.index(row, 0)).row());
    return rows;
}

// The worker's result against the same criteria tested by the table itself;
// records that arrive or change meanwhile are tested when they are shown; a
// second request replaces the first.
void TestBigTable::filter_data()
{
    QTest::addColumn<QString>("meanwhile");
    // Rows of a share of the snapshot; 0: taken whole. The table changes
    // after the first share.
    QTest::addColumn<int>("share");
    QTest::newRow("nothing") << u"nothing"_s << 0;
    QTest::newRow("records arrive") << u"arrive"_s << 0;
    QTest::newRow("a cell is edited") << u"edit"_s << 0;
    QTest::newRow("another request replaces it") << u"again"_s << 0;
    // More than the window should test one by one: tested again on workers.
    QTest::newRow("a log still read in") << u"many"_s << 0;
    QTest::newRow("snapshot in shares, nothing") << u"nothing"_s << Records / 4;
    QTest::newRow("snapshot in shares, records arrive") << u"arrive"_s << Records / 4;
    QTest::newRow("snapshot in shares, a cell is edited") << u"edit"_s << Records / 4;
    QTest::newRow("snapshot in shares, another request replaces it") << u"again"_s << Records / 4;
    QTest::newRow("snapshot in shares, the filter switched off") << u"off"_s << Records / 4;
    // The results wait for the table, which records reach first.
    QTest::newRow("shown later, records arriving before") << u"later"_s << 0;
}

void TestBigTable::filter()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, share);
    const TShares shares(share);
    TZNLogTableModel model;
    Fill(model);
    TZNLogFilterProxy proxy(&model);
    if (meanwhile != u"later")
        proxy.Attach();
    TZNLogFilterer filterer(model, proxy, nullptr);

    TZNFilterCriteria first;
    first.SetColumnFilter({MessageColumn, TZNColumnFilter::TKind::Contains, {}, u"ТАЙМ"_s});
    TZNFilterCriteria criteria;
    criteria.SetColumnFilter({MessageColumn, TZNColumnFilter::TKind::Contains, {}, u"timeout"_s});
    criteria.SetColumnFilter({ExceptionColumn, TZNColumnFilter::TKind::Values, {u"EAbort"_s, u"Еро"_s}, {}});
    criteria.SetColumnFilter({InfoColumn, TZNColumnFilter::TKind::Contains, {}, u"info"_s});
    const TZNRecordStore &store = model.Store();
    auto passes = [&](int ARow) {
        return criteria.Matches([&](int AColumn) {
            return std::make_pair(store.Text(ARow, TLogColumn(AColumn)), store.HasValue(ARow, TLogColumn(AColumn)));
        });
    };
    int passing = 0;
    while (!passes(passing))
        ++passing;
    filterer.Request(meanwhile == u"again" ? first : criteria);
    QVERIFY(filterer.IsTesting());
    if (meanwhile == u"arrive") {
        std::vector<QByteArray> lines{"01.02.2024\t1\t1\t\t\t\tEAbort\tTimeout new"_ba, "x\t\t\t\t\t\tEAbort\tno"_ba};
        model.InsertNewRecords(lines, true);
        model.EndOfBatch();
    } else if (meanwhile == u"edit") {
        // A record that passed no longer does.
        QVERIFY(model.setData(model.index(passing, InfoColumn), u"edited"_s));
    } else if (meanwhile == u"again") {
        filterer.Request(criteria);
    } else if (meanwhile == u"many") {
        Fill(model);
    } else if (meanwhile == u"off") {
        filterer.Request({});
        QVERIFY(!filterer.IsTesting());
        // Nothing of the request switched off comes later.
        QTest::qWait(200);
        QCOMPARE(proxy.Criteria(), TZNFilterCriteria());
        QCOMPARE(proxy.rowCount(), store.Count());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!filterer.IsTesting(), 30000);
    QCOMPARE(proxy.Criteria(), criteria);
    if (meanwhile == u"later") {
        std::vector<QByteArray> lines{"01.02.2024\t1\t1\t\t\tinfo\tEAbort\ttimeout later"_ba};
        model.InsertNewRecords(lines, true);
        model.EndOfBatch();
        proxy.Attach();
    }

    QList<int> expected;
    for (int row = 0; row < store.Count(); ++row) {
        if (passes(row))
            expected.append(row);
    }
    QVERIFY(!expected.isEmpty() && expected.size() < store.Count());
    QCOMPARE(Shown(proxy), expected);
}

// The sort prepared on a worker orders the table as a sort by the texts;
// records that arrive meanwhile take their places by the same order.
void TestBigTable::sort_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("arrive");
    QTest::addColumn<bool>("readIn");
    QTest::addColumn<int>("share");
    QTest::newRow("message") << int(MessageColumn) << false << false << 0;
    QTest::newRow("exception, records arriving") << int(ExceptionColumn) << true << false << 0;
    // More than the window should place one by one: ordered again on workers.
    QTest::newRow("message, a log still read in") << int(MessageColumn) << false << true << 0;
    QTest::newRow("exception, records arriving, snapshot in shares")
        << int(ExceptionColumn) << true << false << Records / 4;
}

void TestBigTable::sort()
{
    QFETCH(int, column);
    QFETCH(bool, arrive);
    QFETCH(bool, readIn);
    QFETCH(int, share);
    const TShares shares(share);
    TZNLogTableModel model;
    Fill(model);
    TZNLogFilterProxy proxy(&model);
    TZNLogSorter sorter(model, proxy, nullptr);
    connect(&sorter, &TZNLogSorter::Ready, &proxy, [&](int AColumn, Qt::SortOrder AOrder) {
        proxy.SetSort(AColumn, AOrder);
        proxy.Attach();
    });
    sorter.Request(column, Qt::DescendingOrder);
    QVERIFY(sorter.IsPreparing());
    if (arrive) {
        std::vector<QByteArray> lines{"d\tt\t1\t\t\t\tEAbort\tnew one"_ba, "d\tt\t1\t\t\t\tZ\tnew two"_ba};
        model.InsertNewRecords(lines, true);
        model.EndOfBatch();
    }
    if (readIn)
        Fill(model);
    QTRY_VERIFY_WITH_TIMEOUT(!sorter.IsPreparing() && proxy.IsAttached(), 60000);
    if (arrive) {
        std::vector<QByteArray> lines{"d\tt\t1\t\t\t\tAAA\tlater"_ba};
        model.InsertNewRecords(lines, true);
        model.EndOfBatch();
    }
    const TZNRecordStore &store = model.Store();
    QList<int> expected(store.Count());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&](int A, int B) {
        return store.Collation().Compare(store.Text(B, TLogColumn(column)), store.Text(A, TLogColumn(column))) < 0;
    });
    QCOMPARE(Shown(proxy), expected);
}

// A drop-down's values from a snapshot taken in shares are those of one
// taken whole.
void TestBigTable::distinctValuesTakenInShares()
{
    TZNLogTableModel model;
    Fill(model);
    QList<QStringList> got;
    for (const int share : {0, Records / 4}) {
        const TShares shares(share);
        TZNColumnValues values;
        bool ready = false;
        connect(&values, &TZNColumnValues::Ready, this, [&](int, const QStringList &AValues) {
            got.append(AValues);
            ready = true;
        });
        values.Collect(model.Store(), ExceptionColumn, {});
        QVERIFY(values.IsCollecting());
        QTRY_VERIFY_WITH_TIMEOUT(ready, 30000);
    }
    QVERIFY(got[0].size() >= 3);
    QCOMPARE(got[1], got[0]);
}

QTEST_MAIN(TestBigTable)
#include "tst_ZNBigTable.moc"
