// The records of the plain table: placement of appended and new lines, the
// drain that feeds them, decoding, edits and bookmarks.

#include "ZNDistinctValues.h"
#include "ZNLogDrain.h"
#include "ZNReadStringsFromEndThread.h"
#include "ZNRecordStore.h"
#include "ZNSortKeys.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace {

QList<QByteArray> Rows(const TZNRecordStore &AStore)
{
    QList<QByteArray> rows;
    for (int row = 0; row < AStore.Count(); ++row)
        rows << AStore.OriginalRecord(row);
    return rows;
}

// "#" stands for the batch end marker, "#x" for the marker followed by x.
QByteArray Line(const QByteArray &AToken)
{
    if (AToken == "?p")
        return ZN_PROVISIONAL_MARKER;
    if (AToken == "?u")
        return ZN_PROVISIONAL_UPDATE_MARKER;
    if (AToken == "?f")
        return ZN_PROVISIONAL_FINAL_MARKER;
    if (AToken == "?x")
        return ZN_PROVISIONAL_FINISH_MARKER;
    if (AToken == "?d")
        return ZN_PROVISIONAL_DROP_MARKER;
    return AToken.startsWith('#') ? ZN_BATCH_END_MARKER + AToken.mid(1) : AToken;
}

// "R" (reader) or "M" (monitor) followed by lines separated by "|".
std::pair<std::deque<QByteArray>, bool> Batch(const QByteArray &AAdd)
{
    std::deque<QByteArray> lines;
    for (const QByteArray &token : AAdd.mid(1).split('|'))
        lines.push_back(Line(token));
    return {std::move(lines), AAdd.startsWith('M')};
}

// Forwards to a store and checks what every call hands over.
class TCheckingSink : public TZNRecordSink
{
public:
    explicit TCheckingSink(TZNRecordStore &AStore, qsizetype ARunLength) : FStore(AStore), FRunLength(ARunLength) {}

    void InsertNewRecords(std::span<QByteArray> ALines, bool ANewRecords) override
    {
        if (ALines.empty() || qsizetype(ALines.size()) > FRunLength)
            Problem = "run of " + QByteArray::number(qsizetype(ALines.size())) + " lines";
        for (const QByteArray &line : ALines) {
            if (line.isEmpty())
                Problem = "empty line handed over";
            if (ANewRecords && line.startsWith("{") && line.size() == ZN_BATCH_END_MARKER.size())
                Problem = "marker handed over: " + line;
        }
        FStore.InsertNewRecords(ALines, ANewRecords);
    }
    void EndOfBatch() override { FStore.EndOfBatch(); }
    void InsertProvisionalRecord(QByteArray ALine) override { FStore.InsertProvisionalRecord(std::move(ALine)); }
    void ReplaceProvisionalRecord(QByteArray ALine, bool AFinal) override
    {
        FStore.ReplaceProvisionalRecord(std::move(ALine), AFinal);
    }
    void FinishProvisionalRecord() override { FStore.FinishProvisionalRecord(); }
    void DropProvisionalRecord() override
    {
        Dropped += FStore.ProvisionalRow() >= 0;
        FStore.DropProvisionalRecord();
    }

    QByteArray Problem;
    // Records inserted and gone again.
    qsizetype Dropped = 0;

private:
    TZNRecordStore &FStore;
    qsizetype FRunLength;
};

// One line of the plain log, Windows-1251.
const QByteArray gLine = "01.02.2024\t10:11:12\t77\tDC\t\xc8\xe2\xe0\xed\xee\xe2 \xc8.\xc8.\t\t"
                         "EError\t\xce\xf8\xe8\xe1\xea\xe0 \xe7\xe0\xef\xe8\xf1\xe8 <- A.B\tmod.exe"_ba;

void WriteFile(const QString &AName, const QByteArray &ABytes, QIODevice::OpenMode AMode = QIODevice::WriteOnly)
{
    QFile file(AName);
    if (!file.open(AMode) || file.write(ABytes) != ABytes.size())
        qFatal("cannot write %s", qPrintable(AName));
}

// Hands the lines of an open log to the store as the backward reader does:
// newest first, each with its place, none kept by the store.
void InsertFromFile(TZNRecordStore &AStore, const TZNLogFile &AFile, const QByteArray &AContent)
{
    std::vector<QByteArray> lines;
    std::vector<TZNLinePlace> places;
    qint64 start = 0;
    for (const QByteArray &line : AContent.split('\n')) {
        QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        if (!text.isEmpty()) {
            places.push_back({AFile.Source(), start, text.size(), {}, {}});
            lines.push_back(std::move(text));
        }
        start += line.size() + 1;
    }
    std::reverse(lines.begin(), lines.end());
    std::reverse(places.begin(), places.end());
    AStore.InsertNewRecordsAt(lines, places, false);
}

} // namespace

class TestRecordStore : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void drain_data();
    void drain();
    void expiredDeadlineStillMakesProgress();
    void sortsInTheUsersLanguage_data();
    void sortsInTheUsersLanguage();
    void text();
    void otherCodePage();
    void setText_data();
    void setText();
    void editsAndBookmarksFollowTheirRecord();
    void clearForgetsEverything();
    void manyRecords();
    void linesReadFromTheirFile_data();
    void linesReadFromTheirFile();
    void manyFileRecordsOutOfOrder();
    void linesFarIntoTheirFile_data();
    void linesFarIntoTheirFile();
    void longLineReadInTheShownPartsOnly_data();
    void longLineReadInTheShownPartsOnly();
    void distinctValues_data();
    void distinctValues();
    void currentRowsFollowTheRecords_data();
    void currentRowsFollowTheRecords();
    void snapshotInShares_data();
    void snapshotInShares();
    void filterMarksOnlyForTheRecordsTested_data();
    void filterMarksOnlyForTheRecordsTested();
    void sortKeysFromAnotherThread_data();
    void sortKeysFromAnotherThread();
    void sortKeysPastWhatTheirBeginningsTell_data();
    void sortKeysPastWhatTheirBeginningsTell();
    void sortKeysGiveUpWhenTheLogChangesMidway_data();
    void sortKeysGiveUpWhenTheLogChangesMidway();
    void textsTooFarForARecordToKeep();
    void ranksAsTheCollatorOrders_data();
    void ranksAsTheCollatorOrders();
};

void TestRecordStore::placement_data()
{
    QTest::addColumn<QList<QByteArray>>("operations"); // +X append, *X new record, | end of batch
    QTest::addColumn<QList<QByteArray>>("rows");
    QTest::addColumn<int>("lastInserted");

    QTest::newRow("appended lines keep their order")
        << QList<QByteArray>{"+C", "+B", "+A"} << QList<QByteArray>{"C", "B", "A"} << -1;
    QTest::newRow("new records go on top in arrival order")
        << QList<QByteArray>{"+C", "+B", "+A", "*E", "*D"} << QList<QByteArray>{"E", "D", "C", "B", "A"} << 1;
    QTest::newRow("batch end restarts at row 0")
        << QList<QByteArray>{"+C", "+B", "+A", "*E", "*D", "|", "*F"}
        << QList<QByteArray>{"F", "E", "D", "C", "B", "A"} << 0;
    QTest::newRow("two closed batches")
        << QList<QByteArray>{"*B", "*A", "|", "*D", "*C", "|"} << QList<QByteArray>{"D", "C", "B", "A"} << -1;
    QTest::newRow("batch end without a batch changes nothing")
        << QList<QByteArray>{"|", "+A", "|", "+B"} << QList<QByteArray>{"A", "B"} << -1;
    QTest::newRow("appended line during a batch goes to the bottom")
        << QList<QByteArray>{"+A", "*E", "+B", "*D"} << QList<QByteArray>{"E", "D", "A", "B"} << 1;
    QTest::newRow("same line twice gives two records")
        << QList<QByteArray>{"+A", "+A", "*B", "*B"} << QList<QByteArray>{"B", "B", "A", "A"} << 1;
    QTest::newRow("batch into an empty store") << QList<QByteArray>{"*A", "*B"} << QList<QByteArray>{"A", "B"} << 1;
}

void TestRecordStore::placement()
{
    QFETCH(QList<QByteArray>, operations);
    QFETCH(QList<QByteArray>, rows);
    QFETCH(int, lastInserted);

    TZNRecordStore store;
    QCOMPARE(store.LastInsertedRecordIndex(), -1);
    for (const QByteArray &operation : operations) {
        if (operation == "|") {
            store.EndOfBatch();
            continue;
        }
        const bool newRecords = operation.startsWith('*');
        const int row = store.InsertionRow(newRecords);
        store.InsertNewRecord(operation.mid(1), newRecords);
        QCOMPARE(store.OriginalRecord(row), operation.mid(1));
        if (newRecords)
            QCOMPARE(store.LastInsertedRecordIndex(), row);
    }
    QCOMPARE(Rows(store), rows);
    QCOMPARE(store.Count(), rows.size());
    QCOMPARE(store.LastInsertedRecordIndex(), lastInserted);
    QCOMPARE(store.InsertionRow(true), lastInserted + 1);
    QCOMPARE(store.InsertionRow(false), store.Count());
}

void TestRecordStore::drain_data()
{
    QTest::addColumn<QList<QByteArray>>("adds"); // see Batch()
    QTest::addColumn<QList<QByteArray>>("rows"); // see Line()
    QTest::addColumn<int>("provisionalRow");

    QTest::newRow("appended lines without the empty ones")
        << QList<QByteArray>{"RC||B|A|"} << QList<QByteArray>{"C", "B", "A"} << -1;
    QTest::newRow("reader lines then two monitor batches")
        << QList<QByteArray>{"RC|B|A", "ME|D|#", "MF"} << QList<QByteArray>{"F", "E", "D", "C", "B", "A"} << -1;
    QTest::newRow("marker closes a batch and is no record")
        << QList<QByteArray>{"MB|A|#|D|C|#"} << QList<QByteArray>{"D", "C", "B", "A"} << -1;
    QTest::newRow("marker among reader lines is a record")
        << QList<QByteArray>{"RA|#|B"} << QList<QByteArray>{"A", "#", "B"} << -1;
    QTest::newRow("marker with a blank is a record")
        << QList<QByteArray>{"MA|# |B"} << QList<QByteArray>{"A", "# ", "B"} << -1;
    QTest::newRow("empty monitor lines are skipped")
        << QList<QByteArray>{"MB||A|#|"} << QList<QByteArray>{"B", "A"} << -1;
    QTest::newRow("monitor lines added in pieces")
        << QList<QByteArray>{"MB", "MA|#", "MC"} << QList<QByteArray>{"C", "B", "A"} << -1;
    QTest::newRow("monitor batch before reader lines")
        << QList<QByteArray>{"MZ|#", "RA|B"} << QList<QByteArray>{"Z", "A", "B"} << -1;
    QTest::newRow("reader lines while a batch is open")
        << QList<QByteArray>{"ME", "RA", "MD|#"} << QList<QByteArray>{"E", "D", "A"} << -1;
    QTest::newRow("only empty lines and markers") << QList<QByteArray>{"R|", "M#||#"} << QList<QByteArray>{} << -1;
    // "?p" new provisional record, "?u" update, "?f" final, "?x" finished as it
    // stands, "?d" dropped.
    QTest::newRow("provisional record on top of its batch")
        << QList<QByteArray>{"MB|A|#", "M?p|C1|#"} << QList<QByteArray>{"C1", "B", "A"} << 0;
    QTest::newRow("provisional record grows in place")
        << QList<QByteArray>{"MA|#", "M?p|B1|#", "M?u|B12|#", "M?u|B123|#"} << QList<QByteArray>{"B123", "A"} << 0;
    QTest::newRow("finished by the oldest line of a batch, under newer lines")
        << QList<QByteArray>{"MA|#", "M?p|B1|#", "M|D|C|?f|B12|#"} << QList<QByteArray>{"D", "C", "B12", "A"} << -1;
    QTest::newRow("a new provisional record over the finished one")
        << QList<QByteArray>{"M?p|B1|#", "M?f|B12|#", "M?p|C1|#"} << QList<QByteArray>{"C1", "B12"} << 0;
    QTest::newRow("finished as it stands, then lines over it")
        << QList<QByteArray>{"M?p|B1|#", "M?x|#", "MC|#"} << QList<QByteArray>{"C", "B1"} << -1;
    QTest::newRow("lines of another file over a provisional record keep it found")
        << QList<QByteArray>{"MA|#", "M?p|B1|#", "MY|X|#", "MZ|#", "M?f|B12|#"}
        << QList<QByteArray>{"Z", "Y", "X", "B12", "A"} << -1;
    QTest::newRow("marker and line taken apart") << QList<QByteArray>{"M?p", "MB1|#", "M?u", "MB12|#"}
                                                  << QList<QByteArray>{"B12"} << 0;
    QTest::newRow("reader lines below a provisional record")
        << QList<QByteArray>{"M?p|B1|#", "RA", "M?u|B12|#"} << QList<QByteArray>{"B12", "A"} << 0;
    QTest::newRow("provisional record dropped")
        << QList<QByteArray>{"MA|#", "M?p|B1|#", "M?d|#"} << QList<QByteArray>{"A"} << -1;
    QTest::newRow("dropped under a newer batch")
        << QList<QByteArray>{"MA|#", "M?p|B1|#", "MD|C|#", "M?d|#", "ME|#"} << QList<QByteArray>{"E", "D", "C", "A"}
        << -1;
    QTest::newRow("dropped from the top of its open batch, the batch going on below")
        << QList<QByteArray>{"MA|#", "M?p|C1|B", "M?d", "MZ|#"} << QList<QByteArray>{"B", "Z", "A"} << -1;
    QTest::newRow("dropped, then a new provisional record")
        << QList<QByteArray>{"M?p|B1|#", "M?d|#", "M?p|C1|#"} << QList<QByteArray>{"C1"} << 0;
    QTest::newRow("drop without a provisional record") << QList<QByteArray>{"MA|#", "M?d|#"}
                                                       << QList<QByteArray>{"A"} << -1;
}

void TestRecordStore::drain()
{
    QFETCH(QList<QByteArray>, adds);
    QFETCH(QList<QByteArray>, rows);
    QFETCH(int, provisionalRow);

    QList<QByteArray> expected;
    for (const QByteArray &row : rows)
        expected << Line(row);

    // The result must not depend on how the work is cut into runs and slices.
    for (const qsizetype runLength : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(4096)}) {
        for (const bool sliced : {false, true}) {
            const QByteArray how = "run length " + QByteArray::number(runLength) + (sliced ? ", sliced" : "");
            TZNRecordStore store;
            TCheckingSink sink(store, runLength);
            TZNLogDrain drain;
            for (const QByteArray &add : adds) {
                auto [lines, newRecords] = Batch(add);
                drain.Add(std::move(lines), newRecords);
            }
            qsizetype inserted = 0;
            for (int call = 0; call < 100 && drain.HasPending(); ++call)
                inserted += drain.InsertInto(sink, sliced ? QDeadlineTimer(0) : QDeadlineTimer(QDeadlineTimer::Forever),
                                             runLength);
            QVERIFY2(!drain.HasPending(), how.constData());
            QVERIFY2(sink.Problem.isEmpty(), (how + ": " + sink.Problem).constData());
            QVERIFY2(Rows(store) == expected, how.constData());
            QCOMPARE(inserted - sink.Dropped, expected.size());
            QCOMPARE(store.ProvisionalRow(), provisionalRow);
        }
    }
}

void TestRecordStore::sortsInTheUsersLanguage_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QStringList>("texts"); // in the order expected
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QTest::newRow("Ё beside Е, not after Я")
        << russian << QStringList{u"ВОРОБЬЁВА"_s, u"ЕГОРОВ"_s, u"ЁЛКИН"_s, u"ЖУКОВ"_s, u"ЯКОВЛЕВ"_s};
    QTest::newRow("small and capital letters together")
        << russian << QStringList{u"анна"_s, u"Анна"_s, u"борис"_s, u"Борис"_s};
    QTest::newRow("digits, then Cyrillic before Latin, as Russian orders them")
        << russian << QStringList{u"10"_s, u"9a"_s, u"Сервер"_s, u"Client.exe"_s, u"server.exe"_s};
    QTest::newRow("equal under the collation: still a fixed order")
        << russian << QStringList{u"е"_s, u"ё"_s};
}

void TestRecordStore::sortsInTheUsersLanguage()
{
    QFETCH(QLocale, locale);
    QFETCH(QStringList, texts);
#ifdef Q_OS_WIN
    // The system's collation orders the scripts as it will (Wine's puts
    // Latin first); the tables of Linux's are not asked of it.
    if (QTest::currentDataTag() == QByteArrayView("digits, then Cyrillic before Latin, as Russian orders them"))
        QSKIP("the order of scripts is the system's");
#endif
    const TZNCollation collation(locale);
    QStringList shuffled = texts;
    std::reverse(shuffled.begin(), shuffled.end());
    collation.Sort(shuffled);
    QCOMPARE(shuffled, texts);

    // The store orders its records the same, prepared for a sort or not.
    TZNRecordStore store;
    store.SetCollation(collation);
    for (auto text = texts.crbegin(); text != texts.crend(); ++text)
        store.InsertNewRecord("01.02.2024\t10:11:12\t77\tDC\t" + store.CodePage().FromUnicode(*text), false);
    for (const bool prepared : {false, true}) {
        if (prepared)
            store.PrepareSort(UserColumn);
        std::vector<int> rows(size_t(store.Count()));
        std::iota(rows.begin(), rows.end(), 0);
        std::sort(rows.begin(), rows.end(), [&](int A, int B) { return store.Compare(A, B, UserColumn) < 0; });
        QStringList sorted;
        for (const int row : rows)
            sorted << store.Text(row, UserColumn);
        QCOMPARE(sorted, texts);
    }
}

void TestRecordStore::expiredDeadlineStillMakesProgress()
{
    TZNRecordStore store;
    TZNLogDrain drain;
    drain.Add({"A", "B", "C", "D", "E"}, false);
    const qsizetype inserted = drain.InsertInto(store, QDeadlineTimer(0), 2);
    QVERIFY(inserted > 0);
    QVERIFY(inserted <= 2);
    QVERIFY(drain.HasPending());
    QCOMPARE(store.Count(), inserted);

    drain.Clear();
    QVERIFY(!drain.HasPending());
    QCOMPARE(drain.InsertInto(store), 0);
    QCOMPARE(store.Count(), inserted);
}

void TestRecordStore::text()
{
    TZNRecordStore store;
    store.InsertNewRecord(gLine, false);
    store.InsertNewRecord("  only a date  "_ba, false);

    QCOMPARE(store.Text(0, DateColumn), u"01.02.2024"_s);
    QCOMPARE(store.Text(0, UserColumn), u"Иванов И.И."_s);
    QCOMPARE(store.Text(0, MessageColumn), u"Ошибка записи"_s);
    QCOMPARE(store.Text(0, StackColumn), u"<- A.B"_s);
    QCOMPARE(store.Text(0, ModuleColumn), u"mod.exe"_s);
    QCOMPARE(store.Text(0, OriginalRecordColumn),
             u"01.02.2024\t10:11:12\t77\tDC\tИванов И.И.\t\tEError\tОшибка записи <- A.B\tmod.exe"_s);

    // Present but empty differs from absent.
    QVERIFY(store.HasValue(0, InfoColumn));
    QCOMPARE(store.Text(0, InfoColumn), QString());
    QVERIFY(!store.HasValue(0, AdditionalInfoColumn));
    QVERIFY(!store.HasValue(0, VersionColumn));
    QCOMPARE(store.Text(0, VersionColumn), QString());

    QCOMPARE(store.Text(1, DateColumn), u"only a date"_s);
    QCOMPARE(store.Text(1, OriginalRecordColumn), u"  only a date  "_s);
    for (int column = TimeColumn; column < ZN_LOG_COLUMN_COUNT; ++column)
        QVERIFY2(!store.HasValue(1, TLogColumn(column)), LogColumnInfo(TLogColumn(column)).Name);
}

void TestRecordStore::otherCodePage()
{
    const std::optional<TZNCodePage> utf8 = TZNCodePage::ByName(u"utf-8"_s);
    QVERIFY(utf8);
    TZNRecordStore store(*utf8);
    store.InsertNewRecord(u"дата\tвремя\t№1"_s.toUtf8(), false);
    QCOMPARE(store.Text(0, DateColumn), u"дата"_s);
    QCOMPARE(store.Text(0, TimeColumn), u"время"_s);
    QCOMPARE(store.Text(0, TIDColumn), u"№1"_s);
}

void TestRecordStore::setText_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("editable");

    for (int column = BookmarkColumn; column < ZN_LOG_COLUMN_COUNT; ++column) {
        const bool editable =
            column == DevCodeColumn || column == InfoColumn || column == LocalUserColumn || column == ExceptionShowed;
        QTest::newRow(LogColumnInfo(TLogColumn(column)).Name) << column << editable;
    }
}

void TestRecordStore::setText()
{
    QFETCH(int, column);
    QFETCH(bool, editable);

    TZNRecordStore store;
    store.InsertNewRecord(gLine, false);
    QList<QString> before;
    for (int c = OriginalRecordColumn; c < ZN_LOG_COLUMN_COUNT; ++c)
        before << store.Text(0, TLogColumn(c));
    const TZNRecordFields fieldsBefore = store.Fields(0);

    QCOMPARE(store.SetText(0, TLogColumn(column), u"правка"_s), editable);

    for (int c = OriginalRecordColumn; c < ZN_LOG_COLUMN_COUNT; ++c) {
        const QString expected = editable && c == column ? u"правка"_s : before[c - OriginalRecordColumn];
        QVERIFY2(store.Text(0, TLogColumn(c)) == expected, LogColumnInfo(TLogColumn(c)).Name);
    }
    if (editable)
        QVERIFY(store.HasValue(0, TLogColumn(column)));
    // The line itself is never changed.
    QCOMPARE(store.OriginalRecord(0), gLine);
    QVERIFY(store.Fields(0).Spans == fieldsBefore.Spans);
}

void TestRecordStore::editsAndBookmarksFollowTheirRecord()
{
    TZNRecordStore store;
    store.InsertNewRecord("A\t\t\t\t\t\t\t\t\t\t\t\t\t"_ba, false);
    store.InsertNewRecord("B"_ba, false);
    QVERIFY(!store.Bookmark(0));
    QVERIFY(!store.Bookmark(1));

    // LocalUserColumn has no value in "B"; an edit gives it one.
    QVERIFY(!store.HasValue(1, LocalUserColumn));
    QVERIFY(store.SetText(1, LocalUserColumn, u"кто-то"_s));
    QVERIFY(store.HasValue(1, LocalUserColumn));
    store.SetBookmark(1, true);
    QVERIFY(store.Bookmark(1));

    // Two new records push "B" down to row 3.
    store.InsertNewRecord("B"_ba, true);
    store.InsertNewRecord("C"_ba, true);
    QCOMPARE(store.OriginalRecord(3), "B"_ba);
    QCOMPARE(store.Text(3, LocalUserColumn), u"кто-то"_s);
    QVERIFY(store.Bookmark(3));
    // The same line inserted again is another record, without the edit.
    QCOMPARE(store.OriginalRecord(0), "B"_ba);
    QVERIFY(!store.HasValue(0, LocalUserColumn));
    QVERIFY(!store.Bookmark(0));
    // Marks made on the open batch stay with it when it closes.
    store.SetBookmark(1, true);
    QVERIFY(store.SetText(1, InfoColumn, u"пакет"_s));

    store.EndOfBatch();
    QCOMPARE(store.OriginalRecord(1), "C"_ba);
    QVERIFY(store.Bookmark(1));
    QCOMPARE(store.Text(1, InfoColumn), u"пакет"_s);
    store.InsertNewRecord("D"_ba, true);
    QVERIFY(!store.Bookmark(0));
    QVERIFY(store.Bookmark(2));
    QCOMPARE(store.Text(2, InfoColumn), u"пакет"_s);
    QCOMPARE(store.Text(4, LocalUserColumn), u"кто-то"_s);
    QVERIFY(store.Bookmark(4));
    store.SetBookmark(4, false);
    QVERIFY(!store.Bookmark(4));
    QVERIFY(!store.Bookmark(3));
}

void TestRecordStore::clearForgetsEverything()
{
    TZNRecordStore store;
    store.InsertNewRecord("x\ty"_ba, false);
    store.InsertNewRecord("new"_ba, true);
    QVERIFY(store.SetText(1, InfoColumn, u"edited"_s));
    store.SetBookmark(1, true);
    (void)store.Text(1, TimeColumn);

    store.Clear();
    QCOMPARE(store.Count(), 0);
    QCOMPARE(store.LastInsertedRecordIndex(), -1);
    QCOMPARE(store.InsertionRow(true), 0);

    store.InsertNewRecord("p\tq"_ba, false);
    QCOMPARE(store.Count(), 1);
    QCOMPARE(store.Text(0, TimeColumn), u"q"_s);
    QVERIFY(!store.HasValue(0, InfoColumn));
    QVERIFY(!store.Bookmark(0));
}

// Records keep where their lines lie, not their bytes: what becomes of the
// file afterwards decides what they show, and they never show other text.
void TestRecordStore::linesReadFromTheirFile_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QList<QByteArray>>("expected");
    const QList<QByteArray> asWritten{"03.01.2024\tthird", "02.01.2024\tsecond", "01.01.2024\tfirst"};
    const QByteArray gone = ZN_UNAVAILABLE_LINE;
    QTest::newRow("as written") << u""_s << asWritten;
    QTest::newRow("grown") << u"append"_s << asWritten;
    QTest::newRow("deleted: its handle is kept") << u"delete"_s << asWritten;
    QTest::newRow("deleted and created anew: two generations")
        << u"recreate"_s << QList<QByteArray>{asWritten + QList<QByteArray>{"04.01.2024\tnew file"}};
    QTest::newRow("truncated") << u"truncate"_s << QList<QByteArray>{gone, gone, gone};
    QTest::newRow("cut behind its first line") << u"cut"_s << QList<QByteArray>{gone, gone, asWritten.last()};
    QTest::newRow("written over with lines of the same lengths")
        << u"overwrite"_s << QList<QByteArray>{gone, gone, gone};
}

void TestRecordStore::linesReadFromTheirFile()
{
    QFETCH(QString, change);
    QFETCH(QList<QByteArray>, expected);
    QTemporaryDir dir;
    const QString name = dir.filePath(u"log.log"_s);
    const QByteArray content = "01.01.2024\tfirst\r\n02.01.2024\tsecond\r\n03.01.2024\tthird\r\n";
    WriteFile(name, content);
    TZNRecordStore store;
    {
        TZNLogFile file;
        QCOMPARE(file.Open(name), TZNLogFile::TOpenResult::Opened);
        InsertFromFile(store, file, content);
    } // the reader's own handle is closed; the records keep theirs
    if (change == u"append") {
        WriteFile(name, "05.01.2024\tlater\r\n", QIODevice::Append);
    } else if (change == u"delete") {
        QVERIFY(QFile::remove(name));
    } else if (change == u"recreate") {
#ifdef Q_OS_WIN
        // Wine, as Windows before POSIX deletion, keeps the name of a
        // deleted file while a handle holds it.
        QSKIP("a deleted file's name is not free while it is open");
#endif
        QVERIFY(QFile::remove(name));
        const QByteArray anew = "04.01.2024\tnew file\r\n";
        WriteFile(name, anew);
        TZNLogFile file;
        QCOMPARE(file.Open(name), TZNLogFile::TOpenResult::Opened);
        InsertFromFile(store, file, anew);
    } else if (change == u"truncate") {
        QVERIFY(QFile::resize(name, 0));
    } else if (change == u"cut") {
        QVERIFY(QFile::resize(name, 20));
    } else if (change == u"overwrite") {
        WriteFile(name, "11.11.2011\tFIRST\r\n12.12.2012\tSECOND\r\n13.12.2013\tTHIRD\r\n", QIODevice::ReadWrite);
    }
    QCOMPARE(Rows(store), expected);
    // Another thread reads a record by its reference alone, the same way.
    for (int row = 0; row < store.Count(); ++row)
        QCOMPARE(store.LineRef(row).Read(), expected[row]);
    // Columns of an unavailable line read as that line's columns: no crash,
    // no text of what lies there now.
    for (int row = 0; row < store.Count(); ++row) {
        for (int column = 0; column < ZN_LOG_COLUMN_COUNT; ++column)
            QVERIFY(!store.Text(row, TLogColumn(column)).contains(u"FIRST"_s));
    }
}

void TestRecordStore::linesFarIntoTheirFile_data()
{
    QTest::addColumn<qint64>("start");
    QTest::newRow("past 4 GiB") << (qint64(5) << 30);
    QTest::newRow("ending just below 1 TiB") << (qint64(1) << 40) - 100;
    QTest::newRow("past 1 TiB: kept in memory") << (qint64(1) << 40) + 10;
}

// A record keeps its line's offset in fewer bits than a file's: lines far
// into a (sparse) log read as written, whether referred to or kept.
void TestRecordStore::linesFarIntoTheirFile()
{
    QFETCH(qint64, start);
    QTemporaryDir dir;
    const QString name = dir.filePath(u"far.log"_s);
    const QByteArray first = "01.01.2024\tat the beginning";
    const QByteArray far = "02.01.2024\tfar into the log";
    {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(first + "\r\n"), first.size() + 2);
        if (!file.seek(start) || file.write(far + "\r\n") != far.size() + 2)
            QSKIP("the file system holds no sparse file this large");
    }
    TZNRecordStore store;
    TZNLogFile file;
    QCOMPARE(file.Open(name), TZNLogFile::TOpenResult::Opened);
    std::vector<QByteArray> lines{far, first};
    std::vector<TZNLinePlace> places{{file.Source(), start, far.size(), {}, {}}, {file.Source(), 0, first.size(), {}, {}}};
    store.InsertNewRecordsAt(lines, places, false);
    QCOMPARE(Rows(store), (QList<QByteArray>{far, first}));
    QCOMPARE(store.LineRef(0).Read(), far);
    QCOMPARE(store.Text(0, DateColumn), u"02.01.2024"_s);
    QList<QByteArray> seen;
    store.Snapshot().ForEachLine(0, 2, [&](int, QByteArrayView ALine) { seen.append(ALine.toByteArray()); });
    QCOMPARE(seen, (QList<QByteArray>{far, first}));
}

namespace {

// Bytes this process has read so far (Linux); -1 where that is not known.
qint64 BytesRead()
{
    QFile io(u"/proc/self/io"_s);
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    }
    return -1;
}

} // namespace

void TestRecordStore::longLineReadInTheShownPartsOnly_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("maxLength");
    QTest::newRow("date, before the long field") << int(DateColumn) << 2000;
    QTest::newRow("message as the table shows it") << int(MessageColumn) << 2000;
    QTest::newRow("stack as its pane shows it") << int(StackColumn) << 256 * 1024 + 1;
    QTest::newRow("additional information, at the long field's end") << int(AdditionalInfoColumn) << 64 * 1024 + 1;
    QTest::newRow("module, after the long field") << int(ModuleColumn) << 2000;
    QTest::newRow("raw line as its pane shows it") << int(OriginalRecordColumn) << 32 * 1024 + 1;
    QTest::newRow("whole exception class") << int(ExceptionColumn) << -1;
}

// A record of megabytes (a stack of a million frames, a memory report) is
// shown a screen at a time: the window reads of its line only the parts it
// shows, found by the reader, and still tells a line written over.
void TestRecordStore::longLineReadInTheShownPartsOnly()
{
    QFETCH(int, column);
    QFETCH(int, maxLength);
    if (BytesRead() < 0)
        QSKIP("needs /proc/self/io");
    QByteArray stack;
    for (int i = 0; stack.size() < 3 * TZNRecordStore::LongLine; ++i)
        stack += " <- Unit" + QByteArray::number(i) + ".TForm.Proc (" + QByteArray::number(i % 997) + ")";
    const QByteArray longLine = "01.02.2024\t10:11:12\t77\tDC\tuser\t\tEError\tfailed" + stack +
                                " <- ADDITIONAL INFO: Unit1.TForm.Proc(Id=62201)\tmod.exe\t1.0";
    const QByteArray content = "01.02.2024\t10:11:11\tfirst\r\n" + longLine + "\r\n01.02.2024\t10:11:13\tlast\r\n";
    QTemporaryDir dir;
    const QString name = dir.filePath(u"long.log"_s);
    WriteFile(name, content);
    TZNLogFile file;
    QCOMPARE(file.Open(name), TZNLogFile::TOpenResult::Opened);
    // The same records, read whole: what the parts must equal.
    TZNRecordStore whole;
    InsertFromFile(whole, file, content);
    TZNRecordStore store;
    std::vector<QByteArray> lines{"01.02.2024\t10:11:13\tlast", longLine, "01.02.2024\t10:11:11\tfirst"};
    const qint64 longStart = content.indexOf(longLine);
    std::vector<TZNLinePlace> places{
        {file.Source(), longStart + longLine.size() + 2, lines[0].size(), {}, {}},
        {file.Source(), longStart, longLine.size(), {}, store.LineDigester()(longLine)},
        {file.Source(), 0, lines[2].size(), {}, {}}};
    store.InsertNewRecordsAt(lines, places, false);
    QCOMPARE(store.LineLength(1), longLine.size());

    const qint64 before = BytesRead();
    const QString text = store.Text(1, TLogColumn(column), maxLength);
    const qint64 read = BytesRead() - before;
    QCOMPARE(text, whole.Text(1, TLogColumn(column), maxLength));
    QVERIFY(!text.isEmpty());
    QVERIFY2(read < qMax(maxLength, 2000) + 64 * 1024, qPrintable(u"read %1 bytes"_s.arg(read)));
    // Its neighbours read as ever.
    QCOMPARE(store.Text(0, DateColumn), u"01.02.2024"_s);

    // The line written over at its start: no part of it is shown as it was.
    QFile over(name);
    QVERIFY(over.open(QIODevice::ReadWrite) && over.seek(longStart) && over.write("11.11.2011") == 10);
    over.close();
    const QByteArray unavailable = maxLength < 0 ? ZN_UNAVAILABLE_LINE : ZN_UNAVAILABLE_LINE.first(qMin(qsizetype(maxLength), ZN_UNAVAILABLE_LINE.size()));
    QCOMPARE(store.Text(1, TLogColumn(column), maxLength).toLatin1(), unavailable);
}

// More records than the line cache holds, from a file, read in a random
// order: each read brings its neighbours, and every record reads as written.
void TestRecordStore::manyFileRecordsOutOfOrder()
{
    constexpr int Total = 60000;
    QTemporaryDir dir;
    const QString name = dir.filePath(u"many.log"_s);
    QByteArray content;
    for (int i = 0; i < Total; ++i)
        content += "line\t" + QByteArray::number(i) + '\t' + QByteArray(i % 700, 'x') + "\r\n";
    WriteFile(name, content);
    TZNLogFile file;
    QCOMPARE(file.Open(name), TZNLogFile::TOpenResult::Opened);
    TZNRecordStore store;
    InsertFromFile(store, file, content);
    QCOMPARE(store.Count(), Total);
    QRandomGenerator random(7);
    for (int n = 0; n < 20000; ++n) {
        const int row = int(random.bounded(Total));
        const int i = Total - 1 - row;
        QCOMPARE(store.Text(row, TimeColumn), QString::number(i));
        QCOMPARE(store.OriginalRecord(row).size(), qsizetype(5 + QByteArray::number(i).size() + 1 + i % 700));
    }
}

// A column's distinct values from a snapshot, on one thread or several,
// from records read from a file and kept ones, with edited cells; cancelled,
// nothing.
void TestRecordStore::distinctValues_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("cancelled");
    QTest::newRow("one thread") << 1 << false;
    QTest::newRow("two threads") << 2 << false;
    QTest::newRow("more threads than records") << 64 << false;
    QTest::newRow("cancelled") << 2 << true;
}

void TestRecordStore::distinctValues()
{
    QFETCH(int, threads);
    QFETCH(bool, cancelled);
    QTemporaryDir dir;
    const QString name = dir.filePath(u"log.log"_s);
    QByteArray content;
    for (int i = 0; i < 20000; ++i)
        content += "d\tt\tm\t\t\t" + (i % 3 ? QByteArray("EAbort") : QByteArray("\xc5\xf0\xee")) + "\r\n";
    WriteFile(name, content);
    TZNLogFile file;
    QCOMPARE(file.Open(name), TZNLogFile::TOpenResult::Opened);
    TZNRecordStore store;
    InsertFromFile(store, file, content);
    store.InsertNewRecord("d\tt\tm\t\t\tEKept", true);
    store.InsertNewRecord("d\tt\tm\t\t\t", true);
    // An edited cell counts with its text, the same record's other cells as read.
    QVERIFY(store.SetText(5, InfoColumn, u"Правка"_s));
    QVERIFY(store.SetText(6, DevCodeColumn, u"other"_s));
    const TZNLineSnapshot snapshot = store.Snapshot();
    // The store may change afterwards: the snapshot stands.
    store.Clear();
    std::atomic<bool> cancel{cancelled};
    const QStringList values = ZNDistinctValues(snapshot, InfoColumn, TZNCodePage::Windows1251(),
                                                TZNCollation::System(), &cancel, threads);
    QStringList expected{u"EAbort"_s, u"EKept"_s, u"Еро"_s, u"Правка"_s};
    TZNCollation::System().Sort(expected);
    QCOMPARE(values, cancelled ? QStringList() : expected);
}

// A worker's results for a snapshot reach the records where they are now:
// a provisional record dropped meanwhile is not there, and the records
// behind it are still found.
void TestRecordStore::currentRowsFollowTheRecords_data()
{
    QTest::addColumn<bool>("drop");
    QTest::addColumn<int>("onTop");
    QTest::addColumn<int>("appended");
    QTest::newRow("nothing changed") << false << 0 << 0;
    QTest::newRow("the provisional record dropped") << true << 0 << 0;
    QTest::newRow("dropped, and records arrived on top and below") << true << 3 << 2;
    // As many records as before, in other rows.
    QTest::newRow("dropped, and one record arrived on top") << true << 1 << 0;
}

void TestRecordStore::currentRowsFollowTheRecords()
{
    QFETCH(bool, drop);
    QFETCH(int, onTop);
    QFETCH(int, appended);
    TZNRecordStore store;
    for (int i = 0; i < 4; ++i)
        store.InsertNewRecord("old " + QByteArray::number(i), false);
    store.InsertProvisionalRecord("provisional");
    for (int i = 0; i < 3; ++i)
        store.InsertNewRecord("new " + QByteArray::number(i), true);
    store.EndOfBatch();
    const TZNLineSnapshot snapshot = store.Snapshot();
    if (drop)
        store.DropProvisionalRecord();
    for (int i = 0; i < onTop; ++i)
        store.InsertNewRecord("later " + QByteArray::number(i), true);
    store.EndOfBatch();
    for (int i = 0; i < appended; ++i)
        store.InsertNewRecord("appended " + QByteArray::number(i), false);
    const std::vector<int> rowOf = store.CurrentRows(snapshot);
    QCOMPARE(int(rowOf.size()), snapshot.Count());
    for (int at = 0; at < snapshot.Count(); ++at) {
        const QByteArray line = snapshot.Kept(at);
        if (drop && line == "provisional") {
            QCOMPARE(rowOf[size_t(at)], -1);
            continue;
        }
        QVERIFY2(rowOf[size_t(at)] >= 0, line.constData());
        QCOMPARE(store.OriginalRecord(rowOf[size_t(at)]), line);
    }
}

// A snapshot taken a share at a time, the table changing between shares:
// it holds the records there were at its first share, in order, and those
// that arrived below the rows already taken.
void TestRecordStore::snapshotInShares_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<int>("share");
    QTest::addColumn<QList<QByteArray>>("expected");
    QList<QByteArray> all{"provisional", "new 0", "new 1", "new 2"};
    for (int i = 0; i < 6; ++i)
        all << "old " + QByteArray::number(i);
    QTest::newRow("nothing") << u""_s << 3 << all;
    QTest::newRow("records arrived on top") << u"on top"_s << 3 << all;
    QTest::newRow("records appended below") << u"appended"_s << 3 << all + QList<QByteArray>{"appended 0", "appended 1"};
    QTest::newRow("the provisional record dropped") << u"drop"_s << 3 << all;
    QTest::newRow("the last record taken dropped: taken anew") << u"drop"_s << 1 << all.mid(1);
    QTest::newRow("the table cleared and filled anew")
        << u"clear"_s << 3 << QList<QByteArray>{"anew 0", "anew 1"};
}

void TestRecordStore::snapshotInShares()
{
    QFETCH(QString, meanwhile);
    QFETCH(int, share);
    QFETCH(QList<QByteArray>, expected);
    TZNRecordStore store;
    for (int i = 0; i < 6; ++i)
        store.InsertNewRecord("old " + QByteArray::number(i), false);
    store.InsertProvisionalRecord("provisional");
    for (int i = 0; i < 3; ++i)
        store.InsertNewRecord("new " + QByteArray::number(i), true);
    store.EndOfBatch();
    TZNRecordStore::TSnapshotShares shares(store);
    QVERIFY(!shares.TakeShare(share));
    const auto add = [&](const char *AName, bool ANewRecords) {
        for (int i = 0; i < 2; ++i)
            store.InsertNewRecord(AName + QByteArray::number(i), ANewRecords);
        store.EndOfBatch();
    };
    if (meanwhile == u"on top") {
        add("later ", true);
    } else if (meanwhile == u"appended") {
        add("appended ", false);
    } else if (meanwhile == u"drop") {
        store.DropProvisionalRecord();
    } else if (meanwhile == u"clear") {
        store.Clear();
        add("anew ", false);
    }
    int turns = 1;
    while (!shares.TakeShare(share))
        QVERIFY(++turns < 100);
    const TZNLineSnapshot snapshot = shares.Take();
    QList<QByteArray> lines;
    for (int at = 0; at < snapshot.Count(); ++at)
        lines << snapshot.Kept(at);
    QCOMPARE(lines, expected);
    // Each record is found where it stands now.
    const std::vector<int> rowOf = store.CurrentRows(snapshot);
    for (int at = 0; at < snapshot.Count(); ++at) {
        if (meanwhile == u"drop" && lines[at] == "provisional")
            QCOMPARE(rowOf[size_t(at)], -1);
        else
            QCOMPARE(store.OriginalRecord(rowOf[size_t(at)]), lines[at]);
    }
}

// A filter's marks go to the records of the snapshot it tested that are
// still as they were; any other record keeps no older filter's mark: it is
// tested again when shown.
void TestRecordStore::filterMarksOnlyForTheRecordsTested_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("a record edited") << u"edited"_s;
    QTest::newRow("a record arrived, marked by the filter before") << u"arrived"_s;
}

void TestRecordStore::filterMarksOnlyForTheRecordsTested()
{
    QFETCH(QString, meanwhile);
    TZNRecordStore store;
    for (int i = 0; i < 3; ++i)
        store.InsertNewRecord("d\tt\tm\t\t\tinfo " + QByteArray::number(i), false);
    store.ApplyFilterMarks(store.Snapshot(), {1, 1, 1});
    const TZNLineSnapshot snapshot = store.Snapshot();
    int changed = 1;
    if (meanwhile == u"edited") {
        QVERIFY(store.SetText(changed, InfoColumn, u"edited"_s));
    } else {
        store.InsertNewRecord("d\tt\tm\t\t\tinfo 3", false);
        changed = 3;
        store.SetFilterMarks(changed, {1});
    }
    store.ApplyFilterMarks(snapshot, {2, 2, 2});
    for (int row = 0; row < store.Count(); ++row)
        QCOMPARE(store.FilterMark(row), row == changed ? 0 : 2);
}

// Keys found for a snapshot order the records as their texts do, whatever
// arrived or changed between the snapshot and taking the keys.
void TestRecordStore::sortKeysFromAnotherThread_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<QString>("meanwhile");
    for (const int threads : {1, 2, 3}) {
        for (const char *meanwhile : {"nothing", "new on top", "appended", "edited", "provisional grew", "all"})
            QTest::addRow("%d thread(s), %s", threads, meanwhile) << threads << QString::fromLatin1(meanwhile);
    }
}

void TestRecordStore::sortKeysFromAnotherThread()
{
    QFETCH(int, threads);
    QFETCH(QString, meanwhile);
    const QList<QByteArray> words{"", "b", "B", "a", "\xc0\xe1", "\xe0\xe1", "ab", "a b", "\xdf", "z"};
    QRandomGenerator random(11);
    auto line = [&] {
        // Some lines end before the info field: no value there.
        if (random.bounded(8) == 0)
            return QByteArray("d\tt\tm");
        return "d\tt\tm\t\t\t" + words[random.bounded(words.size())] + "\tE";
    };
    QTemporaryDir dir;
    const QString name = dir.filePath(u"log.log"_s);
    QByteArray content;
    // Enough records for each thread to take a share of its own.
    for (int i = 0; i < 13000; ++i)
        content += line() + "\r\n";
    WriteFile(name, content);
    TZNLogFile file;
    QCOMPARE(file.Open(name), TZNLogFile::TOpenResult::Opened);
    TZNRecordStore store;
    store.InsertProvisionalRecord(line());
    store.EndOfBatch();
    InsertFromFile(store, file, content);
    const TZNLineSnapshot snapshot = store.Snapshot();
    TZNSortProgress progress;
    const std::vector<TZNSortKey> keys =
        ZNSortKeys(snapshot, InfoColumn, store.CodePage(), store.Collation(), nullptr, &progress, threads);
    QCOMPARE(progress.Read.load(), qint64(snapshot.Count()));
    QVERIFY(progress.Texts > 0 && progress.Ranked <= progress.Texts);
    const bool all = meanwhile == u"all";
    if (all || meanwhile == u"new on top") {
        for (int i = 0; i < 50; ++i)
            store.InsertNewRecord(line(), true);
        store.EndOfBatch();
    }
    if (all || meanwhile == u"appended") {
        for (int i = 0; i < 50; ++i)
            store.InsertNewRecord(line(), false);
    }
    if (all || meanwhile == u"edited") {
        for (int i = 0; i < 50; ++i)
            QVERIFY(store.SetText(int(random.bounded(store.Count())), InfoColumn, QString::fromLatin1(line())));
    }
    if (all || meanwhile == u"provisional grew")
        store.ReplaceProvisionalRecord(line(), true);
    const std::optional<TZNRecordStore::TRowsNow> applied = store.ApplySortKeys(snapshot, InfoColumn, keys);
    QVERIFY(applied);
    // Each record's row now is told, or that every row stayed (records
    // appended below move none).
    QCOMPARE(applied->Same, meanwhile == u"nothing" || meanwhile == u"appended");
    int found = 0;
    for (int at = 0; at < snapshot.Count(); ++at) {
        const int row = applied->Row(at);
        if (row < 0)
            continue;
        ++found;
        const TZNLineEntry &entry = snapshot.Entry(at);
        const QByteArray wasLine =
            entry.Source() == ZN_KEPT_LINE ? snapshot.Kept(at) : content.mid(entry.Start(), entry.Length);
        QCOMPARE(store.OriginalRecord(row), wasLine);
    }
    QVERIFY(found >= snapshot.Count() - 101);
    std::vector<int> rows(size_t(store.Count()));
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int A, int B) { return store.Compare(A, B, InfoColumn) < 0; });
    std::vector<int> expected(rows.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&](int A, int B) {
        return store.Collation().Compare(store.Text(A, InfoColumn), store.Text(B, InfoColumn)) < 0;
    });
    QCOMPARE(rows, expected);
    // Cancelled: no keys, and nothing taken.
    std::atomic<bool> cancel{true};
    QVERIFY(ZNSortKeys(snapshot, InfoColumn, store.CodePage(), store.Collation(), &cancel, nullptr, threads).empty());
}

// Ranks found on any number of threads are the places the collator gives
// the texts. The texts are many and drawn from few characters, so that they
// share long beginnings and the weights of plain letters and signs decide
// most comparisons; the characters around those are the hard cases.
void TestRecordStore::ranksAsTheCollatorOrders_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("characters");
    QTest::addColumn<QString>("beginning"); // of every other text
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QTest::newRow("letters of both cases, Ё beside Е, space and signs")
        << russian << u"aAbBzZеЕёЁжЖйЙ -1_.'"_s << QString();
    QTest::newRow("accents that join the letter before them")
        << russian << u"еиаe\u0306\u0308\u0301\u0300"_s << QString();
    QTest::newRow("signs without a weight: number, quotes, ellipsis")
        << russian << u"аА1 \u2116\u00AB\u00BB\u2026\u201C\u201D"_s << u"Документ \u00AB"_s;
    QTest::newRow("letters not weighed: é, ß, æ, ı, ą")
        << russian << u"eEsS\u00E9\u00DF\u00E6\u0131\u0105"_s << QString();
    QTest::newRow("ignorable characters: tab, soft hyphen, zero width")
        << russian << u"ab\t\u00AD\u200B"_s << QString();
    QTest::newRow("characters beyond 16 bits")
        << russian << u"aя\U0001F600\U0001D400"_s << QString();
    QTest::newRow("beginnings longer than a key holds")
        << russian << u"аб\u2116"_s << QString(1100, u'ж');
    QTest::newRow("a ring that joins a: after z in Swedish")
        << QLocale(QLocale::Swedish, QLocale::Sweden) << u"aAbzZ\u030A\u00E5"_s << QString();
    QTest::newRow("letters that join in Czech: ch after h")
        << QLocale(QLocale::Czech, QLocale::CzechRepublic) << u"chiCHI"_s << QString();
    QTest::newRow("English")
        << QLocale(QLocale::English, QLocale::UnitedStates) << u"aAbB1 .жЖ"_s << QString();
}

void TestRecordStore::ranksAsTheCollatorOrders()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, characters);
    QFETCH(QString, beginning);
    QRandomGenerator random(5);
    QStringList texts;
    for (int i = 0; i < 3000; ++i) {
        QString text = i % 2 ? beginning : QString();
        for (int n = int(random.bounded(7)); n > 0; --n) {
            const char32_t c = characters.toUcs4()[random.bounded(characters.toUcs4().size())];
            text += QString::fromUcs4(&c, 1);
        }
        texts.append(text);
    }
    const TZNCollation collation(locale);
    std::vector<int> order(size_t(texts.size()));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int A, int B) { return collation.Compare(texts[A], texts[B]) < 0; });
    std::vector<quint32> expected(order.size());
    quint32 rank = 0;
    for (size_t place = 0; place < order.size(); ++place) {
        if (place > 0 && texts[order[place - 1]] != texts[order[place]])
            ++rank;
        expected[size_t(order[place])] = rank;
    }
    for (const int threads : {1, 2, 3, 4})
        QCOMPARE(collation.Ranks(texts, threads), expected);
}

// More records than the parsed-fields cache holds, read out of order.
void TestRecordStore::manyRecords()
{
    constexpr int Total = 30000;
    TZNRecordStore store;
    for (int i = 0; i < Total; ++i)
        store.InsertNewRecord("line\t" + QByteArray::number(i) + "\t\xe7", false);
    QVERIFY(store.SetText(12345, DevCodeColumn, u"edited"_s));

    QRandomGenerator random(42);
    for (int probe = 0; probe < 50000; ++probe) {
        const int row = probe % 3 == 0 ? probe % Total : int(random.bounded(Total));
        if (store.Text(row, TimeColumn) != QString::number(row))
            QFAIL(qPrintable(u"row %1 reads %2"_s.arg(row).arg(store.Text(row, TimeColumn))));
    }
    QCOMPARE(store.Text(Total - 1, TIDColumn), u"з"_s);
    QCOMPARE(store.Text(12345, DevCodeColumn), u"edited"_s);
    QVERIFY(!store.HasValue(12344, DevCodeColumn));
}

QTEST_GUILESS_MAIN(TestRecordStore)
// Texts whose beginnings do not order them: long shared beginnings, signs
// only the collator weighs, case and accents alone, and more texts left to
// the collator than it is given at once. The keys order the records as the
// collator orders their texts, and never more than a bounded number of
// texts is held decoded.
void TestRecordStore::sortKeysPastWhatTheirBeginningsTell_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("count");
    QTest::newRow("a long shared beginning") << u"beginning"_s << 30000;
    QTest::newRow("signs only the collator weighs") << u"sign"_s << 30000;
    QTest::newRow("texts ending where their keys end, beside longer ones") << u"ending"_s << 30000;
    QTest::newRow("case and accents alone") << u"case"_s << 30000;
    QTest::newRow("more texts left to the collator than a batch") << u"open"_s << ZNSortDecodedAtOnce + 9000;
}

void TestRecordStore::sortKeysPastWhatTheirBeginningsTell()
{
    QFETCH(QString, kind);
    QFETCH(int, count);
    QRandomGenerator random(5);
    const QStringList letters{u"а"_s, u"б"_s, u"Б"_s, u"е"_s, u"ё"_s, u"Ё"_s, u"z"_s, u"Z"_s, u"1"_s, u"-"_s, u" "_s};
    const auto some = [&](int ALength) {
        QString text;
        for (int i = 0; i < ALength; ++i)
            text += letters[random.bounded(letters.size())];
        return text;
    };
    const auto text = [&]() -> QString {
        if (kind == u"beginning") {
            // Past the first key's reach, and past a second one for some.
            const QString shared = u"Документ сохранён пользователем с длинным именем "_s.repeated(2);
            return random.bounded(4) ? shared + some(3) : shared + shared + some(2);
        }
        if (kind == u"ending") {
            // 48 weighed characters fill a key exactly.
            const QString shared = u"Документ сохранён пользователем с длинным именем"_s;
            const QStringList ends{u""_s, u"а"_s, u"Б"_s, u"№"_s, u"№а"_s, u" "_s, u"-1"_s};
            return (random.bounded(2) ? shared : shared.toLower()) + ends[random.bounded(ends.size())];
        }
        if (kind == u"sign") {
            const QStringList signs{u"№"_s, u"N"_s, u"§"_s, u"«"_s, u""_s};
            return u"Счёт "_s + signs[random.bounded(signs.size())] + some(3);
        }
        if (kind == u"case")
            return some(1).toUpper() + u"лка"_s + some(1) + QString::number(random.bounded(3000));
        // One sign at the second character of every text leaves them all
        // to the collator together.
        return u"x"_s + (random.bounded(2) ? u"№"_s : u"а"_s) + QString::number(random.bounded(1000000));
    };
    const TZNCodePage codePage = TZNCodePage::Windows1251();
    QTemporaryDir dir;
    const QString name = dir.filePath(u"log.log"_s);
    QByteArray content;
    for (int i = 0; i < count; ++i)
        content += "d\tt\tm\t\t\t" + codePage.FromUnicode(text()) + "\tE\r\n";
    WriteFile(name, content);
    TZNLogFile file;
    QCOMPARE(file.Open(name), TZNLogFile::TOpenResult::Opened);
    TZNRecordStore store;
    InsertFromFile(store, file, content);
    const TZNLineSnapshot snapshot = store.Snapshot();
    TZNSortProgress progress;
    const std::vector<TZNSortKey> keys =
        ZNSortKeys(snapshot, InfoColumn, store.CodePage(), store.Collation(), nullptr, &progress, 2);
    QCOMPARE(qsizetype(keys.size()), store.Count());
    QVERIFY2(progress.MostDecoded <= ZNSortDecodedAtOnce, qPrintable(QString::number(progress.MostDecoded)));
    std::vector<QString> texts(keys.size());
    for (int row = 0; row < store.Count(); ++row)
        texts[size_t(row)] = store.Text(row, InfoColumn);
    std::vector<int> rows(keys.size());
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int A, int B) { return store.Collation().Compare(texts[size_t(A)], texts[size_t(B)]) < 0; });
    // Ranks ascend along the collator's order, equal only for equal texts.
    for (size_t at = 1; at < rows.size(); ++at) {
        const TZNSortKey &before = keys[size_t(rows[at - 1])];
        const TZNSortKey &key = keys[size_t(rows[at])];
        const bool same = texts[size_t(rows[at - 1])] == texts[size_t(rows[at])];
        QVERIFY2(before.Rank > 0 && (same ? key.Rank == before.Rank : key.Rank > before.Rank),
                 qPrintable(texts[size_t(rows[at - 1])] + u" / "_s + texts[size_t(rows[at])]));
    }
    QCOMPARE(ZNSortOrder(keys, Qt::AscendingOrder), rows);
}

// A log written over while its texts are read again for a sort: the sort
// gives up rather than order records by texts that are no longer theirs. One
// replaced under its name is read on through the handle the records hold.
void TestRecordStore::sortKeysGiveUpWhenTheLogChangesMidway_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("written over in place") << u"written over"_s;
    QTest::newRow("replaced under its name") << u"replaced"_s;
}

void TestRecordStore::sortKeysGiveUpWhenTheLogChangesMidway()
{
    QFETCH(QString, change);
#ifdef Q_OS_WIN
    // Wine, as Windows before POSIX deletion, keeps the name of a deleted
    // file while a handle holds it.
    if (change == u"replaced")
        QSKIP("a deleted file's name is not free while it is open");
#endif
    QTemporaryDir dir;
    const QString name = dir.filePath(u"log.log"_s);
    // Texts that share beginnings longer than a key, so that all are read
    // again.
    const QByteArray beginning = QByteArray("the same long beginning of every text in this log ").repeated(3);
    QByteArray content;
    QByteArray changed;
    for (int i = 0; i < 5000; ++i) {
        const QByteArray line = "d\tt\tm\t\t\t" + beginning + QByteArray::number(i);
        content += line + "\tE\r\n";
        changed += QByteArray(line).replace("same", "SAME") + "\tE\r\n";
    }
    WriteFile(name, content);
    TZNLogFile file;
    QCOMPARE(file.Open(name), TZNLogFile::TOpenResult::Opened);
    TZNRecordStore store;
    InsertFromFile(store, file, content);
    const TZNLineSnapshot snapshot = store.Snapshot();
    TZNSortProgress progress;
    progress.ReadingDone = [&] {
        if (change == u"written over") {
            WriteFile(name, changed, QIODevice::ReadWrite);
        } else {
            QVERIFY(QFile::remove(name));
            WriteFile(name, changed);
        }
    };
    const std::vector<TZNSortKey> keys =
        ZNSortKeys(snapshot, InfoColumn, store.CodePage(), store.Collation(), nullptr, &progress, 2);
    if (change == u"written over") {
        QVERIFY(keys.empty());
        return;
    }
    // The old texts, in their order: by the number after the beginning.
    QCOMPARE(qsizetype(keys.size()), store.Count());
    std::vector<int> rows(keys.size());
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&](int A, int B) {
        return store.Collation().Compare(store.Text(A, InfoColumn), store.Text(B, InfoColumn)) < 0;
    });
    QCOMPARE(ZNSortOrder(keys, Qt::AscendingOrder), rows);
}

// A record keeps where a column's text lies only when it is near the start
// of a short line; the others are taken apart again, and keep their rank.
void TestRecordStore::textsTooFarForARecordToKeep()
{
    const QByteArray far(70000, 'x');
    const QList<QByteArray> infos{"b", far + "a", "a", far, far + "a", "", far + "b"};
    QTemporaryDir dir;
    const QString name = dir.filePath(u"log.log"_s);
    QByteArray content;
    for (const QByteArray &info : infos)
        content += "d\tt\t" + (info == "a" ? far : QByteArray("m")) + "\t\t\t" + info + "\tE\r\n";
    content += "d\tt\tm\r\n"; // no info at all
    WriteFile(name, content);
    TZNLogFile file;
    QCOMPARE(file.Open(name), TZNLogFile::TOpenResult::Opened);
    TZNRecordStore store;
    InsertFromFile(store, file, content);
    QCOMPARE(store.Count(), infos.size() + 1);
    const auto check = [&] {
        for (int row = 0; row < store.Count(); ++row) {
            const QByteArray expected = row == 0 ? QByteArray() : infos[infos.size() - row];
            QCOMPARE(store.RawText(row, InfoColumn), expected);
            QCOMPARE(store.HasValue(row, InfoColumn), row != 0);
        }
    };
    check(); // taken apart, and kept where they fit
    const TZNLineSnapshot snapshot = store.Snapshot();
    store.ApplySortKeys(snapshot, InfoColumn,
                        ZNSortKeys(snapshot, InfoColumn, store.CodePage(), store.Collation(), nullptr, nullptr, 2));
    check();
    std::vector<int> rows(size_t(store.Count()));
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&](int A, int B) { return store.Compare(A, B, InfoColumn) < 0; });
    // No value and "" alike first, then "a", "b", far, far + "a" twice,
    // far + "b"; the rows are the lines from the last.
    QCOMPARE(rows, (std::vector<int>{0, 2, 5, 7, 4, 3, 6, 1}));
    check(); // the ranks kept through the texts read again
}

#include "tst_ZNRecordStore.moc"
