/*
 * Tests the application error dialog TTExceptionForm and everything that feeds it: the short
 * message, the layout and heights, how each kind of thrown object is routed (the dialog, a plain
 * box or nothing), the blocks of the text report, the stacks of the throw point and of other
 * threads, the hand-over of the report to the mail client, the parsing of system facts, and crash
 * reports left by the ZN_CRASH_ON_PURPOSE helper. TZNErrorReport::Report shows its dialog modally
 * and returns only after the dialog closes, so the tests look at dialogs through WhenModal, a
 * polling timer that inspects and then closes the first modal window. init installs FixedFacts so
 * the system block is predictable; cleanup removes it again and checks that no dialog is left
 * showing.
 */
#include "ZNApplication.h"
#include "ZNErrorReport.h"
#include "ZNExceptionForm.h"
#include "ZNFatalSignal.h"
#include "ZNMailHandOver.h"
#include "ZNThread.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

#include <functional>
#include <stdexcept>

namespace {

// 78 hyphens: the line that separates the blocks of the report.
const QString Separator = QString(78, QLatin1Char('-'));

// Runs AInspect on the first modal window to appear (for the report dialog:
// once its report is built), then closes it. The watch ends with the test.
void WhenModal(QObject *AOwner, std::function<void(QWidget *)> AInspect)
{
    // Polls every 5 ms. The timer is parented to AOwner and deletes itself once it has handled a
    // modal window.
    auto *timer = new QTimer(AOwner);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, AInspect] {
        QWidget *modal = QApplication::activeModalWidget();
        // No modal window yet, or one not yet visible: try again on the next tick.
        if (!modal || !modal->isVisible())
            return;
        // A form whose Details button is still disabled is skipped until the button is enabled.
        if (auto *form = qobject_cast<TTExceptionForm *>(modal); form && !form->DetailsBtn()->isEnabled())
            return;
        // Stopped before AInspect runs, because AInspect may open another modal window in a nested
        // event loop and this watch must not fire on it.
        timer->stop();
        timer->deleteLater();
        AInspect(modal);
        // Rejecting a QDialog ends its exec, so the call that showed it returns; other kinds of
        // modal window are simply closed.
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    });
    timer->start();
}

// What the last shown dialog held.
struct TSeen
{
    QString Kind; // "form", "box" or empty
    // The form's short message, or the box's text.
    QString Short;
    // Filled only for the form; a plain box has no report.
    QString Report;
};

// ASeen is captured by reference, so it must outlive the watch; the tests read it only after the
// dialog has closed.
void RecordNextModal(QObject *AOwner, TSeen &ASeen)
{
    WhenModal(AOwner, [&ASeen](QWidget *AModal) {
        if (auto *form = qobject_cast<TTExceptionForm *>(AModal)) {
            ASeen.Kind = QStringLiteral("form");
            ASeen.Short = form->ShortMessage();
            ASeen.Report = form->ReportAsText();
        } else if (auto *box = qobject_cast<QMessageBox *>(AModal)) {
            ASeen.Kind = QStringLiteral("box");
            ASeen.Short = box->text();
        }
    });
}

// Every value is fixed so reportBlocks can compare the system lines exactly. The report shows
// memory in whole MiB, rounded down: 8 GiB + 5 bytes appears as 8192, and 3 MiB - 1 byte appears
// as 2. Build 26 appears as hexadecimal "1a". The modules are listed library first, yet the report
// puts the program first; the library's ImageBase of 0 gives its "(no module version info)" line.
TZNSystemFacts FixedFacts()
{
    TZNSystemFacts facts;
    facts.OsName = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    facts.ProductType = QStringLiteral("Linux x86_64");
    facts.MajorVersion = 6;
    facts.MinorVersion = 1;
    facts.Build = 26;
    facts.ReleaseText = QStringLiteral("6.1.26-1-amd64 #1 SMP");
    facts.CpuVendor = QStringLiteral("GenuineIntel");
    facts.CpuName = QStringLiteral("Example CPU");
    facts.CpuMHz = 2400;
    facts.CpuFlags = {QStringLiteral("sse2"), QStringLiteral("mmx"), QStringLiteral("lm")};
    facts.MemoryTotal = 8ull * 1048576 * 1024 + 5;
    facts.MemoryFree = 3ull * 1048576 - 1;
    facts.DisplayWidth = 1920;
    facts.DisplayHeight = 1080;
    facts.DisplayDepth = 24;
    TZNSystemFacts::TModule program;
    program.FileName = QStringLiteral("/usr/bin/zoverozidod");
    program.BaseAddress = 0x400000;
    program.HasImageBase = true;
    program.ImageBase = 0x400000;
    program.FixedVersion = QStringLiteral("1.0.0.0");
    program.FileVersion = QStringLiteral("1.0.0.0");
    program.FileDescription = QStringLiteral("ZOVerOzidod");
    TZNSystemFacts::TModule library;
    library.FileName = QStringLiteral("/usr/lib/libfoo.so.2");
    library.BaseAddress = 0x7f0000001000;
    library.HasImageBase = true;
    library.ImageBase = 0;
    facts.Modules = {library, program};
    facts.ModulesRead = true;
    return facts;
}

// Its Execute throws from a worker thread, so the report has to come from a thread other than the
// main one.
class TThrowingThread : public TZNThread
{
protected:
    void Execute() override;
};

// noinline and noipa keep a real frame under this name, so the function can be found by name in
// the stack text.
[[gnu::noinline, gnu::noipa]] void ThrowFromSlot()
{
    throw std::runtime_error("slot failed");
}

[[gnu::noinline, gnu::noipa]] void ThrowFromTimer()
{
    throw std::logic_error("timer failed");
}

[[gnu::noinline, gnu::noipa]] void ThrowFromWorker()
{
    throw std::out_of_range("worker failed");
}

void TThrowingThread::Execute()
{
    ThrowFromWorker();
}

// A thrown type not derived from std::exception.
struct TNotAnException
{
    int Code = 7;
};

// Checks that a class derived from TZNSilentAbort is silent too.
class TMyAbort : public TZNSilentAbort
{
};

// Registered as ignored in initTestCase, so an error of this class shows only in a plain box.
class TIgnoredError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace

// Catches the mail link in place of the desktop's mail client.
class TMailCatcher : public QObject
{
    Q_OBJECT
public:
    // Every link handed to the catcher, in order.
    QList<QUrl> Urls;
public slots:
    // Registered with QDesktopServices::setUrlHandler under the name "Open", so it has to stay a
    // slot with this name.
    void Open(const QUrl &AUrl) { Urls << AUrl; }
};

// Go is connected to Throw with a queued connection, so the throw happens inside a slot called
// from the event loop.
class TThrower : public QObject
{
    Q_OBJECT
signals:
    void Go();
public slots:
    void Throw() { ThrowFromSlot(); }
};

class tst_ZNExceptionForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void shortMessage_data();
    void shortMessage();
    void dialogTexts();
    void heights();
    void textMemoScrollBarFromTheFirstShowing_data();
    void textMemoScrollBarFromTheFirstShowing();
    void dispatch_data();
    void dispatch();
    void secondErrorWhileShowing();
    void copyReport();
    void reportBlocks();
    void throwPointStack_data();
    void throwPointStack();
    void errorReportCallers();
    void otherThreadsStacks();
    void mail();
    void mailTooLong();
    void mailClientFails();
    void processorMarks_data();
    void processorMarks();
    void systemSources();
    void fatalSignal_data();
    void fatalSignal();
    void crashShownAtNextStart_data();
    void crashShownAtNextStart();
};

void tst_ZNExceptionForm::initTestCase()
{
    // The application name appears in the window title and in the report's "Application title"
    // line.
    QApplication::setApplicationName(QStringLiteral("ZOVerOzidod"));
    TTExceptionForm::InitializeHandler();
    // Twice changes nothing.
    TTExceptionForm::InitializeHandler();
    // Errors of TIgnoredError are routed to a plain box from now on.
    TTExceptionForm::AddIgnoredClass<TIgnoredError>();
}

void tst_ZNExceptionForm::init()
{
    // Each test starts with the fixed system facts.
    TTExceptionForm::SetSystemFactsSource(FixedFacts);
}

void tst_ZNExceptionForm::cleanup()
{
    // An empty source restores the default one. No dialog may still be current or showing once a
    // test ends.
    TTExceptionForm::SetSystemFactsSource({});
    QVERIFY(!TTExceptionForm::Current());
    QVERIFY(!TTExceptionForm::ExceptionShowing());
}

void tst_ZNExceptionForm::shortMessage_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("isException");
    QTest::addColumn<QString>("ending");

    // A full stop is added unless the message already ends with one, so "Really?" becomes
    // "Really?.". Each of \n, \r\n and \r becomes CR LF. For a thrown object that is not an
    // exception, its class name stands in for the message.
    QTest::newRow("full stop added") << "Disk full" << true << "\r\n\r\nDisk full.";
    QTest::newRow("full stop kept") << "Disk full." << true << "\r\n\r\nDisk full.";
    QTest::newRow("other end mark") << "Really?" << true << "\r\n\r\nReally?.";
    QTest::newRow("line breaks become CR LF") << "one\ntwo\r\nthree\rfour" << true
                                              << "\r\n\r\none\r\ntwo\r\nthree\r\nfour.";
    QTest::newRow("Cyrillic") << "Файл не найден" << true << "\r\n\r\nФайл не найден.";
    QTest::newRow("not an exception: class name") << "TNotAnException" << false << "\r\n\r\nTNotAnException.";
}

void tst_ZNExceptionForm::shortMessage()
{
    QFETCH(QString, message);
    QFETCH(bool, isException);
    QFETCH(QString, ending);

    TZNRaisedObject error;
    error.IsException = isException;
    (isException ? error.Message : error.ClassName) = message;
    const QString text = TTExceptionForm::ShortMessageFor(error);
    // Every short message opens with the same three lines and a blank line.
    QVERIFY(text.startsWith(QStringLiteral(
        "There was an error during the execution of this program.\r\n"
        "The application might become unstable and even useless.\r\n"
        "It's recommended that you save your work and close this application.\r\n\r\n")));
    QVERIFY2(text.endsWith(ending), qPrintable(text));
}

void tst_ZNExceptionForm::dialogTexts()
{
    // The form is built directly and never shown, so only its texts and flags are checked here.
    TTExceptionForm form;
    QCOMPARE(form.windowTitle(), QStringLiteral("ZOVerOzidod - application error"));
    QCOMPARE(form.OkBtn()->text(), QStringLiteral("&OK"));
    QVERIFY(form.OkBtn()->isDefault());
    QCOMPARE(form.SendBtn()->text(), QStringLiteral("&Send"));
    QCOMPARE(form.SendBtn()->toolTip(), QStringLiteral("Send bug report using default mail client"));
    QCOMPARE(form.DetailsBtn()->text(), QStringLiteral("&Details >>"));
    QCOMPARE(form.DetailsBtn()->toolTip(), QStringLiteral("Show or hide additional information"));
    QVERIFY(!form.DetailsBtn()->isEnabled());
    QCOMPARE(form.TextMemo()->toolTip(), QStringLiteral("Use Ctrl+C to copy the report to the clipboard"));
    QVERIFY(form.TextMemo()->isReadOnly());
    QVERIFY(form.DetailsMemo()->isReadOnly());
    QCOMPARE(form.DetailsMemo()->lineWrapMode(), QPlainTextEdit::NoWrap);
    QVERIFY(form.DetailsMemo()->font().fixedPitch());
    QCOMPARE(form.width(), 483);
    QCOMPARE(form.minimumWidth(), 200);
    // The window has no minimise or maximise button.
    QVERIFY(!(form.windowFlags() & Qt::WindowMinMaxButtonsHint));

    // Toggling the details swaps the button text between the two forms and enables or disables the
    // details memo.
    form.SetDetailsVisible(true);
    QCOMPARE(form.DetailsBtn()->text(), QStringLiteral("<< &Details"));
    QVERIFY(form.DetailsMemo()->isEnabled());
    form.SetDetailsVisible(false);
    QCOMPARE(form.DetailsBtn()->text(), QStringLiteral("&Details >>"));
    QVERIFY(!form.DetailsMemo()->isEnabled());
}

void tst_ZNExceptionForm::heights()
{
    TTExceptionForm form;
    // Heights are checked only once the window has been shown and exposed.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Collapsed down to the separator line, and not resizable in height.
    QCOMPARE(form.height(), 119);
    QCOMPARE(form.NonDetailsHeight(), 119);
    QCOMPARE(form.minimumHeight(), 119);
    QCOMPARE(form.maximumHeight(), 119);

    form.SetDetailsVisible(true);
    // Expanded, the form is 283 high by default, can shrink to 219 and grow to the screen's
    // available height; the details memo ends 3 pixels above the bottom edge.
    QCOMPARE(form.height(), 283);
    QCOMPARE(form.minimumHeight(), 219);
    QCOMPARE(form.maximumHeight(), form.screen()->availableGeometry().height());
    QCOMPARE(form.DetailsMemo()->geometry().bottom() + 1, 283 - 3);

    // The height the user gave the expanded dialog comes back next time.
    form.resize(form.width(), 400);
    form.SetDetailsVisible(false);
    QCOMPARE(form.height(), 119);
    form.SetDetailsVisible(true);
    QCOMPARE(form.height(), 400);
    QCOMPARE(form.DetailsMemo()->geometry().bottom() + 1, 400 - 3);

    // The width stretches the memos and keeps the buttons at the right edge.
    form.resize(700, form.height());
    // The OK button stays 8 pixels from the right edge. The memos grow by the added width, 700 -
    // 483 = 217: the text memo from 332 to 549 and the details memo from 472 to 689.
    QCOMPARE(form.OkBtn()->geometry().right() + 1, 700 - 8);
    QCOMPARE(form.TextMemo()->width(), 332 + 700 - 483);
    QCOMPARE(form.DetailsMemo()->width(), 472 + 700 - 483);
}

void tst_ZNExceptionForm::textMemoScrollBarFromTheFirstShowing_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("scrollBar");

    QTest::newRow("a line: no bar") << QStringLiteral("Не указано имя файла! (ZNReadStringsFromEndThread)") << false;
    QTest::newRow("many lines: a bar") << QStringLiteral("line\n").repeated(12) << true;
}

void tst_ZNExceptionForm::textMemoScrollBarFromTheFirstShowing()
{
    QFETCH(QString, message);
    QFETCH(bool, scrollBar);

    // A font of a known size: seven lines fit the memo.
    TTExceptionForm::SetFormClass([] {
        auto *form = new TTExceptionForm;
        QFont font = form->font();
        font.setPixelSize(11);
        form->setFont(font);
        return form;
    });
    // The scope guard restores the default form factory even when a failed check returns early
    // from this function.
    const auto restore = qScopeGuard([] { TTExceptionForm::SetFormClass({}); });
    // The memo as first shown, and as it is after the report part has been
    // shown and hidden again: no difference.
    struct TLook
    {
        bool Bar = false;
        int Lines = 0;
    };
    TLook first, again;
    // Looks at the memo, shows and hides the details, and processes events so the layout settles
    // before the second look.
    WhenModal(this, [&](QWidget *AModal) {
        auto *form = qobject_cast<TTExceptionForm *>(AModal);
        const auto look = [form] {
            // Whether the vertical scroll bar shows, and how many lines the text document holds.
            return TLook{form->TextMemo()->verticalScrollBar()->isVisible(), form->TextMemo()->document()->lineCount()};
        };
        first = look();
        form->SetDetailsVisible(true);
        form->SetDetailsVisible(false);
        QCoreApplication::processEvents();
        again = look();
    });
    TZNErrorReport::Report(QStringLiteral("TScrollError"), message);
    // One line leaves out the bar and twelve lines bring it in, and the first showing already
    // agrees with the showing after a toggle.
    QCOMPARE(first.Bar, scrollBar);
    QCOMPARE(again.Bar, scrollBar);
    QCOMPARE(first.Lines, again.Lines);
}

void tst_ZNExceptionForm::dispatch_data()
{
    // The column holds the code that throws; kind and text describe the window expected to follow.
    QTest::addColumn<std::function<void()>>("raise");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");

    QTest::newRow("an exception: the dialog")
        << std::function<void()>([] { throw std::runtime_error("Boom"); }) << "form" << "Boom.";
    // For an object that is not an exception, the short message ends with its demangled type name,
    // anonymous namespace included.
    QTest::newRow("not an exception: its type's name")
        << std::function<void()>([] { throw TNotAnException(); }) << "form" << "(anonymous namespace)::TNotAnException.";
    QTest::newRow("silent abort: nothing")
        << std::function<void()>([] { throw TZNSilentAbort(); }) << "" << "";
    QTest::newRow("derived from silent abort: nothing")
        << std::function<void()>([] { throw TMyAbort(); }) << "" << "";
    QTest::newRow("ignored class: plain box")
        << std::function<void()>([] { throw TIgnoredError("Ignored"); }) << "box" << "Ignored.";
}

void tst_ZNExceptionForm::dispatch()
{
    QFETCH(std::function<void()>, raise);
    QFETCH(QString, kind);
    QFETCH(QString, text);

    TSeen seen;
    RecordNextModal(this, seen);
    // Through the event loop, as from any event handler.
    QTimer::singleShot(0, this, raise);
    // QTRY_COMPARE waits for the kind. For the silent rows the kind stays empty and the comparison
    // passes at once, so the wait that follows checks that nothing shows up late.
    QTRY_COMPARE(seen.Kind, kind);
    if (kind.isEmpty()) {
        // Nothing comes later either.
        QTest::qWait(100);
        QCOMPARE(seen.Kind, QString());
        // No modal window came, so the watch timer is still running; deleting it keeps it from
        // catching the next test's dialog.
        qDeleteAll(findChildren<QTimer *>());
        return;
    }
    QVERIFY2(seen.Short.endsWith(text), qPrintable(seen.Short));
    if (kind == QLatin1String("form")) {
        // Worked out from the data tag: only the "not an exception" row expects no "Exception
        // message" line.
        const bool isException = !QByteArray(QTest::currentDataTag()).startsWith("not");
        QCOMPARE(seen.Report.contains(QStringLiteral("Exception message: ")), isException);
    }
}

// A second error while a form is open goes to a plain box, and the first form stays current.
void tst_ZNExceptionForm::secondErrorWhileShowing()
{
    TSeen inner;
    TTExceptionForm *shown = nullptr;
    bool stillOne = false;
    WhenModal(this, [&](QWidget *AModal) {
        shown = qobject_cast<TTExceptionForm *>(AModal);
        // The watch for the box is set up before the handler is called, because the handler shows
        // the box modally from inside this callback and returns only once the box is closed.
        RecordNextModal(this, inner);
        TTExceptionForm::ExceptionHandler(nullptr, TZNRaisedObject::FromException(
                                                       std::make_exception_ptr(std::runtime_error("Second"))));
        // Checked after the box has closed: the first form is still the current one.
        stillOne = TTExceptionForm::Current() == shown;
    });
    TZNErrorReport::Report(QStringLiteral("TFirstError"), QStringLiteral("First"));
    QVERIFY(shown);
    QCOMPARE(inner.Kind, QStringLiteral("box"));
    QCOMPARE(inner.Short, QStringLiteral("Second."));
    QVERIFY(stillOne);
}

void tst_ZNExceptionForm::copyReport()
{
    QString copied;
    QString report;
    QString shortMessage;
    WhenModal(this, [&](QWidget *AModal) {
        auto *form = qobject_cast<TTExceptionForm *>(AModal);
        shortMessage = form->ShortMessage();
        report = form->ReportAsText();
        // The clipboard is cleared before each key press, so text left from earlier cannot pass
        // the check.
        QGuiApplication::clipboard()->clear();
        // From whichever control has the focus.
        QTest::keyClick(form->OkBtn(), Qt::Key_C, Qt::ControlModifier);
        copied = QGuiApplication::clipboard()->text();
        QGuiApplication::clipboard()->clear();
        form->SetDetailsVisible(true);
        QTest::keyClick(form->DetailsMemo(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), copied);
    });
    TZNErrorReport::Report(QStringLiteral("TCopyError"), QStringLiteral("Copy me"));
    QCOMPARE(copied, report);
    // The copied text is the short message, a blank line and a separator line, and it ends with a
    // separator and CR LF.
    QVERIFY(copied.startsWith(shortMessage + QStringLiteral("\r\n\r\n") + Separator + QStringLiteral("\r\n")));
    QVERIFY(copied.endsWith(Separator + QStringLiteral("\r\n")));
}

void tst_ZNExceptionForm::reportBlocks()
{
    // A window and an edit with object names, focused, so the "Active Controls hierarchy" block
    // lists the edit first and then its window.
    QWidget window;
    window.setObjectName(QStringLiteral("MainForm"));
    auto *edit = new QPlainTextEdit(&window);
    edit->setObjectName(QStringLiteral("OriginalRecordMemo"));
    window.show();
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), edit);

    TSeen seen;
    RecordNextModal(this, seen);
    TZNErrorReport::Report(QStringLiteral("TBlockError"), QStringLiteral("Blocks"));
    // The report ends in CR LF, so splitting leaves a final empty element, which the empty string
    // at the end of the expected list matches.
    const QStringList lines = seen.Report.split(QStringLiteral("\r\n"));

    // The lines that stand in a fixed place, with "*" for the rest of a
    // line that varies and "..." for any number of lines.
    const QStringList expected = {
        QStringLiteral("There was an error during the execution of this program."),
        QStringLiteral("The application might become unstable and even useless."),
        QStringLiteral("It's recommended that you save your work and close this application."),
        QString(),
        QStringLiteral("Blocks."),
        QString(),
        Separator,
        QStringLiteral("Exception log with detailed tech info. Generated on *"),
        QStringLiteral("You may send it to the application vendor, helping him to understand what had happened."),
        QStringLiteral(" Application title: ZOVerOzidod"),
        QStringLiteral(" Application file: ") + QCoreApplication::applicationFilePath(),
        Separator,
        QStringLiteral("Exception class: TBlockError"),
        QStringLiteral("Exception message: Blocks."),
        QStringLiteral("Exception address: *"),
        Separator,
        QStringLiteral("Main thread ID = %1").arg(getpid()),
        QStringLiteral("Exception thread ID = %1").arg(getpid()),
        Separator,
        QStringLiteral("Exception stack"),
        QStringLiteral("Stack list, generated *"),
        QStringLiteral("..."),
        Separator,
        QStringLiteral("Call stack for main thread"),
        QStringLiteral("Stack list, generated *"),
        QStringLiteral("..."),
        Separator,
        QStringLiteral("System   : Debian GNU/Linux 12 (bookworm) Linux x86_64, Version: 6.1, Build: 1a, "
                       "\"6.1.26-1-amd64 #1 SMP\""),
        QStringLiteral("Processor: GenuineIntel, Example CPU, 2400 MHz MMX SSE2 64 bits"),
        QStringLiteral("Memory: 8192; free 2"),
        QStringLiteral("Display  : 1920x1080 pixels, 24 bpp"),
        Separator,
        QStringLiteral("List of loaded modules:"),
        QStringLiteral("[00400000] /usr/bin/zoverozidod"),
        QStringLiteral("           1.0.0.0 - 1.0.0.0"),
        QStringLiteral("           ZOVerOzidod"),
        QStringLiteral("[7f0000001000] /usr/lib/libfoo.so.2"),
        QStringLiteral("<00000000> (no module version info)"),
        Separator,
        QStringLiteral("Active Controls hierarchy:"),
        QStringLiteral("QPlainTextEdit \"OriginalRecordMemo\""),
        QStringLiteral("QWidget \"MainForm\""),
        Separator,
        QString(),
    };
    // at walks the report's lines. A "*" line matches by prefix; "..." needs at least one line and
    // then skips up to the next fixed line, so it must never be the last item of the list.
    qsizetype at = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const QString &want = expected[i];
        if (want == QLatin1String("...")) {
            // At least one frame, up to the next fixed line.
            QVERIFY2(at < lines.size() && lines[at] != expected[i + 1], qPrintable(seen.Report));
            while (at < lines.size() && lines[at] != expected[i + 1])
                ++at;
            continue;
        }
        QVERIFY2(at < lines.size(), qPrintable(QStringLiteral("missing: ") + want));
        if (want.endsWith(QLatin1Char('*')))
            QVERIFY2(lines[at].startsWith(want.chopped(1)), qPrintable(lines[at] + QStringLiteral(" / ") + want));
        else
            QCOMPARE(lines[at], want);
        ++at;
    }
    // No lines beyond the expected ones.
    QCOMPARE(at, lines.size());
}

void tst_ZNExceptionForm::throwPointStack_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("message");

    // Each place the error comes from, the function expected among the frames, and the message.
    QTest::newRow("slot") << "slot" << "ThrowFromSlot" << "slot failed.";
    QTest::newRow("timer") << "timer" << "ThrowFromTimer" << "timer failed.";
    QTest::newRow("worker thread") << "worker" << "ThrowFromWorker" << "worker failed.";
}

void tst_ZNExceptionForm::throwPointStack()
{
    QFETCH(QString, from);
    QFETCH(QString, function);
    QFETCH(QString, message);

    TSeen seen;
    RecordNextModal(this, seen);
    TThrower thrower;
    if (from == QLatin1String("slot")) {
        connect(&thrower, &TThrower::Go, &thrower, &TThrower::Throw, Qt::QueuedConnection);
        emit thrower.Go();
    } else if (from == QLatin1String("timer")) {
        QTimer::singleShot(0, this, [] { ThrowFromTimer(); });
    } else {
        // SetFreeOnTerminate makes the thread delete itself when it ends, so it is never deleted
        // here; its report name appears in the report.
        auto *thread = new TThrowingThread;
        thread->SetReportName(QStringLiteral("worker one"));
        thread->SetFreeOnTerminate(true);
        thread->start();
    }
    QTRY_COMPARE(seen.Kind, QStringLiteral("form"));
    QVERIFY2(seen.Short.endsWith(message), qPrintable(seen.Short));

    const QStringList lines = seen.Report.split(QStringLiteral("\r\n"));
    const qsizetype stackAt = lines.indexOf(QStringLiteral("Exception stack"));
    QVERIFY2(stackAt > 0, qPrintable(seen.Report));
    const qsizetype stackEnd = lines.indexOf(Separator, stackAt);
    // The frames lie between the two header lines ("Exception stack" and "Stack list, generated
    // ...") and the next separator.
    const QStringList frames = lines.mid(stackAt + 2, stackEnd - stackAt - 2);
    QVERIFY2(!frames.filter(function).isEmpty(), qPrintable(frames.join(QLatin1Char('\n'))));
    if (from == QLatin1String("worker")) {
        QVERIFY(seen.Report.contains(QStringLiteral("TThrowingThread \"worker one\"\r\n")));
        // The worker's thread ID differs from the process ID, so the exception thread line with
        // the process ID must be absent.
        QVERIFY(!seen.Report.contains(QStringLiteral("Exception thread ID = %1").arg(getpid())));
    } else {
        // A throw in the main thread gives an exception address line.
        QVERIFY(seen.Report.contains(QStringLiteral("Exception address: ")));
    }
}

void tst_ZNExceptionForm::errorReportCallers()
{
    // A caller that reports without a throw gets its own stack in the report.
    TSeen seen;
    RecordNextModal(this, seen);
    TZNErrorReport::Report(QStringLiteral("TZNClipboardError"), QStringLiteral("Clipboard unavailable"));
    QCOMPARE(seen.Kind, QStringLiteral("form"));
    QVERIFY(seen.Report.contains(QStringLiteral("Exception class: TZNClipboardError\r\n")));
    QVERIFY(seen.Report.contains(QStringLiteral("Exception message: Clipboard unavailable.\r\n")));
    const QStringList lines = seen.Report.split(QStringLiteral("\r\n"));
    const qsizetype stackAt = lines.indexOf(QStringLiteral("Exception stack"));
    QVERIFY(stackAt > 0);
    // The first frame after the two header lines is this test function, the caller of Report.
    QVERIFY2(lines[stackAt + 2].contains(QStringLiteral("errorReportCallers")), qPrintable(lines[stackAt + 2]));
}

void tst_ZNExceptionForm::otherThreadsStacks()
{
    // A registered thread waiting in a function of its own shows there; its
    // registration ends with it.
    std::atomic<bool> stop{false};
    // Stays 0 until the thread has registered; polled by QTRY_VERIFY before the report is taken.
    std::atomic<long> id{0};
    struct TWaiter
    {
        // noinline and noipa keep WaitInHere as a frame of its own, so its name can be found in
        // the stack text.
        [[gnu::noinline, gnu::noipa]] static void WaitInHere(std::atomic<bool> &AStop)
        {
            while (!AStop.load())
                QThread::msleep(1);
        }
    };
    QThread *thread = QThread::create([&] {
        // The registration lives as long as the lambda, so the entry goes away when the thread
        // ends, as checked after the wait.
        const TZNThreadRegistry::TRegistration registration(QStringLiteral("TWaiter"), QStringLiteral("waiting"));
        id = registration.Entry().Id;
        TWaiter::WaitInHere(stop);
    });
    thread->start();
    QTRY_VERIFY(id.load() != 0);

    TSeen seen;
    RecordNextModal(this, seen);
    // The report is taken while the thread waits inside WaitInHere; it is told to stop only
    // afterwards.
    TZNErrorReport::Report(QStringLiteral("TThreadsError"), QStringLiteral("Threads"));
    stop = true;
    thread->wait();
    delete thread;
    QVERIFY(TZNThreadRegistry::Entries().empty());

    const QStringList lines = seen.Report.split(QStringLiteral("\r\n"));
    // The header names the thread ID, then the class and the quoted name given to the
    // registration.
    const qsizetype at = lines.indexOf(QStringLiteral("Call stack for thread %1 TWaiter \"waiting\"").arg(id.load()));
    QVERIFY2(at > 0, qPrintable(seen.Report));
    const QStringList frames = lines.mid(at + 2, lines.indexOf(Separator, at) - at - 2);
    QVERIFY2(!frames.filter(QStringLiteral("WaitInHere")).isEmpty(), qPrintable(frames.join(QLatin1Char('\n'))));
}

void tst_ZNExceptionForm::mail()
{
    TMailCatcher catcher;
    // mailto links go to the catcher's Open slot in place of the desktop mail client.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "Open");
    QString report;
    bool sendEnabled = false;
    WhenModal(this, [&](QWidget *AModal) {
        auto *form = qobject_cast<TTExceptionForm *>(AModal);
        report = form->ReportAsText();
        sendEnabled = form->SendBtn()->isEnabled();
        // Clicking Send while the form is still open hands the link over.
        QTest::mouseClick(form->SendBtn(), Qt::LeftButton);
    });
    TZNErrorReport::Report(QStringLiteral("TMailError"), QStringLiteral("Mail & more"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));

    QVERIFY(sendEnabled);
    QCOMPARE(catcher.Urls.size(), 1);
    const QUrl url = catcher.Urls.first();
    QCOMPARE(url.scheme(), QStringLiteral("mailto"));
    // The address is the path of the mailto link; subject and body are read fully decoded, and the
    // body here is the whole report.
    QCOMPARE(url.path(), TTExceptionForm::SupportAddress());
    const QUrlQuery query(url);
    QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
             QStringLiteral("ZOVerOzidod exception stack trace"));
    QCOMPARE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), report);
}

void tst_ZNExceptionForm::mailTooLong()
{
    // Each repeat has characters that need percent-encoding plus CR LF; twenty thousand repeats go
    // far beyond MaxLinkLength.
    const QString body = QStringLiteral("Отчёт & = #\r\n").repeated(20000);
    bool cut = false;
    const QUrl url = TZNMailHandOver::MailUrl(QStringLiteral("a@b.c"), QStringLiteral("S"), body, &cut);
    QVERIFY(cut);
    // The encoded link fits the limit, the body ends with the cut note, what comes before the note
    // is a prefix of the body, and more than 1000 characters are kept.
    QVERIFY(url.toEncoded().size() <= TZNMailHandOver::MaxLinkLength);
    const QString sent = QUrlQuery(url).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded);
    QVERIFY(sent.endsWith(TZNMailHandOver::CutNote));
    QVERIFY(body.startsWith(sent.chopped(TZNMailHandOver::CutNote.size())));
    QVERIFY(sent.size() > 1000);

    // 100 characters fit, so nothing is cut and the body comes back whole.
    const QUrl whole = TZNMailHandOver::MailUrl(QStringLiteral("a@b.c"), QStringLiteral("S"), body.left(100), &cut);
    QVERIFY(!cut);
    QCOMPARE(QUrlQuery(whole).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), body.left(100));
}

void tst_ZNExceptionForm::mailClientFails()
{
    // No such method: the desktop cannot hand the link over.
    TMailCatcher catcher;
    // No slot of this name exists, so the hand-over fails and Qt prints a warning, which
    // ignoreMessage accepts whatever its text.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "NoSuchMethod");
    TSeen inner;
    bool stillShown = false;
    WhenModal(this, [&](QWidget *AModal) {
        RecordNextModal(this, inner);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
        QTest::mouseClick(qobject_cast<TTExceptionForm *>(AModal)->SendBtn(), Qt::LeftButton);
        // After the failure box the form is still visible and still current.
        stillShown = AModal->isVisible() && TTExceptionForm::Current() == AModal;
    });
    TZNErrorReport::Report(QStringLiteral("TMailError"), QStringLiteral("No mail"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QCOMPARE(inner.Kind, QStringLiteral("box"));
    QCOMPARE(inner.Short, QStringLiteral("The mail client could not be started to send the report."));
    QVERIFY(stillShown);
}

void tst_ZNExceptionForm::processorMarks_data()
{
    QTest::addColumn<QString>("cpuinfo");
    QTest::addColumn<QString>("line");

    // Only the first processor block is read, so the vendor of processor 1 is ignored. The
    // frequency is rounded: 2449.998 gives 2450. lm gives "64 bits", nx gives "DEP", and the marks
    // come in a fixed order whatever the order of the flags.
    QTest::newRow("modern x86-64")
        << "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC 7B13\ncpu MHz\t\t: 2449.998\n"
           "flags\t\t: fpu mmx sse sse2 pni ssse3 sse4_1 sse4_2 sse4a mmxext 3dnowext 3dnow lm nx xop\n\n"
           "processor\t: 1\nvendor_id\t: Other\n"
        << "AuthenticAMD, AMD EPYC 7B13, 2450 MHz MMXex MMX SSE SSE2 SSE3 SSSE3 SSE41 SSE42 SSE4A SSE5 3DNow!ex "
           "3DNow! 64 bits DEP";
    // fdiv_bug set to yes adds "[FDIV Bug]"; fpu alone adds no mark, and 90.0 gives 90.
    QTest::newRow("old 32-bit with the division flaw")
        << "vendor_id\t: GenuineIntel\nmodel name\t: Pentium\ncpu MHz\t\t: 90.0\nfdiv_bug\t: yes\nflags\t\t: fpu\n"
        << "GenuineIntel, Pentium, 90 MHz [FDIV Bug]";
    // Without a frequency or flags the line shows 0 MHz and no marks.
    QTest::newRow("no frequency, no flags") << "vendor_id\t: ARM\nmodel name\t: Cortex\n" << "ARM, Cortex, 0 MHz";
}

void tst_ZNExceptionForm::processorMarks()
{
    QFETCH(QString, cpuinfo);
    QFETCH(QString, line);

    TZNSystemFacts facts;
    facts.ParseCpuInfo(cpuinfo);
    // The marks string carries its own leading blank when it is not empty, so it is appended
    // straight after "MHz".
    QCOMPARE(QStringLiteral("%1, %2, %3 MHz").arg(facts.CpuVendor, facts.CpuName).arg(facts.CpuMHz)
                 + facts.ProcessorMarks(),
             line);
}

void tst_ZNExceptionForm::systemSources()
{
    TZNSystemFacts facts;
    // PRETTY_NAME is used over NAME.
    facts.ParseOsRelease(QStringLiteral("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"));
    // Major and minor come from the kernel release, and the build is 0 here. The release text
    // joins release and version with a blank, and the product type is the system name and the
    // machine.
    facts.ParseUname(QStringLiteral("Linux"), QStringLiteral("6.1.0-13-amd64"),
                     QStringLiteral("#1 SMP PREEMPT_DYNAMIC Debian 6.1.55-1"), QStringLiteral("x86_64"));
    // 16303460 kB is about 15921.3 MiB, which gives 15921. Free memory is taken from MemAvailable,
    // not MemFree: 10485760 kB is exactly 10240 MiB.
    facts.ParseMemInfo(QStringLiteral("MemTotal:       16303460 kB\nMemFree:          1000000 kB\n"
                                      "MemAvailable:   10485760 kB\n"));
    QCOMPARE(facts.OsName, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    QCOMPARE(facts.ProductType, QStringLiteral("Linux x86_64"));
    QCOMPARE(facts.MajorVersion, 6);
    QCOMPARE(facts.MinorVersion, 1);
    QCOMPARE(facts.Build, 0u);
    QCOMPARE(facts.ReleaseText, QStringLiteral("6.1.0-13-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.55-1"));
    QCOMPARE(facts.MemoryTotal / 1048576, 15921u);
    QCOMPARE(facts.MemoryFree / 1048576, 10240u);

    // The real process: the program first among its modules, with our version.
    const TZNSystemFacts real = TZNSystemFacts::Read();
    QVERIFY(real.ModulesRead);
    // The path is compared after resolving links, so the first module must be the program file
    // itself.
    QCOMPARE(real.Modules.front().FileName, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    QCOMPARE(real.Modules.front().FileVersion, QStringLiteral(ZN_VERSION_STRING));
    QVERIFY(real.MemoryTotal > 0);

    QString fixed, version;
    ZNVersionFromSoName(QStringLiteral("/usr/lib/x86_64-linux-gnu/libQt6Core.so.6.4.2"), fixed, version);
    QCOMPARE(fixed, QStringLiteral("6.4.2.0"));
    QCOMPARE(version, QStringLiteral("6.4.2"));
    ZNVersionFromSoName(QStringLiteral("/usr/lib/ld-linux-x86-64.so"), fixed, version);
    QVERIFY(fixed.isEmpty() && version.isEmpty());
}

void tst_ZNExceptionForm::fatalSignal_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("signal");

    QTest::newRow("segmentation fault") << "segv" << "11 SIGSEGV";
    QTest::newRow("abort") << "abort" << "6 SIGABRT";
}

void tst_ZNExceptionForm::fatalSignal()
{
    QFETCH(QString, how);
    QFETCH(QString, signal);

    // A fresh directory for each row, removed when the row ends.
    QTemporaryDir folder;
    QProcess crasher;
    crasher.start(QStringLiteral(ZN_CRASH_ON_PURPOSE), {QStringLiteral("crash"), how, folder.path()});
    QVERIFY(crasher.waitForFinished(30000));
    // The helper must end by the signal, not by a normal exit.
    QCOMPARE(crasher.exitStatus(), QProcess::CrashExit);

    // The next start of the same program reads the report, names the frames
    // and removes it.
    QProcess next;
    next.start(QStringLiteral(ZN_CRASH_ON_PURPOSE), {QStringLiteral("show"), folder.path()});
    QVERIFY(next.waitForFinished(30000));
    const QString shown = QString::fromLocal8Bit(next.readAllStandardOutput());
    QVERIFY2(shown.startsWith(signal + QLatin1Char('\n')), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("CrashHere")), qPrintable(shown));
    // Frames name the helper's binary with an offset.
    QVERIFY2(shown.contains(QStringLiteral("zn_crash_on_purpose+0x")), qPrintable(shown));

    // The first show removed the report, so a second start finds none.
    next.start(QStringLiteral(ZN_CRASH_ON_PURPOSE), {QStringLiteral("show"), folder.path()});
    QVERIFY(next.waitForFinished(30000));
    QCOMPARE(QString::fromLocal8Bit(next.readAllStandardOutput()), QStringLiteral("none\n"));
}

void tst_ZNExceptionForm::crashShownAtNextStart_data()
{
    QTest::addColumn<QStringList>("crashes");
    QTest::addColumn<bool>("behindAnError");

    QTest::newRow("one report") << QStringList{QStringLiteral("segv")} << false;
    QTest::newRow("while an error is shown: after it") << QStringList{QStringLiteral("segv")} << true;
    QTest::newRow("two reports: one after the other")
        << QStringList{QStringLiteral("segv"), QStringLiteral("abort")} << false;
}

void tst_ZNExceptionForm::crashShownAtNextStart()
{
    QFETCH(QStringList, crashes);
    QFETCH(bool, behindAnError);

    QTemporaryDir folder;
    for (const QString &how : crashes) {
        QProcess crasher;
        crasher.start(QStringLiteral(ZN_CRASH_ON_PURPOSE), {QStringLiteral("crash"), how, folder.path()});
        QVERIFY(crasher.waitForFinished(30000));
    }
    // Reading the pending reports does not remove them: a second call still finds them all.
    const std::vector<TZNFatalSignal::TReport> reports = TZNFatalSignal::Pending(folder.path());
    QCOMPARE(qsizetype(reports.size()), crashes.size());
    // Not taken yet: a start that crashes before showing them leaves them.
    QCOMPARE(qsizetype(TZNFatalSignal::Pending(folder.path()).size()), crashes.size());

    // Every dialog in turn, and how many reports were left while it showed.
    QList<TSeen> seen;
    QList<qsizetype> leftWhileShown;
    QObject watch;
    // A timer of its own in place of WhenModal, because several forms appear one after another.
    // last skips a form already recorded on later ticks, and QPointer turns it null if that form
    // is deleted.
    auto *timer = new QTimer(&watch);
    timer->setInterval(5);
    QPointer<QWidget> last;
    connect(timer, &QTimer::timeout, &watch, [&] {
        auto *form = qobject_cast<TTExceptionForm *>(QApplication::activeModalWidget());
        if (!form || form == last || !form->isVisible() || !form->DetailsBtn()->isEnabled())
            return;
        last = form;
        seen.append({QStringLiteral("form"), form->ShortMessage(), form->ReportAsText()});
        // Counts the report files still present while this dialog shows, so the test can tell that
        // a file goes only after its dialog is closed.
        leftWhileShown.append(qsizetype(TZNFatalSignal::Pending(folder.path()).size()));
        // Rejecting the form lets the next queued report show.
        form->reject();
    });
    timer->start();
    if (behindAnError) {
        // The window's first showing raised an error, and the reports come
        // while its dialog is open.
        QTimer::singleShot(0, this, [] { TZNErrorReport::Report(QStringLiteral("TFirstError"), QStringLiteral("First")); });
        // Both single shots run in order: the first error's Report opens its dialog in a nested
        // loop, and inside that loop this shot queues the crash reports behind the open form.
        QTimer::singleShot(0, this, [&reports] {
            for (const TZNFatalSignal::TReport &report : reports)
                TTExceptionForm::ShowCrashReport(report);
        });
    } else {
        for (const TZNFatalSignal::TReport &report : reports)
            TTExceptionForm::ShowCrashReport(report);
    }
    // One dialog per crash, plus the first error when it is shown.
    const qsizetype dialogs = crashes.size() + (behindAnError ? 1 : 0);
    QTRY_COMPARE(seen.size(), dialogs);
    // Waits until no dialog is showing, then a further 50 ms to make sure no extra dialog comes
    // late.
    QTRY_VERIFY(!TTExceptionForm::ExceptionShowing());
    QTest::qWait(50);
    QCOMPARE(seen.size(), dialogs);

    if (behindAnError)
        QVERIFY2(seen.takeFirst().Short.endsWith(QStringLiteral("First.")), "the error first");
    QStringList signalsShown;
    for (qsizetype i = 0; i < seen.size(); ++i) {
        const TSeen &crash = seen[i];
        QVERIFY2(crash.Short.contains(QStringLiteral("The program ended on signal ")), qPrintable(crash.Short));
        // The signal name is read from the report's "Exception class: " line.
        signalsShown << crash.Report.section(QStringLiteral("Exception class: "), 1).section(QStringLiteral("\r\n"), 0, 0);
        QVERIFY(crash.Report.contains(QStringLiteral("Version of the ended program: " ZN_VERSION_STRING "\r\n")));
        QVERIFY(crash.Report.contains(QStringLiteral("Call stack at the signal\r\n")));
        QVERIFY2(crash.Report.contains(QStringLiteral("zn_crash_on_purpose+0x")), qPrintable(crash.Report));
    }
    // Sorted on both sides, since the order in which the reports are shown is not checked.
    signalsShown.sort();
    QStringList expected;
    for (const QString &how : crashes)
        expected << (how == QLatin1String("segv") ? QStringLiteral("SIGSEGV") : QStringLiteral("SIGABRT"));
    expected.sort();
    QCOMPARE(signalsShown, expected);
    // Each report's file goes once its dialog has been closed, not before.
    QList<qsizetype> left;
    // Counts down from the number of crashes: with two reports, two files are left while the first
    // dialog shows and one while the second shows.
    for (qsizetype i = crashes.size(); i > 0; --i)
        left << i;
    QCOMPARE(leftWhileShown.mid(behindAnError ? 1 : 0), left);
    QVERIFY(TZNFatalSignal::Pending(folder.path()).empty());
}

int main(int argc, char *argv[])
{
    // The application object is built before the test object and lives for the whole run.
    TZNApplication app(argc, argv);
    tst_ZNExceptionForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ZNExceptionForm.moc"
