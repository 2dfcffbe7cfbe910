// "Экспорт в Excel" in the window: what the table shows is what the workbook
// holds, the workbook opens when written, failures reach the error report,
// and a running export can be cancelled.

#include "../../tools/ZNWorkbookReader.h"

#include "desktop/ZNTrayNotifier.h"
#include "export/ZNExcelExport.h"
#include "export/ZNExportFileDialog.h"
#include "jobs/ZNLogFilter.h"
#include "plain/ZNLogFilterProxy.h"
#include "plain/ZNLogTableModel.h"
#include "replication/ZNReplTableModel.h"
#include "replication/ZNReplTableView.h"
#include "tables/ZNLogTableView.h"
#include "window/ZNFileNameEdit.h"
#include "window/ZOVerOzidodMainFm.h"
#include "ZNCodePage.h"
#include "ZNErrorReport.h"

#include <QAction>
#include <QDesktopServices>
#include <QHeaderView>
#include <QMessageBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Tray notifier whose balloons do nothing, so the form under test raises no desktop notifications.
class TQuietTray : public ITrayNotifier
{
public:
    void ShowBalloon(const QString &, const QString &) override {}
};

// Stores AText as Windows-1251 bytes. A failed open or a short write stops the whole run through
// qFatal, because every test reads the log back from disk.
void Write(const QString &AName, const QString &AText)
{
    QFile file(AName);
    const QByteArray bytes = TZNCodePage::Windows1251().FromUnicode(AText);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(AName));
}

// Plain records r0 .. r(N-1), a second apart; every third message says "keep".
QString PlainLog(int ACount)
{
    // Record i has minutes i / 60 and seconds i % 60, so i = 61 gives 12:01:01 and "drop r61". Of
    // nine records, i = 0, 3 and 6 say "keep", which are the three rows that plainTableAsShown
    // expects.
    QString text;
    for (int i = 0; i < ACount; ++i)
        text += u"10.11.2017\t12:%1:%2\t%3\tDEV\tuser\tinfo %3\tEr%3\t%4 r%3\r\n"_s.arg(i / 60, 2, 10, QChar(u'0'))
                    .arg(i % 60, 2, 10, QChar(u'0'))
                    .arg(i)
                    .arg(i % 3 == 0 ? u"keep"_s : u"drop"_s);
    return text;
}

// Single actions received one by one, a second apart.
QString ReplLog(int ACount)
{
    QString text;
    const QDateTime start(QDate(2017, 11, 10), QTime(12, 0));
    // Record i is stamped start plus i seconds, so the first record is 10.11.2017 12:00:01. The
    // workbook checks in replTableWithPivot rest on that date and time.
    for (int i = 1; i <= ACount; ++i)
        text += u"ПРИНЯТО: № действия: %1, Действие: Изменение, XRecID записи: %1, Объект: Документ, Вид справочника: Накладная, "
                "Время: 0,5 сек., Записей принято: 2, Текущие дата и время: %2\r\n"_s.arg(i).arg(
                    start.addSecs(i).toString(u"dd.MM.yyyy H:mm:ss"_s));
    return text;
}

// Takes the workbooks the desktop would open.
class TOpener : public QObject
{
    Q_OBJECT
public:
    // Local paths handed to QDesktopServices::openUrl for file URLs, in call order. Tests compare
    // this list to learn whether, and which, workbook was opened.
    QStringList Opened;
public slots:
    // The slot must be named "open", because setUrlHandler in init names it and QDesktopServices
    // invokes it by that name.
    void open(const QUrl &AUrl) { Opened << AUrl.toLocalFile(); }
};

} // namespace

class TestExcelExport : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void plainTableAsShown();
    void replTableWithPivot();
    void expectedFailuresAreToldPlainly_data();
    void expectedFailuresAreToldPlainly();
    void dialogRefusesAMissingFolder();
    void cutTextsAreTold();
    void changedNameAsksBeforeReplacing();
    void cancelLeavesNothing();

private:
    void Open(const QString &AName, int ARows);
    TZNExportResult Export(const QString &AFileName);
    QAction *Action() const { return FForm->findChild<QAction *>(u"ExportToExcelAction"_s); }

    // Built anew in init and destroyed in cleanup, so each test starts with an empty window.
    std::unique_ptr<TZOVerOzidodMainForm> FForm;
    // One folder serves every test of the object, so files from earlier tests stay there; each
    // test uses its own names.
    QTemporaryDir FDir;
    TOpener FOpener;
    // Messages that reached the error report. A failure that is explained in a message box must
    // leave this list empty.
    QStringList FErrors;
};

void TestExcelExport::init()
{
    TZOVerOzidodMainForm::TOptions options;
    // The tray object is made before the form exists, then reparented to the form so that it is
    // deleted with it.
    options.Tray = new TQuietTray;
    options.Settings = TZNRegionalSettings::Russian();
    FForm = std::make_unique<TZOVerOzidodMainForm>(options);
    options.Tray->setParent(FForm.get());
    FOpener.Opened.clear();
    FErrors.clear();
    // Sends file URLs to FOpener, so an export that opens its workbook records the path instead of
    // launching an application.
    QDesktopServices::setUrlHandler(u"file"_s, &FOpener, "open");
    // The lambda captures this, so cleanup must clear the handler before the test object goes
    // away.
    TZNErrorReport::SetHandler([this](const TZNRaisedObject &AError) { FErrors << AError.Message; });
}

void TestExcelExport::cleanup()
{
    // The form goes first, so nothing starts new work. Worker threads that are still running are
    // then stopped and waited for, with 5000 as the limit, before the next test.
    FForm.reset();
    TZNThread::TerminateAndWaitAll(5000);
    QDesktopServices::unsetUrlHandler(u"file"_s);
    TZNErrorReport::SetHandler({});
}

void TestExcelExport::Open(const QString &AName, int ARows)
{
    FForm->FileNameEdit()->SetText(AName);
    FForm->LoadFile();
    // The active view decides which model holds the rows, so the count is read from whichever
    // model is shown.
    QAbstractItemModel *model = FForm->IsReplViewActive() ? static_cast<QAbstractItemModel *>(FForm->ReplModel())
                                                          : FForm->LogModel();
    // Loading runs in the background. The helper waits for the rows, then for both parsers to be
    // gone and draining to end, so an export sees a finished table.
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), ARows, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!FForm->LogParser() && !FForm->ReplLogParser() && !FForm->IsDraining(), 20000);
}

TZNExportResult TestExcelExport::Export(const QString &AFileName)
{
    // The spy must exist before Accept in case Finished comes during Accept itself.
    // QSignalSpy::wait returns true only for a signal that arrives while it waits, so the spy is
    // also checked for a signal already caught. With neither, the helper returns a
    // default-constructed result.
    QSignalSpy finished(FForm->ExcelExport(), &TZNExcelExport::Finished);
    FForm->ExcelExport()->Accept(AFileName);
    if (!finished.wait(30000) && finished.isEmpty())
        return {};
    return finished.first().first().value<TZNExportResult>();
}

void TestExcelExport::plainTableAsShown()
{
    const QString log = FDir.filePath(u"app.log"_s);
    Write(log, PlainLog(9));
    Open(log, 9);

    // Filtered to three records; the information column hidden, the message
    // moved to the front.
    TZNFilterCriteria criteria;
    // Only messages containing "keep" pass, which leaves r0, r3 and r6 of the nine records.
    criteria.SetColumnFilter({MessageColumn, TZNColumnFilter::TKind::Contains, {}, u"keep"_s});
    FForm->LogProxy()->SetCriteria(criteria);
    QHeaderView *header = FForm->LogTableView()->horizontalHeader();
    header->hideSection(InfoColumn);
    // Moving the message column to visual position 0 checks that the export follows the header's
    // visual order rather than the model's column order.
    header->moveSection(header->visualIndex(MessageColumn), 0);

    const QString name = FDir.filePath(u"plain.txt"_s);
    const TZNExportResult result = Export(name);
    QVERIFY2(result.Written, qPrintable(result.Error));
    // The name asked for ends in .txt, yet the workbook is expected as plain.xlsx, so the export
    // replaces the extension.
    const QString workbook = FDir.filePath(u"plain.xlsx"_s);
    QCOMPARE(FOpener.Opened, QStringList{workbook});
    QVERIFY(FErrors.isEmpty());

    const TZNWorkbookReader book(workbook);
    // Row 0 of the first sheet holds the captions. The data begins at row 1.
    const TZNWorkbookReader::TRows cells = book.Cells(book.Sheets().value(0).second);
    QStringList captions;
    for (const TZNWorkbookReader::TCell &cell : cells.value(0))
        captions << cell.Value;
    QCOMPARE(captions.value(0), u"Сообщение"_s);
    QVERIFY(!captions.contains(u"Информация"_s));
    QVERIFY(captions.contains(u"Исключение"_s));
    // Newest first, as shown.
    QStringList messages;
    for (qsizetype row = 1; row < cells.size(); ++row)
        messages << cells[row].value(0).Value;
    // The order r6, r3, r0 is the table's newest-first order, not the order of the file.
    QCOMPARE(messages, (QStringList{u"keep r6"_s, u"keep r3"_s, u"keep r0"_s}));
    QVERIFY(Action()->isEnabled());
}

void TestExcelExport::replTableWithPivot()
{
    const QString log = FDir.filePath(u"Узел_Приём_данных_от_ЦО.log"_s);
    Write(log, ReplLog(250));
    Open(log, 250);
    QVERIFY(FForm->IsReplViewActive());

    // This name already ends in .xlsx and is expected to be kept as given.
    const QString name = FDir.filePath(u"repl.xlsx"_s);
    const TZNExportResult result = Export(name);
    QVERIFY2(result.Written, qPrintable(result.Error));
    QVERIFY2(result.PivotError.isEmpty(), qPrintable(result.PivotError));
    QCOMPARE(FOpener.Opened, QStringList{name});

    const TZNWorkbookReader book(name);
    // The pivot sheet comes first and the data sheet second, which is why the data is read from
    // sheet 1.
    QCOMPARE(book.Sheets().value(0).first, u"Сводная таблица"_s);
    // The pivot's source covers the 250 records under the captions.
    QCOMPARE(TZNWorkbookReader::Attributes(book.Part(u"xl/pivotCache/pivotCacheDefinition1.xml"_s), u"worksheetSource"_s, u"ref"_s),
             QStringList{u"A1:L251"_s});
    const TZNWorkbookReader::TRows data = book.Cells(book.Sheets().value(1).second);
    QCOMPARE(data.size(), 251);
    // Durations and counts are numbers; dates and times are dates and times.
    const QStringList captions = [&] {
        QStringList list;
        for (const TZNWorkbookReader::TCell &cell : data[0])
            list << cell.Value;
        return list;
    }();
    // "0,5 сек." in the log must be stored as the number 0.5, with a point as the decimal mark,
    // despite the Russian regional settings.
    QCOMPARE(data[1].value(captions.indexOf(u"Время"_s)).Value, u"0.5"_s);
    QCOMPARE(data[1].value(captions.indexOf(u"Записей принято"_s)).Value,
             FForm->ReplModel()->Value(0, replRecordCountColumn).toString());
    // 43049 is the workbook serial day for 10.11.2017. A nonzero style means a number format is
    // applied, so the cell shows as a date.
    QCOMPARE(data[1].value(captions.indexOf(u"Текущая дата"_s)).Value, u"43049"_s);
    QVERIFY(data[1].value(captions.indexOf(u"Текущая дата"_s)).Style != 0);
    // A time is stored as a fraction of a day. The first record's 12:00:01 is 43201 / 86400.
    QCOMPARE(data[1].value(captions.indexOf(u"Текущее время"_s)).Value.toDouble(), (12 * 3600 + 1) / 86400.0);
}

void TestExcelExport::expectedFailuresAreToldPlainly_data()
{
    // Each row gives what goes wrong, whether the workbook is still written, and two fragments the
    // message must contain: the reason and the advice.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("advice");
    QTest::newRow("missing folder") << u"folder"_s << false << u"не существует"_s << u"существующую папку"_s;
    QTest::newRow("read-only folder") << u"readonly"_s << false << u"Нет права записи"_s << u"другую папку"_s;
    // With the object column hidden, the data sheet is still written but no pivot can be built, so
    // Written is expected to be true.
    QTest::newRow("hidden pivot column") << u"hidden"_s << true << u"«Объект» скрыт"_s << u"Покажите столбец «Объект»"_s;
}

void TestExcelExport::expectedFailuresAreToldPlainly()
{
    QFETCH(QString, failure);
    QFETCH(bool, written);
    QFETCH(QString, reason);
    QFETCH(QString, advice);
    QString name = FDir.filePath(u"book.xlsx"_s);
    if (failure == u"hidden") {
        const QString log = FDir.filePath(u"Узел_Приём_данных_от_ЦО.log"_s);
        Write(log, ReplLog(5));
        Open(log, 5);
        FForm->ReplLogTableView()->horizontalHeader()->hideSection(replObjectTypeColumn);
    } else {
        const QString log = FDir.filePath(u"app.log"_s);
        Write(log, PlainLog(3));
        Open(log, 3);
        if (failure == u"folder") {
            name = FDir.filePath(u"missing/book.xlsx"_s);
        } else {
            // The superuser ignores permission bits, so the read-only case could not fail there
            // and is skipped.
            if (::geteuid() == 0)
                QSKIP("the superuser writes into read-only folders");
            QVERIFY(QDir(FDir.path()).mkdir(u"readonly"_s));
            name = FDir.filePath(u"readonly/book.xlsx"_s);
            // The owner may read and enter the folder but not write in it.
            QVERIFY(QFile::setPermissions(FDir.filePath(u"readonly"_s), QFile::ReadOwner | QFile::ExeOwner));
        }
    }
    const TZNExportResult result = Export(name);
    // Write permission is restored before any check can end the test, so the temporary folder can
    // still be removed. In the other rows there is no such folder, and the call has nothing to
    // change.
    QFile::setPermissions(FDir.filePath(u"readonly"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(result.Written, written);
    // Not the report of a program error: a message that says what to do.
    QVERIFY2(FErrors.isEmpty(), qPrintable(FErrors.join(u'\n')));
    auto *box = FForm->findChild<QMessageBox *>(u"ExportMessage"_s);
    QVERIFY(box);
    // The box may be shown after Export returns, so the check waits for it to become visible.
    QTRY_VERIFY(box->isVisible());
    const QString text = box->text() + u'\n' + box->informativeText();
    QVERIFY2(text.contains(reason), qPrintable(text));
    QVERIFY2(text.contains(advice), qPrintable(text));
    QVERIFY(FOpener.Opened.isEmpty());
    QVERIFY(Action()->isEnabled());
    box->close();
    if (written)
        QVERIFY(!TZNWorkbookReader(name).Parts().contains(u"xl/pivotTables/pivotTable1.xml"_s));
}

void TestExcelExport::dialogRefusesAMissingFolder()
{
    TZNExportFileDialog dialog(nullptr, u"Экспорт в Excel"_s);
    // A non-native dialog keeps accept and its message box in this process, where the test can
    // reach them.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QSignalSpy selected(&dialog, &QFileDialog::fileSelected);
    dialog.show();
    dialog.selectFile(FDir.filePath(u"missing/book.xlsx"_s));
    QString said;
    // accept opens a modal message box with its own event loop. The zero timer fires inside that
    // loop, reads the text and closes the box, and only then does accept return.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        said = box->text();
        box->close();
    });
    dialog.accept();
    QVERIFY2(said.contains(u"не существует"_s), qPrintable(said));
    QVERIFY(selected.isEmpty());
    // The refusal keeps the dialog open and emits no fileSelected.
    QVERIFY(dialog.isVisible());
}

void TestExcelExport::cutTextsAreTold()
{
    const QString log = FDir.filePath(u"app.log"_s);
    // The third record's message has 40000 characters, more than a workbook cell holds, so the
    // export must cut it.
    Write(log, PlainLog(2) + u"10.11.2017\t13:00:00\t7\tDEV\tuser\tinfo\tEMemoryReport\t"_s + QString(40000, u'm')
                   + u"\r\n"_s);
    Open(log, 3);
    const QString name = FDir.filePath(u"cut.xlsx"_s);
    const TZNExportResult result = Export(name);
    QVERIFY(result.Written);
    // Opened as usual, and the status bar says what was cut and where.
    QCOMPARE(FOpener.Opened, QStringList{name});
    const QString said = FForm->statusBar()->currentMessage();
    // The long record is the newest, so it comes first under the captions, in row 2.
    QVERIFY2(said.contains(u"ячеек: 1; первая: лист «Данные», строка 2, столбец «Сообщение»"_s), qPrintable(said));
}

void TestExcelExport::changedNameAsksBeforeReplacing()
{
    const QString log = FDir.filePath(u"app.log"_s);
    Write(log, PlainLog(3));
    Open(log, 3);
    const QString existing = FDir.filePath(u"kept.xlsx"_s);
    Write(existing, u"not to be lost"_s);

    // The dialog asked about "kept.txt"; the workbook would replace kept.xlsx.
    QString asked;
    // Answers No to the question about replacing the file, so the existing workbook must stay as
    // it was.
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        asked = box->text();
        box->button(QMessageBox::No)->click();
    });
    QSignalSpy finished(FForm->ExcelExport(), &TZNExcelExport::Finished);
    // The name given ends in .txt. The question must still name kept.xlsx, the file that would
    // actually be replaced.
    FForm->ExcelExport()->Accept(FDir.filePath(u"kept.txt"_s));
    QVERIFY2(asked.contains(u"kept.xlsx"_s), qPrintable(asked));
    QVERIFY(!FForm->ExcelExport()->IsRunning());
    QFile file(existing);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("not to be lost"));
}

void TestExcelExport::cancelLeavesNothing()
{
    const QString log = FDir.filePath(u"app.log"_s);
    // 60000 records keep the export running long enough for the checks and the cancel click that
    // follow Accept.
    Write(log, PlainLog(60000));
    Open(log, 60000);

    const QString name = FDir.filePath(u"big.xlsx"_s);
    QSignalSpy finished(FForm->ExcelExport(), &TZNExcelExport::Finished);
    FForm->ExcelExport()->Accept(name);
    // While it runs: the action waits, the status bar shows the export.
    QVERIFY(!Action()->isEnabled());
    QWidget *panel = FForm->statusBar()->findChild<QWidget *>(u"ExportPanel"_s);
    QVERIFY(panel && panel->isVisibleTo(FForm.get()));
    FForm->statusBar()->findChild<QToolButton *>(u"ExportCancelButton"_s)->click();
    QVERIFY(finished.wait(30000));
    const auto result = finished.first().first().value<TZNExportResult>();
    QVERIFY(result.Cancelled);
    QVERIFY(!QFile::exists(name));
    // Neither the workbook nor any partial or hidden file with "big" in its name may remain.
    QCOMPARE(QDir(FDir.path()).entryList({u"*big*"_s}, QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(FOpener.Opened.isEmpty());
    QVERIFY(FErrors.isEmpty());
    QVERIFY(Action()->isEnabled());
    QVERIFY(!panel->isVisibleTo(FForm.get()));
}

QTEST_MAIN(TestExcelExport)
#include "tst_ZNExcelExport.moc"
