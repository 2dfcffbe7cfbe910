// The memory-map window, and how a double-click on a memory report opens it.
#include "desktop/ZNTrayNotifier.h"
#include "plain/ZNLogTableModel.h"
#include "tables/ZNLogTableView.h"
#include "window/ZNFileNameEdit.h"
#include "window/ZOVerOzidodMainFm.h"
#include "ZNErrorReport.h"
#include "ZNMemoryMapForm.h"
#include "ZNVisualizer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Tray notifier that drops every balloon; the main form gets it through its options so the tests
// raise no tray messages.
class TQuietTray : public ITrayNotifier
{
public:
    void ShowBalloon(const QString &, const QString &) override {}
};

// Builds a report with one status character per chunk, all '0' except chunks 0x40–0x41 ('5') and
// 0x100–0x104 ('6', '1', '2', '3', '4'). Module names follow with the decimal chunk indices they
// occupy: 64 and 65 are 0x40 and 0x41, and 256 is 0x100. So the program sits on status-5 chunks
// and the DLL on a status-6 chunk.
QByteArray Report()
{
    QByteArray map(ZN_CHUNK_COUNT, '0');
    map[0x40] = '5';
    map[0x41] = '5';
    map[0x100] = '6';
    map[0x101] = '1';
    map[0x102] = '2';
    map[0x103] = '3';
    map[0x104] = '4';
    return map + "C:\\App\\Client.exe:64,65;kernel32.dll:256";
}

// Counts only visible map windows. A window deleted after closing drops out, so the tests can
// count what is open.
QList<TMemoryMapForm *> MapWindows()
{
    QList<TMemoryMapForm *> forms;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *form = qobject_cast<TMemoryMapForm *>(widget); form && form->isVisible())
            forms << form;
    }
    return forms;
}

// A log of the given lines, written to AName.
void WriteLog(const QString &AName, const QByteArray &ALines)
{
    QFile file(AName);
    // Ends the whole run on an open failure or a short write, since every later step reads this
    // log.
    if (!file.open(QIODevice::WriteOnly) || file.write(ALines) != ALines.size())
        qFatal("cannot write %s", qPrintable(AName));
}

} // namespace

class TestMemoryMapForm : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void cellsAndCaption_data();
    void cellsAndCaption();
    void drawing();
    void doubleClickOpensWindows();
    void malformedReportOpensNothing();
};

// Runs after each test function. It deletes map windows still open and stops threads still
// running, with a limit of 5000, so nothing from one test reaches the next.
void TestMemoryMapForm::cleanup()
{
    for (TMemoryMapForm *form : MapWindows())
        delete form;
    TZNThread::TerminateAndWaitAll(5000);
}

// Each row replays its keys on a fresh form and names the caption it must end with. The caption
// shows the chunk index times 0x10000 in hex: chunk 0x41 gives $00410000 and chunk 256 gives
// $01000000.
void TestMemoryMapForm::cellsAndCaption_data()
{
    QTest::addColumn<QList<int>>("keys"); // arrow keys; a negative value: a click on that chunk
    QTest::addColumn<QString>("caption");
    QTest::newRow("nothing selected yet") << QList<int>{} << u"Карта памяти"_s;
    QTest::newRow("row 1, column 0") << QList<int>{-256} << u"$01000000: System/User DLL kernel32.dll"_s;
    QTest::newRow("the program") << QList<int>{-0x41} << u"$00410000: System Exe C:\\App\\Client.exe"_s;
    // With nothing selected, Down starts from chunk 0 and moves one row of 256 chunks, onto 0x100.
    QTest::newRow("arrow down from the start") << QList<int>{Qt::Key_Down} << u"$01000000: System/User DLL kernel32.dll"_s;
    // A click on 0x100 and two steps right reach 0x102. Its status '2' has no module, so the
    // caption ends after the status name.
    QTest::newRow("arrows right") << QList<int>{-256, Qt::Key_Right, Qt::Key_Right}
                                  << u"$01020000: FastMM Reserved "_s;
    // Left from chunk 0 does not move, so chunk 0, status '0', is shown.
    QTest::newRow("left at the edge stays") << QList<int>{Qt::Key_Left} << u"$00000000: Free "_s;
    // Chunk 32767 is row 127, column 255, the bottom-right cell, clicked at x 1022, y 509.
    QTest::newRow("the last cell shown") << QList<int>{-32767} << u"$7FFF0000: Free "_s;
}

void TestMemoryMapForm::cellsAndCaption()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, caption);
    TMemoryMapForm form(TZNMemoryReport::Decode(Report()));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), QSize(1031, 524));
    TZNMemoryMapGrid *grid = form.MemoryMapDrawGrid();
    for (int key : keys) {
        // A negative entry is a click on chunk -key: column chunk % 256, row chunk / 256, 4 pixels
        // a cell, aimed inside the cell. Qt key codes are positive, so clicks and keys cannot be
        // confused.
        if (key < 0) {
            const int chunk = -key;
            QTest::mouseClick(grid, Qt::LeftButton, {},
                              QPoint((chunk % 256) * 4 + 2, (chunk / 256) * 4 + 1));
        } else {
            QTest::keyClick(grid, Qt::Key(key));
        }
    }
    QCOMPARE(form.windowTitle(), caption);
}

void TestMemoryMapForm::drawing()
{
    TMemoryMapForm form(TZNMemoryReport::Decode(Report()));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    TZNMemoryMapGrid *grid = form.MemoryMapDrawGrid();
    // Selects chunk 0x41 first, at x 0x41*4+1 = 261, so its outline can be checked below.
    QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(0x41 * 4 + 1, 1));
    const QImage shot = grid->grab().toImage();
    // Reads the pixel at offset (ADx, ADy) inside a chunk's 4 x 4 cell. Alpha is masked off so
    // only RGB is compared.
    const auto at = [&](int AChunk, int ADx, int ADy) {
        return shot.pixelColor((AChunk % 256) * 4 + ADx, (AChunk / 256) * 4 + ADy).rgb() & 0xFFFFFF;
    };
    // Each status in its colour over the whole 4 x 4 cell.
    QCOMPARE(at(0, 0, 0), 0xFFFFFFu);
    QCOMPARE(at(0x40, 3, 3), 0xFF0000u);
    QCOMPARE(at(0x100, 2, 2), 0x0000FFu);
    QCOMPARE(at(0x101, 0, 3), 0xFF9090u);
    QCOMPARE(at(0x102, 1, 1), 0x90F090u);
    QCOMPARE(at(0x103, 3, 0), 0x707070u);
    QCOMPARE(at(0x104, 2, 1), 0xC0C0C0u);
    // Every cell is 4 pixels wide, up to its neighbour's edge.
    QCOMPARE(at(0x101, 3, 0), 0xFF9090u);
    QCOMPARE(at(0x102, 0, 0), 0x90F090u);
    QCOMPARE(at(0x103, 3, 3), 0x707070u);
    QCOMPARE(at(0x104, 0, 3), 0xC0C0C0u);
    // The current cell: a black outline around its colour.
    QCOMPARE(at(0x41, 0, 0), 0x000000u);
    QCOMPARE(at(0x41, 3, 3), 0x000000u);
    QCOMPARE(at(0x41, 1, 1), 0xFF0000u);
}

void TestMemoryMapForm::doubleClickOpensWindows()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(u"memory.log"_s);
    // Two tab-separated records. The first carries the report in its sixth field under exception
    // class EMemoryReport; the second is an unrelated abort one second later.
    WriteLog(name, "01.02.2024\t10:00:00.000\tMain(1)\tDEV\tUSER\t" + Report() + "\tEMemoryReport\tMemory report\r\n"
                   "01.02.2024\t10:00:01.000\tMain(1)\tDEV\tUSER\t\tEAbort\tOperation aborted\r\n");

    TZOVerOzidodMainForm::TOptions options;
    // The tray is set before the form is built from the options, then parented to the form so the
    // form deletes it.
    options.Tray = new TQuietTray;
    TZOVerOzidodMainForm form(options);
    options.Tray->setParent(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.FileNameEdit()->SetText(name);
    form.LoadFile();
    // The records appear later, so the test polls until both are in the model.
    QTRY_COMPARE(form.LogModel()->rowCount(), 2);

    // The newest record is no memory report: nothing.
    TZNLogTableView *view = form.LogTableView();
    // Row 0 holds the later record, the abort, so the view lists the newest first.
    view->setCurrentIndex(view->model()->index(0, ExceptionColumn));
    QVERIFY(!form.GetVisualizer());
    form.LogTableViewDblClick();
    QCOMPARE(MapWindows().size(), 0);

    // Twice on the report: two windows, each of its own.
    view->setCurrentIndex(view->model()->index(1, DateColumn));
    const QRect cell = view->visualRect(view->currentIndex());
    // The mouse double-click opens one window and the direct call below a second; each is its own
    // window.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    form.LogTableViewDblClick();
    QTRY_COMPARE(MapWindows().size(), 2);
    TMemoryMapForm *first = MapWindows().first();
    QPointer<TMemoryMapForm> watched = first;
    // Escape closes the window, and the guarded pointer turning null shows it was deleted.
    QTest::keyClick(first->MemoryMapDrawGrid(), Qt::Key_Escape);
    QTRY_VERIFY(!watched);
    QCOMPARE(MapWindows().size(), 1);
    // Closing a map window leaves the main form open.
    QVERIFY(form.isVisible());
}

void TestMemoryMapForm::malformedReportOpensNothing()
{
    QStringList errors;
    // Collects raised errors as "class: message" in place of the usual handler.
    TZNErrorReport::SetHandler([&](const TZNRaisedObject &AError) { errors << AError.ClassName + u": "_s + AError.Message; });
    QTemporaryDir dir;
    const QString name = dir.filePath(u"memory.log"_s);
    // In the map "0012x", 'x' is at chunk 4 counting from 0, which is character 5 counting from 1.
    WriteLog(name, "01.02.2024\t10:00:00.000\tMain(1)\tDEV\tUSER\t0012x\tEMemoryReport\tMemory report\r\n");
    TZOVerOzidodMainForm::TOptions options;
    options.Tray = new TQuietTray;
    TZOVerOzidodMainForm form(options);
    options.Tray->setParent(&form);
    form.show();
    form.FileNameEdit()->SetText(name);
    form.LoadFile();
    QTRY_COMPARE(form.LogModel()->rowCount(), 1);
    form.LogTableView()->setCurrentIndex(form.LogTableView()->model()->index(0, DateColumn));
    form.LogTableViewDblClick();
    // Reset before the list goes out of scope, because the handler captures it by reference.
    TZNErrorReport::SetHandler({});
    QCOMPARE(errors, QStringList{u"TZNMemoryReportError: The memory map has 'x' at chunk 4 (character 5): a status digit is expected"_s});
    // A report that fails to decode opens no window.
    QCOMPARE(MapWindows().size(), 0);
}

QTEST_MAIN(TestMemoryMapForm)
#include "tst_ZNMemoryMapForm.moc"
