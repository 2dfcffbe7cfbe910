// The replication table: rows read in the background, typed cells, merged
// dates and times, the time hint, and the window's handling of its reader.

#include "desktop/ZNTrayNotifier.h"
#include "details/ZNDetailPanes.h"
#include "details/ZNStackListBox.h"
#include "jobs/ZNFinder.h"
#include "plain/ZNLogTableModel.h"
#include "replication/ZNReplFilterer.h"
#include "replication/ZNReplFilterProxy.h"
#include "replication/ZNReplSorter.h"
#include "replication/ZNReplTableModel.h"
#include "replication/ZNReplTableView.h"
#include "tables/ZNColumnValues.h"
#include "tables/ZNFilterBox.h"
#include "tables/ZNFilterPopup.h"
#include "tables/ZNFindBar.h"
#include "tables/ZNLogTableView.h"
#include "window/ZNFileNameEdit.h"
#include "window/ZOVerOzidodMainFm.h"
#include "ZNCodePage.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QAction>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Swallows balloon messages so a test run shows no desktop notices.
class TQuietTray : public ITrayNotifier
{
public:
    void ShowBalloon(const QString &, const QString &) override {}
};

// Writes the text in the Windows-1251 code page, as the logs are read; failing to open the file or
// a short write ends the run through qFatal.
void Write(const QString &AName, const QString &AText)
{
    QFile file(AName);
    const QByteArray bytes = TZNCodePage::Windows1251().FromUnicode(AText);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(AName));
}

// ACount single actions numbered from 1, a second apart.
QString Events(int ACount, const QString &AObject = u"Склад"_s)
{
    // Each line carries the action number i, the object, 0.5 s and the start time plus i seconds:
    // for i = 1 that is 10.11.2017 12:00:01. Lines end in CRLF.
    QString text;
    const QDateTime start(QDate(2017, 11, 10), QTime(12, 0));
    for (int i = 1; i <= ACount; ++i)
        text += u"ПРОСТОЙ: № действия: %1, Объект: %2, Время: 0.5 сек., Текущие дата и время: %3\r\n"_s.arg(i).arg(
            AObject, start.addSecs(i).toString(u"dd.MM.yyyy H:mm:ss"_s));
    return text;
}

// A record with only the date, time and duration set, plus a placeholder event text.
TZNReplRecord Row(const QString &ADate, const QString &ATime, const QString &ADuration = QString())
{
    TZNReplRecord record;
    record[rpOriginalRecord] = u"line"_s;
    record[rpDate] = ADate;
    record[rpTime] = ATime;
    record[rpDuration] = ADuration;
    return record;
}

void Fill(TZNReplTableModel &AModel, const QList<TZNReplRecord> &ARows) { AModel.AppendRecords(ARows); }

} // namespace

class TestReplView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void eventsArriveCompleteAndInOrder();
    void nameChoosesTheView_data();
    void nameChoosesTheView();
    void anotherFileStopsTheOldReader();
    void deleteWaitsForTheReader();
    void unreadableFileLeavesAnEmptyTable_data();
    void unreadableFileLeavesAnEmptyTable();
    void parseErrorKeepsTheRowsBefore();
    void focusShowsTheEventInTheMemoOnly();
    void filterAndSortKeepTheFocusedRow();
    void workerSortOrdersAsTheTable_data();
    void workerSortOrdersAsTheTable();
    void workerFilterPassesAsTheTable();
    void filterDropDownShowsTheCellsTexts();
    void findSearchesWhatTheCellsShow_data();
    void findSearchesWhatTheCellsShow();
    void findBarLooksInTheWholeRecord_data();
    void findBarLooksInTheWholeRecord();
    void findBarOfTheReplicationView();
    void cellsShowTypedValues_data();
    void cellsShowTypedValues();
    void equalDatesAndTimesMerge();
    void timeHint_data();
    void timeHint();

private:
    TZOVerOzidodMainForm &Form();
    void Open(const QString &AName);
    void WaitUntilRead();
    // ACount rows of two objects and two durations, row 6 edited to "правка".
    void OpenMixed(int ACount);

    std::unique_ptr<TZOVerOzidodMainForm> FForm;
    QTemporaryDir FDir;
};

void TestReplView::init()
{
    // Russian regional settings give the decimal comma ("0,5") and the "Записей" texts the tests
    // compare against.
    TZOVerOzidodMainForm::TOptions options;
    options.Tray = new TQuietTray;
    options.Settings = TZNRegionalSettings::Russian();
    FForm = std::make_unique<TZOVerOzidodMainForm>(options);
    // The tray is created before the form and only afterwards parented to it, so the form's
    // deletion also frees it.
    options.Tray->setParent(FForm.get());
}

void TestReplView::cleanup()
{
    // The form goes first, then every TZNThread is awaited for up to 5000 ms, so readers from one
    // test cannot run into the next.
    FForm.reset();
    TZNThread::TerminateAndWaitAll(5000);
}

TZOVerOzidodMainForm &TestReplView::Form() { return *FForm; }

void TestReplView::Open(const QString &AName)
{
    // The name goes through the file-name edit and LoadFile, the same path a user's choice takes.
    Form().FileNameEdit()->SetText(AName);
    Form().LoadFile();
}

void TestReplView::WaitUntilRead()
{
    // Reading counts as over when the form holds no replication reader and is no longer draining
    // what was read.
    QTRY_VERIFY_WITH_TIMEOUT(!Form().ReplLogParser() && !Form().IsDraining(), 20000);
}

void TestReplView::OpenMixed(int ACount)
{
    const QString name = FDir.filePath(u"mixed_Передача_данных_на_ЦО.log"_s);
    QString text;
    // Row i is "Касса" when i % 3 == 0 (rows 0, 3, 6, ...), otherwise "Склад"; its duration is 9.5
    // when i % 4 == 0 (rows 0, 4, 8, ...), otherwise 10.5.
    for (int i = 0; i < ACount; ++i)
        text += u"ПРОСТОЙ: № действия: %1, Объект: %2, Время: %3 сек.\r\n"_s.arg(i + 1).arg(
            i % 3 ? u"Склад"_s : u"Касса"_s, i % 4 ? u"10.5"_s : u"9.5"_s);
    Write(name, text);
    Open(name);
    WaitUntilRead();
    TZNReplTableModel &model = *Form().ReplModel();
    // Row 6's bulk column is edited to "правка", which later searches and sorts must see.
    QVERIFY(model.setData(model.index(6, replBulkColumn), u"правка"_s, Qt::EditRole));
}

void TestReplView::eventsArriveCompleteAndInOrder()
{
    const QString name = FDir.filePath(u"Узел_Передача_данных_на_ЦО.log"_s);
    Write(name, Events(250));
    // The tester is attached before Open, so it checks the signals the model sends while the rows
    // come in.
    QAbstractItemModelTester tester(Form().ReplModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    Open(name);
    QVERIFY(Form().IsReplViewActive());
    WaitUntilRead();
    const TZNReplTableModel &model = *Form().ReplModel();
    QCOMPARE(model.rowCount(), 250);
    for (int row = 0; row < 250; ++row)
        QCOMPARE(model.Text(row, replActionNumberColumn), QString::number(row + 1));
    QCOMPARE(Form().RecordCountPanel()->text(), u"Записей: 250"_s);
    QTRY_VERIFY(Form().ProgressBar()->isHidden());
    QCOMPARE(Form().ReplLogTableView()->currentIndex().row(), 0);
    // 0.5 in the file shows as "0,5" under the Russian settings; the first event's time is start +
    // 1 s.
    QCOMPARE(model.index(0, replDurationColumn).data().toString(), u"0,5"_s);
    QCOMPARE(model.index(0, replTimeColumn).data().toString(), u"12:00:01"_s);
}

void TestReplView::nameChoosesTheView_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("repl");
    QTest::newRow("transfer marker") << u"a_Передача_данных_на_b.log"_s << true;
    QTest::newRow("reception marker") << u"a_Приём_данных_от_b.log"_s << true;
    QTest::newRow("plain name") << u"server.log"_s << false;
}

void TestReplView::nameChoosesTheView()
{
    QFETCH(QString, fileName);
    QFETCH(bool, repl);
    const QString name = FDir.filePath(fileName);
    Write(name, Events(3));
    Open(name);
    QCOMPARE(Form().IsReplViewActive(), repl);
    // A plain name goes to the other reader, so both readers must be gone before the counts are
    // compared.
    QTRY_VERIFY_WITH_TIMEOUT(!Form().ReplLogParser() && !Form().LogParser() && !Form().IsDraining(), 20000);
    QCOMPARE(Form().ReplModel()->rowCount(), repl ? 3 : 0);
    if (!repl)
        QCOMPARE(Form().LogModel()->rowCount(), 3);
}

void TestReplView::deleteWaitsForTheReader()
{
    const QString name = FDir.filePath(u"del_Передача_данных_на_ЦО.log"_s);
    Write(name, Events(3));
    Open(name);
    WaitUntilRead();
    QCOMPARE(Form().ReplModel()->rowCount(), 3);
    // Once more, with the reader still at work: the file goes only when it has ended.
    Write(name, Events(5000));
    Open(name);
    QVERIFY(Form().ReplLogParser());
    // A QPointer turns null when the thread object is deleted, which is why the check below
    // accepts either a deleted or a finished reader.
    QPointer<TZNThread> reader = Form().ReplLogParser();
    Form().findChild<QAction *>(u"DeleteCurrentFileAction"_s)->trigger();
    // The form lets go of the reader at once; the file itself disappears only later, which the
    // wait below allows for.
    QVERIFY(!Form().ReplLogParser());
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(name), 20000);
    QVERIFY(!reader || reader->isFinished());
    WaitUntilRead();
    QCOMPARE(Form().ReplModel()->rowCount(), 0);
    QVERIFY(Form().IsReplViewActive());
}

void TestReplView::anotherFileStopsTheOldReader()
{
    const QString big = FDir.filePath(u"big_Передача_данных_на_ЦО.log"_s);
    const QString small = FDir.filePath(u"small_Приём_данных_от_ЦО.log"_s);
    // 200000 "Старый" events keep the old reader busy long after the new file is opened.
    Write(big, Events(200000, u"Старый"_s));
    Write(small, Events(3, u"Новый"_s));
    Open(big);
    QPointer<TZNReadReplStringsThread> old = Form().ReplLogParser();
    QVERIFY(old);
    // Let some of the big file arrive first.
    QTRY_VERIFY_WITH_TIMEOUT(Form().ReplModel()->rowCount() > 0, 20000);
    Open(small);
    // Opening the small file puts a different reader in place before the old one has finished.
    QVERIFY(Form().ReplLogParser() != old);
    WaitUntilRead();
    QTRY_VERIFY_WITH_TIMEOUT(!old, 20000);
    // Wake-ups of the old reader still in the queue change nothing.
    QTest::qWait(50);
    const TZNReplTableModel &model = *Form().ReplModel();
    // Only the new file's three "Новый" rows remain: nothing from the old reader was mixed in.
    QCOMPARE(model.rowCount(), 3);
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(model.Text(row, replObjectTypeColumn), u"Новый"_s);
}

void TestReplView::unreadableFileLeavesAnEmptyTable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << u"missing"_s;
    QTest::newRow("a folder") << u"folder"_s;
    QTest::newRow("empty") << u"empty"_s;
}

void TestReplView::unreadableFileLeavesAnEmptyTable()
{
    QFETCH(QString, kind);
    const QString name = FDir.filePath(kind + u"_Передача_данных_на_ЦО.log"_s);
    // A missing file creates nothing, a folder sits at the log's path, and an empty file has no
    // lines: each leaves the replication view showing zero rows.
    if (kind == u"folder"_s)
        QVERIFY(QDir().mkpath(name));
    else if (kind == u"empty"_s)
        Write(name, QString());
    Open(name);
    QVERIFY(Form().IsReplViewActive());
    WaitUntilRead();
    QCOMPARE(Form().ReplModel()->rowCount(), 0);
    QTRY_VERIFY(Form().ProgressBar()->isHidden());
}

void TestReplView::parseErrorKeepsTheRowsBefore()
{
    const QString name = FDir.filePath(u"broken_Передача_данных_на_ЦО.log"_s);
    // 150 good events, then an iteration line without a date and a blank line, then five more:
    // only the 150 before the bad entry stay.
    Write(name, Events(150) + u"ИТЕРАЦИЯ № 3: без даты\r\n\r\n"_s + Events(5));
    Open(name);
    WaitUntilRead();
    QCOMPARE(Form().ReplModel()->rowCount(), 150);
    QTRY_VERIFY(Form().ProgressBar()->isHidden());
}

void TestReplView::focusShowsTheEventInTheMemoOnly()
{
    const QString name = FDir.filePath(u"memo_Передача_данных_на_ЦО.log"_s);
    // One simple event, then a two-line iteration event; the stack pane is filled before the log
    // is opened.
    Write(name, Events(1) + u"ИТЕРАЦИЯ № 2: Прием. Текущие дата и время: 10.11.2017 12:00:05\r\nпакет 1\r\n\r\n"_s);
    Form().StackPane()->FillStack(u"<- Kept.Frame (1)"_s);
    Open(name);
    WaitUntilRead();
    QCOMPARE(Form().ReplModel()->rowCount(), 2);
    Form().ReplLogTableView()->setCurrentIndex(Form().ReplShownModel()->index(1, replRecord));
    // The memo shows the focused event's own lines, with CRLF turned into LF.
    QCOMPARE(Form().OriginalRecordPane()->Text(),
             u"ИТЕРАЦИЯ № 2: Прием. Текущие дата и время: 10.11.2017 12:00:05\nпакет 1\n"_s);
    QVERIFY(Form().OriginalRecordPane()->Memo()->isEnabled());
    // Opening the log emptied the stack; the replication view leaves it so.
    QCOMPARE(Form().StackPane()->StackListBox()->count(), 0);
    // The stack is filled again, and focusing another replication row leaves it as it is.
    Form().StackPane()->FillStack(u"<- Kept.Frame (1)"_s);
    Form().ReplLogTableView()->setCurrentIndex(Form().ReplShownModel()->index(0, replRecord));
    QCOMPARE(Form().StackPane()->StackListBox()->count(), 1);
    QVERIFY(Form().OriginalRecordPane()->Text().startsWith(u"ПРОСТОЙ: № действия: 1"_s));
}

void TestReplView::filterAndSortKeepTheFocusedRow()
{
    const QString name = FDir.filePath(u"filter_Передача_данных_на_ЦО.log"_s);
    // Durations 10,5 and 9,5 order differently as numbers and as texts.
    Write(name, Events(4, u"Склад"_s) + u"ПРОСТОЙ: Объект: Касса, Время: 10.5 сек.\r\n"_s
                    + u"ПРОСТОЙ: Объект: Касса, Время: 9.5 сек.\r\n"_s);
    // The header is clicked as a user would.
    Form().show();
    // The window must be on screen for the header clicks below to land.
    QVERIFY(QTest::qWaitForWindowExposed(&Form()));
    Open(name);
    WaitUntilRead();
    TZNReplTableView *view = Form().ReplLogTableView();
    // Row 5 is the second "Касса" event, with 9.5; scrolling to the duration column keeps its
    // header section visible for the click.
    view->setCurrentIndex(Form().ReplShownModel()->index(5, replRecord));
    view->scrollTo(view->model()->index(0, replDurationColumn));

    TZNColumnFilter filter;
    filter.Column = replObjectTypeColumn;
    filter.Kind = TZNColumnFilter::TKind::Values;
    filter.Values = {u"Касса"_s};
    TZNFilterCriteria criteria;
    criteria.SetColumnFilter(filter);
    criteria.SetActive(true);
    // With the filter, the focused record stays current: its duration, 9,5, is checked through the
    // new current index.
    Form().ReplProxy()->SetCriteria(criteria);
    QCOMPARE(Form().ReplShownModel()->rowCount(), 2);
    QCOMPARE(Form().RecordCountPanel()->text(), u"Записей: 6, с учетом фильтра: 2"_s);
    QCOMPARE(Form().ReplFilterBox()->Text(), u"[Объект] = 'Касса'"_s);
    QCOMPARE(view->currentIndex().siblingAtColumn(replDurationColumn).data().toString(), u"9,5"_s);

    // Sorted by the duration's value, not its text.
    QTest::mouseClick(view->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(view->horizontalHeader()->sectionViewportPosition(replDurationColumn) + 5, 5));
    // As numbers, 9,5 < 10,5; as texts "10,5" would come first, so this order shows the sort uses
    // the value.
    QCOMPARE(Form().ReplShownModel()->index(0, replDurationColumn).data().toString(), u"9,5"_s);
    QCOMPARE(Form().ReplShownModel()->index(1, replDurationColumn).data().toString(), u"10,5"_s);
    // The focused record, sorted first, is now at row 0.
    QCOMPARE(view->currentIndex().row(), 0);

    // Without filter and sort the rows' own model is shown again, focus kept.
    Form().ReplProxy()->SetCriteria({});
    // Ctrl+click on the header takes the sort off; with no filter either, the view is given the
    // source model again.
    QTest::mouseClick(view->horizontalHeader()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(view->horizontalHeader()->sectionViewportPosition(replDurationColumn) + 5, 5));
    QCOMPARE(Form().ReplShownModel(), static_cast<QAbstractItemModel *>(Form().ReplModel()));
    // The focus is back on source row 5, the same record as before.
    QCOMPARE(view->currentIndex().row(), 5);
    QCOMPARE(Form().RecordCountPanel()->text(), u"Записей: 6"_s);
}

// The order found on workers (rows taken apart there, given rows as given)
// is the one the table finds itself, for a text and a typed column.
void TestReplView::workerSortOrdersAsTheTable_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::newRow("object ascending") << int(replObjectTypeColumn) << Qt::AscendingOrder;
    QTest::newRow("object descending") << int(replObjectTypeColumn) << Qt::DescendingOrder;
    QTest::newRow("duration ascending") << int(replDurationColumn) << Qt::AscendingOrder;
    QTest::newRow("duration descending") << int(replDurationColumn) << Qt::DescendingOrder;
    QTest::newRow("an edited column") << int(replBulkColumn) << Qt::DescendingOrder;
}

void TestReplView::workerSortOrdersAsTheTable()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    const QString name = FDir.filePath(u"sort_Передача_данных_на_ЦО.log"_s);
    // Objects are picked at i*7 mod 5 and durations at i*3 mod 5, so many rows tie; the objects
    // differ in case and in "Ё", and "x" is a duration that reads as no number.
    const QStringList objects{u"Склад"_s, u"касса"_s, u"Касса"_s, u"Ёлка"_s, u"Zeta"_s};
    const QStringList durations{u"10.5"_s, u"9.5"_s, u"x"_s, u"0"_s, u"10.5"_s};
    QString text;
    for (int i = 0; i < 300; ++i)
        text += u"ПРОСТОЙ: № действия: %1, Объект: %2, Время: %3 сек.\r\n"_s.arg(i + 1).arg(
            objects[(i * 7) % objects.size()], durations[(i * 3) % durations.size()]);
    Write(name, text);
    Open(name);
    WaitUntilRead();
    TZNReplTableModel &model = *Form().ReplModel();
    QCOMPARE(model.rowCount(), 300);
    // An edited row holds its values: they are sorted as given.
    QVERIFY(model.setData(model.index(4, replBulkColumn), u"Аист"_s, Qt::EditRole));

    // The rows are sorted off the table with the system collation; the result must list source
    // rows in the same order as the proxy built below.
    const TZNReplSortResult result = ZNReplSort(ZNReplRowsOf(model), column, order, TZNCollation::System(),
                                                nullptr, nullptr, 2);
    TZNReplFilterProxy proxy(&model);
    proxy.SetSort(column, order);
    proxy.Attach();
    std::vector<int> expected;
    for (int row = 0; row < proxy.rowCount(); ++row)
        expected.push_back(proxy.mapToSource(proxy.index(row, 0)).row());
    QCOMPARE(result.Rows, expected);
}

// The rows tested on workers are those the table passes itself, on the
// texts the cells show (a duration in the regional form).
void TestReplView::workerFilterPassesAsTheTable()
{
    OpenMixed(200);
    TZNReplTableModel &model = *Form().ReplModel();
    TZNFilterCriteria criteria;
    // Two column filters must both pass: the object is exactly "Касса", and the duration contains
    // "10,5" in its shown form, not "10.5" as written in the file.
    criteria.SetColumnFilter({replObjectTypeColumn, TZNColumnFilter::TKind::Values, {u"Касса"_s}, {}});
    criteria.SetColumnFilter({replDurationColumn, TZNColumnFilter::TKind::Contains, {}, u"10,5"_s});

    // One mark per source row; a mark of 1 means the row passes.
    const std::vector<quint8> marks = ZNReplFilterMatches(ZNReplRowsOf(model), criteria, nullptr, nullptr, 2);
    TZNReplFilterProxy proxy(&model);
    proxy.SetCriteria(criteria);
    proxy.Attach();
    std::vector<int> expected, passed;
    for (int row = 0; row < proxy.rowCount(); ++row)
        expected.push_back(proxy.mapToSource(proxy.index(row, 0)).row());
    for (size_t row = 0; row < marks.size(); ++row) {
        if (marks[row] == 1)
            passed.push_back(int(row));
    }
    QVERIFY(!expected.empty());
    QCOMPARE(passed, expected);
    // Cancelled: nothing.
    std::atomic<bool> cancel{true};
    // The cancel flag is set before the call, so it returns no marks at all.
    QVERIFY(ZNReplFilterMatches(ZNReplRowsOf(model), criteria, &cancel, nullptr, 2).empty());
}

// The drop-down's values are found on a worker: each text once, as the
// cells show it (a duration in the regional form).
void TestReplView::filterDropDownShowsTheCellsTexts()
{
    const QString name = FDir.filePath(u"values_Передача_данных_на_ЦО.log"_s);
    Write(name, u"ПРОСТОЙ: Объект: Касса, Время: 10.5 сек.\r\n"_s + u"ПРОСТОЙ: Объект: Склад, Время: 9.5 сек.\r\n"_s
                    + u"ПРОСТОЙ: Объект: Касса, Время: 10.5 сек.\r\n"_s);
    Form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form()));
    Open(name);
    WaitUntilRead();
    // The header's signal is emitted directly with a rectangle in global coordinates, as a click
    // on the filter button would send.
    emit Form().ReplLogTableView()->FilterHeader()->FilterButtonClicked(
        replDurationColumn, QRect(Form().mapToGlobal(QPoint(10, 10)), QSize(100, 20)));
    // The popup exists at once, but its values arrive from a worker; the wait lasts until the
    // collecting has ended.
    QTRY_VERIFY(Form().findChild<TZNFilterPopup *>() && !Form().ReplColumnValues()->IsCollecting());
    TZNFilterPopup *popup = Form().findChild<TZNFilterPopup *>();
    QStringList values;
    for (int row = 0; row < popup->ValueModel()->rowCount(); ++row)
        values.append(popup->ValueModel()->index(row, 0).data().toString());
    QVERIFY2(values.contains(u"10,5"_s) && values.contains(u"9,5"_s), qPrintable(values.join(u'|')));
    // Two cells show "10,5", yet the list holds it once.
    QCOMPARE(values.count(u"10,5"_s), 1);
    popup->close();
}

// Find over the replication rows: on workers for the rows there are, on the
// window's thread for rows that arrive, both as the cells show the texts
// (a duration in the regional form, an edit), in the columns shown or in the
// whole record: the event's text and every cell.
void TestReplView::findSearchesWhatTheCellsShow_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("matchCase");
    QTest::addColumn<bool>("wholeEvent");
    QTest::newRow("object, any case") << u"касса"_s << false << false << false;
    QTest::newRow("object, case matched") << u"касса"_s << false << true << false;
    QTest::newRow("duration as shown") << u"10,5"_s << false << false << false;
    QTest::newRow("duration as shown, the whole cell") << u"^10,5$"_s << true << false << false;
    QTest::newRow("duration as written, in the event") << u"10.5 сек"_s << false << false << true;
    QTest::newRow("duration as written, not in a cell") << u"10.5 сек"_s << false << false << false;
    QTest::newRow("expression") << u"^(Склад|правка)$"_s << true << false << false;
    QTest::newRow("expression over the event's lines") << u"Объект: Касса, Время: 9\\.5"_s << true << false << true;
    QTest::newRow("expression across the event's lines") << u"сек\\.\\r\\nОбъект"_s << true << false << true;
    QTest::newRow("duration as shown, in the whole record") << u"10,5"_s << false << false << true;
    QTest::newRow("kind of reception, in the whole record") << u"Одиночный"_s << false << false << true;
}

void TestReplView::findSearchesWhatTheCellsShow()
{
    QFETCH(QString, text);
    QFETCH(bool, regex);
    QFETCH(bool, matchCase);
    QFETCH(bool, wholeEvent);
    OpenMixed(400);
    TZNReplTableModel &model = *Form().ReplModel();
    const QHeaderView *header = Form().ReplLogTableView()->horizontalHeader();
    TZNFindQuery query{text, regex, matchCase, {}};
    // For the whole event every column is searched; otherwise only those whose header section is
    // not hidden.
    for (int column = 0; column < ZN_REPL_PARAM_COUNT; ++column) {
        if (wholeEvent || !header->isSectionHidden(column))
            query.Columns.append(column);
    }
    // An independent matcher: the text is escaped unless it is an expression; case is ignored
    // unless matchCase is set, and Unicode properties make case folding work for Cyrillic.
    const QRegularExpression reference(regex ? text : QRegularExpression::escape(text),
                                       (matchCase ? QRegularExpression::NoPatternOption
                                                  : QRegularExpression::CaseInsensitiveOption)
                                           | QRegularExpression::UseUnicodePropertiesOption);
    const auto expected = [&] {
        int count = 0;
        for (int row = 0; row < model.rowCount(); ++row) {
            bool found = false;
            // The event's text whole, the other cells as they show.
            for (const int column : query.Columns) {
                // The event column is matched on its full text, CRLFs included; every other column
                // on the text its cell shows.
                found = found
                        || reference
                               .match(column == replOriginalRecordColumn ? model.Text(row, column)
                                                                         : model.index(row, column).data().toString())
                               .hasMatch();
            }
            count += found;
        }
        return count;
    };

    TZNFinder *finder = Form().ReplFinder();
    finder->Request(query);
    QTRY_VERIFY(!finder->IsSearching());
    QCOMPARE(finder->Count(), expected());
    // Arrivals are searched as they come.
    TZNReplRecord arrived;
    // A two-line event: its second line holds "9.5" without "сек", which the across-lines
    // expression cannot match.
    arrived[rpOriginalRecord] = u"ПРОСТОЙ: Объект: Касса, Время: 10.5 сек.\r\nОбъект: Касса, Время: 9.5\r\n"_s;
    arrived[rpObjectType] = u"Касса"_s;
    // Shown as 10,5.
    arrived[rpDuration] = u"10,50"_s;
    // Two equal records arrive at once, and the finder must count both, on the window's thread.
    model.AppendRecords({arrived, arrived});
    QCOMPARE(finder->Count(), expected());
    // The search finds at least one row, except where nothing is expected to match: "10.5 сек"
    // looked for in cells only, or "касса" with its case matched.
    QVERIFY(finder->Count() > 0 || text == u"10.5 сек"_s || matchCase);
}

// The bar searches the whole record unless told "только видимые столбцы":
// a value in a column the user hid, the event as written (also where its
// cells cut it short), a value as its cell shows it.
void TestReplView::findBarLooksInTheWholeRecord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<QString>("shownOnly");
    QTest::addColumn<int>("rows");
    // 12 is every row of the file written below (6 + 1 + 4 + 1), and that value sits in the bulk
    // column the test hides.
    QTest::newRow("a value in a hidden column") << u"Одиночный"_s << u"Найдено: 12"_s << u"Не найдено"_s << 12;
    QTest::newRow("a word past what the cells show") << u"Хвост"_s << u"Найдено: 1"_s << u"Не найдено"_s << 1;
    QTest::newRow("the event as written") << u"1.5 сек"_s << u"Найдено: 1"_s << u"Не найдено"_s << 1;
    QTest::newRow("a duration as its cell shows it") << u"1,5"_s << u"Найдено: 1"_s << u"Найдено: 1"_s << 1;
}

void TestReplView::findBarLooksInTheWholeRecord()
{
    QFETCH(QString, text);
    QFETCH(QString, whole);
    QFETCH(QString, shownOnly);
    QFETCH(int, rows);
    const QString name = FDir.filePath(u"whole_Передача_данных_на_ЦО.log"_s);
    // The last event's object is 2100 letters followed by "Хвост", longer than its cells show.
    Write(name, Events(6, u"Склад"_s) + u"ПРОСТОЙ: Объект: Zeta, Время: 1.5 сек.\r\n"_s + Events(4, u"Касса"_s)
                    + u"ПРОСТОЙ: Объект: %1Хвост, Время: 3 сек.\r\n"_s.arg(QString(2100, u'Я')));
    Form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form()));
    Open(name);
    WaitUntilRead();
    TZNReplTableView *view = Form().ReplLogTableView();
    // The bulk column is hidden as a user would hide it, so "only visible columns" stops looking
    // at it.
    view->horizontalHeader()->hideSection(replBulkColumn);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    TZNFindBar *bar = Form().ReplFindBar();
    auto *edit = bar->findChild<QLineEdit *>(u"FindText"_s);
    auto *count = bar->findChild<QLabel *>(u"FindCount"_s);
    // As typed: keyClicks takes no Cyrillic.
    edit->insert(text);
    // Nothing but the typed text starts the search; the count label is checked once the result has
    // arrived.
    QTRY_COMPARE(count->text(), whole);
    // "Show only matches" lets the same rows through.
    auto *onlyMatches = bar->findChild<QCheckBox *>(u"FindOnlyMatches"_s);
    // Turning "only matches" on shows just the found rows; turning it off brings back all 12.
    onlyMatches->click();
    QTRY_COMPARE(Form().ReplShownModel()->rowCount(), rows);
    onlyMatches->click();
    QTRY_COMPARE(Form().ReplShownModel()->rowCount(), 12);
    bar->findChild<QCheckBox *>(u"FindShownColumnsOnly"_s)->click();
    QTRY_COMPARE(count->text(), shownOnly);
}

// Ctrl+F opens the replication view's own bar; F3 steps to a match, "show
// only matches" filters the table, and Esc closes the bar alone.
void TestReplView::findBarOfTheReplicationView()
{
    const QString name = FDir.filePath(u"bar_Передача_данных_на_ЦО.log"_s);
    // Eleven events: "Zeta" at row 6 and "zeta" at row 10. Both are found, so the search ignores
    // case by default.
    Write(name, Events(6, u"Склад"_s) + u"ПРОСТОЙ: Объект: Zeta, Время: 1.5 сек.\r\n"_s + Events(3, u"Касса"_s)
                    + u"ПРОСТОЙ: Объект: zeta, Время: 2.5 сек.\r\n"_s);
    Form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&Form()));
    Open(name);
    WaitUntilRead();
    TZNReplTableView *view = Form().ReplLogTableView();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    TZNFindBar *bar = Form().ReplFindBar();
    QVERIFY(bar->IsOpen());
    QVERIFY(!Form().FindBar()->IsOpen());
    auto *text = bar->findChild<QLineEdit *>(u"FindText"_s);
    QTRY_VERIFY(text->hasFocus());
    QTest::keyClicks(text, u"zeta"_s);
    QTRY_COMPARE(bar->findChild<QLabel *>(u"FindCount"_s)->text(), u"Найдено: 2"_s);
    QTest::keyClick(view, Qt::Key_F3);
    // F3 steps forward from the focused row 0: first to 6, then to 10; Shift+F3 steps back to 6.
    QTRY_COMPARE(view->currentIndex().row(), 6);
    QTest::keyClick(view, Qt::Key_F3);
    QTRY_COMPARE(view->currentIndex().row(), 10);
    QTest::keyClick(view, Qt::Key_F3, Qt::ShiftModifier);
    QTRY_COMPARE(view->currentIndex().row(), 6);

    bar->findChild<QCheckBox *>(u"FindOnlyMatches"_s)->click();
    QTRY_COMPARE(Form().ReplShownModel()->rowCount(), 2);
    // The filter box names the search as a "[Поиск]" clause, next to any column filters.
    QVERIFY(Form().ReplFilterBox()->Text().contains(u"[Поиск] like '%zeta%'"_s));
    QCOMPARE(Form().RecordCountPanel()->text(), u"Записей: 11, с учетом фильтра: 2"_s);

    // Esc in the text box closes only the bar: the window stays up, and the search ends.
    QTest::keyClick(text, Qt::Key_Escape);
    QVERIFY(!bar->IsOpen());
    QVERIFY(Form().isVisible());
    QVERIFY(!Form().ReplFinder()->IsActive());
}

void TestReplView::cellsShowTypedValues_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("hasValue");

    QTest::newRow("duration with a decimal comma") << int(replDurationColumn) << u"0,016"_s << u"0,016"_s << true;
    // A missing duration stays empty and has no value, rather than showing 0.
    QTest::newRow("no duration stays empty, not 0") << int(replDurationColumn) << QString() << QString() << false;
    QTest::newRow("duration that does not read keeps its text")
        << int(replDurationColumn) << u"1.5 мин"_s << u"1.5 мин"_s << false;
    QTest::newRow("count") << int(replRecordCountColumn) << u"120"_s << u"120"_s << true;
    QTest::newRow("count with other characters keeps its text")
        << int(replRecordCountColumn) << u"12 шт"_s << u"12 шт"_s << false;
    QTest::newRow("date") << int(replDateColumn) << u"10.11.2017"_s << u"10.11.2017"_s << true;
    // The time reads as a value and is shown without its leading zero.
    QTest::newRow("time without a leading zero") << int(replTimeColumn) << u"09:05:03"_s << u"9:05:03"_s << true;
    QTest::newRow("date left as text") << int(replDateColumn) << u"вчера"_s << u"вчера"_s << false;
    // The cell shows the lines joined by a space, while the full-text role keeps the CRLF.
    QTest::newRow("a many-line text in one line")
        << int(replOriginalRecordColumn) << u"a\r\nb"_s << u"a b"_s << true;
}

void TestReplView::cellsShowTypedValues()
{
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QFETCH(bool, hasValue);
    TZNReplTableModel model(TZNRegionalSettings::Russian());
    TZNReplRecord record;
    // Only the tested column is filled, so no other cell affects the shown text or the value.
    record[size_t(column)] = text;
    Fill(model, {record});
    const QModelIndex index = model.index(0, column);
    QCOMPARE(index.data().toString(), shown);
    QCOMPARE(index.data(TZNReplTableModel::ValueRole).isValid(), hasValue);
    QCOMPARE(index.data(TZNReplTableModel::FullTextRole).toString(), text);
}

void TestReplView::equalDatesAndTimesMerge()
{
    TZNReplTableModel model(TZNRegionalSettings::Russian());
    // Rows 0–2 share a date and row 3 does not; rows 0 and 1 share a time, row 2 does not, and row
    // 3 repeats row 2's time under another date, which still merges in the time column.
    Fill(model, {Row(u"10.11.2017"_s, u"12:00:00"_s, u"1"_s), Row(u"10.11.2017"_s, u"12:00:00"_s, u"1"_s),
                 Row(u"10.11.2017"_s, u"12:00:07"_s, u"1"_s), Row(u"11.11.2017"_s, u"12:00:07"_s)});
    QVERIFY(!TZNReplCellDelegate::SameAsAbove(model.index(0, replDateColumn)));
    QVERIFY(TZNReplCellDelegate::SameAsAbove(model.index(1, replDateColumn)));
    QVERIFY(TZNReplCellDelegate::SameAsAbove(model.index(2, replDateColumn)));
    QVERIFY(!TZNReplCellDelegate::SameAsAbove(model.index(3, replDateColumn)));
    QVERIFY(TZNReplCellDelegate::SameAsAbove(model.index(1, replTimeColumn)));
    QVERIFY(!TZNReplCellDelegate::SameAsAbove(model.index(2, replTimeColumn)));
    QVERIFY(TZNReplCellDelegate::SameAsAbove(model.index(3, replTimeColumn)));
    // Other columns never merge.
    QVERIFY(!TZNReplCellDelegate::SameAsAbove(model.index(1, replDurationColumn)));

    // Drawn: the second row of a run shows no text of its own.
    TZNReplTableView view;
    view.setModel(&model);
    // Every column before the duration column is hidden, which narrows the grab to the cells
    // compared below.
    for (int column = 0; column < ZN_REPL_PARAM_COUNT; ++column)
        view.setColumnHidden(column, column < replDurationColumn);
    view.resize(900, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage image = view.viewport()->grab().toImage();
    // Treats a cell as drawn when any pixel inside its rectangle, inset by 2 px, differs from the
    // pixel at the inset's top-left corner.
    const auto inkIn = [&](int ARow, int AColumn) {
        QRect rect = view.visualRect(model.index(ARow, AColumn)).adjusted(2, 2, -2, -2);
        const QColor background = image.pixelColor(rect.topLeft());
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                if (image.pixelColor(x, y) != background)
                    return true;
        return false;
    };
    QVERIFY(inkIn(0, replDateColumn));
    QVERIFY(!inkIn(1, replDateColumn));
    QVERIFY(inkIn(1, replDurationColumn));
}

void TestReplView::timeHint_data()
{
    QTest::addColumn<QStringList>("moments"); // "date time" per row; either may be "-"
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("hint"); // empty: none

    const QString suffix = u" c предыдущей отметки"_s;
    QTest::newRow("first row") << QStringList{u"10.11.2017 12:00:00"_s} << 0 << QString();
    QTest::newRow("same day, ten seconds")
        << QStringList{u"10.11.2017 12:00:00"_s, u"10.11.2017 12:00:10"_s} << 1 << u"0:00:10"_s + suffix;
    QTest::newRow("row without a time") << QStringList{u"10.11.2017 12:00:00"_s, u"10.11.2017 -"_s} << 1 << QString();
    QTest::newRow("rows without date or time above are skipped")
        << QStringList{u"10.11.2017 11:00:00"_s, u"- 11:30:00"_s, u"10.11.2017 -"_s, u"10.11.2017 12:00:00"_s} << 3
        << u"1:00:00"_s + suffix;
    QTest::newRow("no row above has both") << QStringList{u"- 11:30:00"_s, u"10.11.2017 12:00:00"_s} << 1 << QString();
    // 10.11 10:00 to 11.11 12:00 is one day and two hours; the day shows as 31.12.1899, one day
    // after the zero date, with 2:00:00 after it.
    QTest::newRow("a day and two hours: a date counted from the zero date")
        << QStringList{u"10.11.2017 10:00:00"_s, u"11.11.2017 12:00:00"_s} << 1
        << u"31.12.1899 2:00:00"_s + suffix;
    // Exactly two days show as the date 01.01.1900 alone, with no time part.
    QTest::newRow("whole days: no time")
        << QStringList{u"10.11.2017 10:00:00"_s, u"12.11.2017 10:00:00"_s} << 1 << u"01.01.1900"_s + suffix;
    // The later row is ten seconds earlier, yet the hint still shows 0:00:10.
    QTest::newRow("earlier time below, same day") << QStringList{u"10.11.2017 12:00:10"_s, u"10.11.2017 12:00:00"_s}
                                                 << 1 << u"0:00:10"_s + suffix;
}

void TestReplView::timeHint()
{
    QFETCH(QStringList, moments);
    QFETCH(int, row);
    QFETCH(QString, hint);
    TZNReplTableModel model(TZNRegionalSettings::Russian());
    QList<TZNReplRecord> rows;
    for (const QString &moment : moments) {
        const QStringList parts = moment.split(u' ');
        rows << Row(parts.at(0) == u"-"_s ? QString() : parts.at(0), parts.at(1) == u"-"_s ? QString() : parts.at(1));
    }
    Fill(model, rows);
    // No value means no hint, as for the first row or when no row above holds both a date and a
    // time.
    const std::optional<QString> shown = TZNReplTableView::TimeDifferenceHint(model, row, model);
    QCOMPARE(shown.value_or(QString()), hint);
    if (shown)
        QCOMPARE(shown->at(shown->indexOf(u" c ") + 1), QChar(u'c'));
}

QTEST_MAIN(TestReplView)
#include "tst_ZNReplView.moc"
