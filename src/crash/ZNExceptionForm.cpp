/*
 * Shows the application's error dialog: a short message with an icon, OK, Send and a Details
 * toggle that reveals a monospaced report of the error, thread stacks, system facts, loaded
 * modules and the focused widget chain. Errors arrive through the handlers that InitializeHandler
 * installs on the application, the error report and the thread registry, and each goes through
 * Dispatch. Dispatch drops silent aborts and gives a plain message box to ignored classes or to
 * any error raised while a report already shows; otherwise one dialog is built, run modally and
 * deleted afterwards. Reports of processes that ended on a signal wait in a queue and are shown
 * one at a time once no report is showing. The slow part of the report is built after the dialog
 * appears, usually through a posted event, and Send stays disabled until it is done.
 */
#include "ZNExceptionForm.h"

#include "ZNApplication.h"
#include "ZNErrorReport.h"
#include "ZNMailHandOver.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
#include <QThread>

#include <QScopeGuard>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <utility>

#ifndef ZN_SUPPORT_ADDRESS
#define ZN_SUPPORT_ADDRESS "support@zoverozidod.invalid"
#endif

namespace {

// Line ends of the short message and of the copied and mailed report text; the details memo itself
// joins its lines with plain newlines.
const QString CRLF = QStringLiteral("\r\n");

// Set while Dispatch or ShowNextCrashReport has a report in progress; a second error meanwhile
// gets only a plain message box, and waiting crash reports are held back.
bool gExceptionShowing = false;
// The dialog being shown; QPointer turns null if the widget is deleted elsewhere, and
// ShowException deletes it and clears this when its modal run ends.
QPointer<TTExceptionForm> gExceptionForm;
// Makes InitializeHandler and UnInitializeHandler each take effect only once in a row.
bool gHandlerInstalled = false;
// Reports of ended processes that wait for the dialog, oldest first.
std::deque<TZNFatalSignal::TReport> gWaitingCrashReports;

// Optional factory for the dialog, so a subclass can stand in; empty means a plain
// TTExceptionForm.
TTExceptionForm::TFormClass &FormClass()
{
    static TTExceptionForm::TFormClass formClass;
    return formClass;
}

// Optional source of system facts for the report; empty means ReadSystemFacts.
TTExceptionForm::TSystemFactsSource &SystemFactsSource()
{
    static TTExceptionForm::TSystemFactsSource source;
    return source;
}

// Fills the display fields from the primary screen in device pixels: a 1920 x 1080 logical screen
// at ratio 1.5 gives 2880 x 1620. With no screen the fields keep what TZNSystemFacts::Read gave.
TZNSystemFacts ReadSystemFacts()
{
    TZNSystemFacts facts = TZNSystemFacts::Read();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QSize size = screen->geometry().size() * screen->devicePixelRatio();
        facts.DisplayWidth = size.width();
        facts.DisplayHeight = size.height();
        facts.DisplayDepth = screen->depth();
    }
    return facts;
}

QString ApplicationTitle()
{
    return QGuiApplication::applicationDisplayName();
}

// Zero-padded lowercase hex of at least AMinDigits digits: 0x1a with 8 digits gives 0000001a;
// longer values are not cut.
QString Hex(std::uintptr_t AValue, int AMinDigits)
{
    return QStringLiteral("%1").arg(qulonglong(AValue), AMinDigits, 16, QLatin1Char('0'));
}

// The layout at the dialog's first client size of 483 x 283; the right-hand
// parts keep their distance to the right edge.
constexpr int TextMemoLeft = 56, TextMemoTop = 8, TextMemoHeight = 105, TextMemoRightGap = 95;
constexpr int ButtonWidth = 75, ButtonHeight = 25, ButtonRightGap = 8;
constexpr int OkBtnTop = 4, SendBtnTop = 32, DetailsBtnTop = 88;
// The bevel's top is also the collapsed client height that SetDetailsVisible falls back to.
constexpr int BevelLeft = 3, BevelTop = 119, BevelRightGap = 7;
// The details memo reaches from its top to 3 pixels above the client bottom.
constexpr int DetailsMemoLeft = 4, DetailsMemoTop = 129, DetailsMemoRightGap = 7, DetailsMemoBottomGap = 3;

} // namespace

// Creates the controls without a layout manager; FormResize places them from the constants on
// every resize.
TTExceptionForm::TTExceptionForm(QWidget *AParent)
    : QDialog(AParent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ExceptionForm"));
    // The design size, whose height FormCreate also takes as the first open height.
    resize(DesignClientWidth, DesignClientHeight);
    setMinimumWidth(200);

    FTextMemo = new QPlainTextEdit(this);
    FTextMemo->setObjectName(QStringLiteral("TextMemo"));
    FTextMemo->setReadOnly(true);
    FTextMemo->setFrameShape(QFrame::NoFrame);
    FTextMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FTextMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FTextMemo->setToolTip(QStringLiteral("Use Ctrl+C to copy the report to the clipboard"));
    FTextMemo->document()->setDocumentMargin(0);
    // No margin and the window colour as background make the short message read as a label rather
    // than an edit box.
    QPalette palette = FTextMemo->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    FTextMemo->setPalette(palette);

    FOkBtn = new QPushButton(QStringLiteral("&OK"), this);
    FOkBtn->setObjectName(QStringLiteral("OkBtn"));
    // As the default button, OK is pressed by Enter.
    FOkBtn->setDefault(true);
    connect(FOkBtn, &QPushButton::clicked, this, &QDialog::accept);

    FSendBtn = new QPushButton(QStringLiteral("&Send"), this);
    FSendBtn->setObjectName(QStringLiteral("SendBtn"));
    FSendBtn->setToolTip(QStringLiteral("Send bug report using default mail client"));
    connect(FSendBtn, &QPushButton::clicked, this, &TTExceptionForm::SendBtnClick);

    FDetailsBtn = new QPushButton(QStringLiteral("&Details"), this);
    FDetailsBtn->setObjectName(QStringLiteral("DetailsBtn"));
    // The hint's text ends in "|": short hint and long hint, the long one empty.
    FDetailsBtn->setToolTip(QStringLiteral("Show or hide additional information"));
    // Enabled only once CreateDetails has built the report.
    FDetailsBtn->setEnabled(false);
    connect(FDetailsBtn, &QPushButton::clicked, this, &TTExceptionForm::DetailsBtnClick);

    FBevelDetails = new QFrame(this);
    FBevelDetails->setObjectName(QStringLiteral("BevelDetails"));
    FBevelDetails->setFrameShape(QFrame::HLine);
    FBevelDetails->setFrameShadow(QFrame::Sunken);

    FDetailsMemo = new QPlainTextEdit(this);
    FDetailsMemo->setObjectName(QStringLiteral("DetailsMemo"));
    FDetailsMemo->setReadOnly(true);
    FDetailsMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    FDetailsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FDetailsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setFixedPitch(true);
    // The point size follows the dialog font; a font set in pixels reports -1, and 9 points is
    // used then.
    fixed.setPointSize(font().pointSize() > 0 ? font().pointSize() : 9);
    FDetailsMemo->setFont(fixed);

    // Keys reach the dialog first, whichever control has the focus.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    for (QWidget *viewport : {FTextMemo->viewport(), FDetailsMemo->viewport()})
        viewport->installEventFilter(this);

    // Runs last because it resizes and places every control made above.
    FormCreate();
}

TTExceptionForm::~TTExceptionForm() = default;

void TTExceptionForm::FormCreate()
{
    // The first open height is the design height; SetDetailsVisible(false) then saves the current
    // height over it before collapsing.
    FFullHeight = DesignClientHeight;
    FormResize();
    SetDetailsVisible(false);
    setWindowTitle(QStringLiteral("%1 - application error").arg(ApplicationTitle()));
}

// ---- dispatch ----------------------------------------------------------------

bool TTExceptionForm::ExceptionShowing()
{
    return gExceptionShowing;
}

TTExceptionForm *TTExceptionForm::Current()
{
    return gExceptionForm;
}

void TTExceptionForm::SetFormClass(TFormClass AClass)
{
    FormClass() = std::move(AClass);
}

void TTExceptionForm::SetSystemFactsSource(TSystemFactsSource ASource)
{
    SystemFactsSource() = std::move(ASource);
}

// Returned as a modifiable list, so callers can add predicates; each runs on the caught exception
// object, and a match shows a plain message box instead of the report.
std::vector<std::function<bool(const std::exception_ptr &)>> &TTExceptionForm::IgnoredClasses()
{
    static std::vector<std::function<bool(const std::exception_ptr &)>> classes = {&IsOf<TZNSilentAbort>};
    return classes;
}

bool TTExceptionForm::IsIgnored(const TZNRaisedObject &AError)
{
    const auto &classes = IgnoredClasses();
    // True as soon as any predicate matches; an empty list ignores nothing.
    return std::any_of(classes.begin(), classes.end(), [&](const auto &AMatches) { return AMatches(AError.Object); });
}

bool TTExceptionForm::IsSilentAbort(const TZNRaisedObject &AError)
{
    return IsOf<TZNSilentAbort>(AError.Object);
}

QString TTExceptionForm::WithFullStop(const QString &AText)
{
    // Adds one full stop unless the text already ends in one: "Disk full" becomes "Disk full.",
    // "Done." stays, and an empty text becomes ".".
    return AText.endsWith(QLatin1Char('.')) ? AText : AText + QLatin1Char('.');
}

void TTExceptionForm::ShowPlainError(const TZNRaisedObject &AError)
{
    // Exceptions show their message; other raised objects show their class name instead.
    const QString text = WithFullStop(AError.IsException ? AError.Message : AError.ClassName);
    // With no active window the box has no parent.
    QMessageBox::critical(QApplication::activeWindow(), ApplicationTitle(), text);
}

void TTExceptionForm::ExceptionHandler(QObject *ASender, const TZNRaisedObject &AError)
{
    Q_UNUSED(ASender);
    // An error with neither a class name nor an object carries nothing to show.
    if (AError.ClassName.isEmpty() && !AError.Object)
        return;
    // No thread entry: the report names the main thread's ID and shows the exception address.
    Dispatch(AError, nullptr);
}

void TTExceptionForm::ExceptionThreadHandler(const TZNThreadRegistry::THandOver &AThread)
{
    // Only a hand-over that carries an exception is reported.
    if (!AThread.Exception)
        return;
    // The thread's entry makes the report name that thread instead of an exception address; the
    // hand-over's Throw goes along with the exception.
    Dispatch(TZNRaisedObject::FromException(AThread.Exception, AThread.Throw), &AThread.Thread);
}

void TTExceptionForm::Dispatch(const TZNRaisedObject &AError, const TZNThreadRegistry::TEntry *AThread)
{
    // An abort means "stop quietly", wherever it is raised.
    if (IsSilentAbort(AError))
        return;
    // An error while a report shows, such as a failed Send, gets only a plain box, so report
    // dialogs never nest.
    if (gExceptionShowing) {
        ShowPlainError(AError);
        return;
    }
    gExceptionShowing = true;
    // Clears the flag however the showing ends, even by an exception, and starts any waiting crash
    // report.
    const auto reset = qScopeGuard([] { ExceptionShowingEnded(); });
    if (IsIgnored(AError))
        ShowPlainError(AError);
    else
        ShowException(AError, AThread);
}

QString TTExceptionForm::ShortMessageFor(const TZNRaisedObject &AError)
{
    QString message = WithFullStop(AError.IsException ? AError.Message : AError.ClassName);
    // Turns every line end, CRLF, CR or LF, into CRLF; the first step keeps "\r\n" from becoming
    // two breaks, so "a\rb\nc" ends as "a\r\nb\r\nc.".
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    message.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    message.replace(QLatin1Char('\n'), CRLF);
    return QStringLiteral("There was an error during the execution of this program.") + CRLF
           + QStringLiteral("The application might become unstable and even useless.") + CRLF
           + QStringLiteral("It's recommended that you save your work and close this application.") + CRLF + CRLF
           + message;
}

QString TTExceptionForm::DateTimeText(const QDateTime &AWhen)
{
    // The system's short date and long time, without a time zone.
    const QLocale locale = QLocale::system();
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // Removing every 't' drops the time-zone part of the format, so "HH:mm:ss t" becomes "HH:mm:ss
    // " and is trimmed below.
    timeFormat.remove(QLatin1Char('t'));
    return locale.toString(AWhen.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(AWhen.time(), timeFormat.trimmed());
}

// Uses a form that ShowNextCrashReport has already made with its crash lines, or makes one; either
// way the form is deleted when its modal run ends, so each report starts on a fresh form.
void TTExceptionForm::ShowException(const TZNRaisedObject &AError, const TZNThreadRegistry::TEntry *AThread)
{
    if (!gExceptionForm)
        gExceptionForm = FormClass() ? FormClass()() : new TTExceptionForm;
    TTExceptionForm *form = gExceptionForm;
    // Runs after exec returns or if anything before it throws, so a form never outlives its
    // report.
    const auto free = qScopeGuard([form] {
        delete form;
        gExceptionForm = nullptr;
    });

    // The thread entry's Id, else the main thread's; CreateReport skips this thread when it
    // collects the other threads' stacks.
    form->FThreadID = quint32(AThread ? AThread->Id : TZNThreadRegistry::MainThreadId());
    // Taken before exec moves the focus into the dialog; CreateReport lists this widget's parent
    // chain.
    form->FLastActiveControl = QApplication::focusWidget();
    form->FExceptionStack = AError.Stack;

    form->FShortMessage = ShortMessageFor(AError);
    form->FTextMemo->setPlainText(form->FShortMessage);
    // The scroll bar of the short message is decided now that its text is set.
    form->UpdateTextMemoScrollbars();

    // These first details are shown at once; CreateDetails appends the slow parts after the dialog
    // appears.
    form->FDetailLines.clear();
    form->NextDetailBlock();
    form->AddDetail(QStringLiteral("Exception log with detailed tech info. Generated on %1.")
                        .arg(DateTimeText(QDateTime::currentDateTime())));
    form->AddDetail(
        QStringLiteral("You may send it to the application vendor, helping him to understand what had happened."));
    form->AddDetail(QStringLiteral(" Application title: %1").arg(ApplicationTitle()));
    form->AddDetail(QStringLiteral(" Application file: %1").arg(QCoreApplication::applicationFilePath()));
    form->NextDetailBlock();
    form->AddDetail(QStringLiteral("Exception class: %1").arg(AError.ClassName));
    if (AError.IsException)
        form->AddDetail(QStringLiteral("Exception message: %1").arg(WithFullStop(AError.Message)));
    if (AThread) {
        // The thread's description, followed by its name in quotes when it has one.
        QString description = AThread->Description;
        if (!AThread->Name.isEmpty())
            description += QStringLiteral(" \"%1\"").arg(AThread->Name);
        form->AddDetail(QStringLiteral("Thread: %1").arg(description));
    } else {
        // Upper-case hex, padded to 16 digits on a 64-bit build.
        form->AddDetail(QStringLiteral("Exception address: %1").arg(Hex(AError.Address, 2 * sizeof(void *)).toUpper()));
    }
    form->NextDetailBlock();
    form->FlushDetails();

    // Modal; its showEvent starts building the rest of the report.
    form->exec();
}

void TTExceptionForm::ShowCrashReport(const TZNFatalSignal::TReport &AReport)
{
    // Queued, so a crash report that arrives while another report shows waits its turn.
    gWaitingCrashReports.push_back(AReport);
    ShowNextCrashReport();
}

void TTExceptionForm::ShowNextCrashReport()
{
    // Holds back while any report shows; ExceptionShowingEnded posts a new try when that report
    // ends.
    if (gExceptionShowing || gWaitingCrashReports.empty())
        return;
    const TZNFatalSignal::TReport report = gWaitingCrashReports.front();
    gWaitingCrashReports.pop_front();
    TZNRaisedObject error;
    error.ClassName = report.SignalName;
    error.Message = QStringLiteral("The program ended on signal %1 (%2) on %3")
                        .arg(report.Signal)
                        .arg(report.SignalName, DateTimeText(report.Time));
    // The first two characters are skipped as a prefix before the rest is read as hex; text that
    // does not read gives 0.
    error.Address = report.FaultAddress.mid(2).toULongLong(nullptr, 16);
    // Set here, not by Dispatch, because this path calls ShowException directly.
    gExceptionShowing = true;
    const auto reset = qScopeGuard([] { ExceptionShowingEnded(); });
    // Made now so it can carry the crash lines and file; ShowException then uses it instead of
    // making a new one.
    gExceptionForm = FormClass() ? FormClass()() : new TTExceptionForm;
    gExceptionForm->FCrashLines << QStringLiteral("Version of the ended program: %1").arg(report.Version)
                                << QStringLiteral("Thread ID of the ended program = %1").arg(report.ThreadId)
                                << QStringLiteral("Call stack at the signal")
                                << report.Frames;
    // Kept so that done can remove the report file once the user closes the dialog.
    gExceptionForm->FCrashReportFile = report.FileName;
    ShowException(error, nullptr);
}

void TTExceptionForm::ExceptionShowingEnded()
{
    gExceptionShowing = false;
    // Posted: the report that closed may have been shown deep inside some
    // handler, which should unwind first.
    if (!gWaitingCrashReports.empty())
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { ShowNextCrashReport(); }, Qt::QueuedConnection);
}

// Emptying the file name as it is removed means a second done removes nothing.
void TTExceptionForm::done(int AResult)
{
    // Closed by the user, who has seen it: an ended process's report is not
    // shown again.
    if (!FCrashReportFile.isEmpty())
        TZNFatalSignal::Remove(std::exchange(FCrashReportFile, QString()));
    QDialog::done(AResult);
}

// ---- the report --------------------------------------------------------------

void TTExceptionForm::AddDetail(const QString &ALine)
{
    FDetailLines << ALine;
}

void TTExceptionForm::NextDetailBlock()
{
    // A separator line of ReportMaxColumns copies of the block delimiter.
    AddDetail(ReportNewBlockDelimiterChar().repeated(ReportMaxColumns()));
}

void TTExceptionForm::FlushDetails()
{
    // Replaces the memo's whole text with every line so far, so it can be called again after more
    // lines are added.
    FDetailsMemo->setPlainText(FDetailLines.join(QLatin1Char('\n')));
}

// The heading, the time the stack was taken, its lines, then a separator.
void TTExceptionForm::AddStack(const QString &AHeading, const TZNStackList &AStack)
{
    AddDetail(AHeading);
    AddDetail(QStringLiteral("Stack list, generated %1").arg(DateTimeText(AStack.Time())));
    for (const QString &line : AStack.Lines())
        AddDetail(line);
    NextDetailBlock();
}

// Appends the slow parts after the first details: thread IDs, crash lines, stacks, system facts,
// modules and the focus chain, each block closed by a separator.
void TTExceptionForm::CreateReport()
{
    AddDetail(QStringLiteral("Main thread ID = %1").arg(TZNThreadRegistry::MainThreadId()));
    AddDetail(QStringLiteral("Exception thread ID = %1").arg(FThreadID));
    NextDetailBlock();

    if (!FCrashLines.isEmpty()) {
        FDetailLines << FCrashLines;
        NextDetailBlock();
    }
    if (!FExceptionStack.IsEmpty())
        AddStack(QStringLiteral("Exception stack"), FExceptionStack);
    // TakeNow takes the current thread's stack, which is labelled the main thread's only when this
    // runs on that thread.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        const TZNStackList mainStack = TZNStackList::TakeNow();
        if (!mainStack.IsEmpty())
            AddStack(QStringLiteral("Call stack for main thread"), mainStack);
    }
    for (const TZNThreadRegistry::TEntry &thread : TZNThreadRegistry::Entries()) {
        // The thread that raised the error is skipped; the exception stack above stands for it.
        if (quint32(thread.Id) == FThreadID)
            continue;
        const TZNStackList stack = TZNThreadRegistry::TakeStack(thread);
        if (!stack.IsEmpty()) {
            AddStack(QStringLiteral("Call stack for thread %1 %2 \"%3\"")
                         .arg(thread.Id)
                         .arg(thread.Description, thread.Name),
                     stack);
        }
    }

    const TZNSystemFacts facts = SystemFactsSource() ? SystemFactsSource()() : ReadSystemFacts();
    // The build number is shown in hex without padding: 22631 shows as 5867.
    AddDetail(QStringLiteral("System   : %1 %2, Version: %3.%4, Build: %5, \"%6\"")
                  .arg(facts.OsName, facts.ProductType)
                  .arg(facts.MajorVersion)
                  .arg(facts.MinorVersion)
                  .arg(facts.Build, 0, 16)
                  .arg(facts.ReleaseText));
    AddDetail(QStringLiteral("Processor: %1, %2, %3 MHz").arg(facts.CpuVendor, facts.CpuName).arg(facts.CpuMHz)
              + facts.ProcessorMarks());
    // Bytes divided by 1,048,576: 8,589,934,592 bytes gives 8192.
    AddDetail(QStringLiteral("Memory: %1; free %2")
                  .arg(facts.MemoryTotal / 1048576)
                  .arg(facts.MemoryFree / 1048576));
    AddDetail(QStringLiteral("Display  : %1x%2 pixels, %3 bpp")
                  .arg(facts.DisplayWidth)
                  .arg(facts.DisplayHeight)
                  .arg(facts.DisplayDepth));
    NextDetailBlock();

    if (facts.ModulesRead) {
        AddDetail(QStringLiteral("List of loaded modules:"));
        // Sorted on a copy by base address; the sort is stable, so modules with equal bases keep
        // their order.
        std::vector<TZNSystemFacts::TModule> modules = facts.Modules;
        std::stable_sort(modules.begin(), modules.end(), [](const auto &A, const auto &B) {
            return A.BaseAddress < B.BaseAddress;
        });
        // Eleven blanks line text up under the file name, past the "[" , eight hex digits, "]" and
        // a space.
        const QString blanks(11, QLatin1Char(' '));
        for (const TZNSystemFacts::TModule &module : modules) {
            AddDetail(QStringLiteral("[%1] %2").arg(Hex(module.BaseAddress, 8), module.FileName));
            // An image base that differs from the base address is shown in angle brackets;
            // otherwise the blanks keep the column.
            const QString prefix = module.HasImageBase && module.ImageBase != module.BaseAddress
                                       ? QStringLiteral("<%1> ").arg(Hex(module.ImageBase, 8))
                                       : blanks;
            if (!module.FixedVersion.isEmpty()) {
                AddDetail(prefix + module.FixedVersion + QStringLiteral(" - ") + module.FileVersion);
                if (!module.FileDescription.isEmpty())
                    AddDetail(blanks + module.FileDescription);
            } else {
                AddDetail(prefix + QStringLiteral("(no module version info)"));
            }
        }
        NextDetailBlock();
    }

    if (FLastActiveControl) {
        AddDetail(QStringLiteral("Active Controls hierarchy:"));
        // From the focused widget up to its top-level window, one line per widget with its class
        // name and object name.
        for (QWidget *control = FLastActiveControl; control; control = control->parentWidget())
            AddDetail(QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(control->metaObject()->className()),
                                                       control->objectName()));
        NextDetailBlock();
    }
}

QString TTExceptionForm::GetReportAsText() const
{
    // The short message, a blank line, then every detail line, each ended by CRLF; the short
    // message gets a CRLF only if it lacks one.
    QString text = FShortMessage;
    if (!text.endsWith(CRLF))
        text += CRLF;
    text += CRLF;
    for (const QString &line : FDetailLines)
        text += line + CRLF;
    return text;
}

void TTExceptionForm::CopyReportToClipboard()
{
    QGuiApplication::clipboard()->setText(GetReportAsText());
}

// ---- opening -----------------------------------------------------------------

void TTExceptionForm::BeforeCreateDetails()
{
    // Send waits for the full report, since it mails GetReportAsText.
    FSendBtn->setEnabled(false);
}

void TTExceptionForm::AfterCreateDetails()
{
    FSendBtn->setEnabled(true);
}

void TTExceptionForm::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // Only a show the program asked for, not one from the window system such as un-minimising,
    // builds the report.
    if (!AEvent->spontaneous())
        FormShow();
}

// Posting needs this thread's event loop with the dialog living on it; otherwise the report is
// built at once, before the dialog has painted.
void TTExceptionForm::FormShow()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    BeforeCreateDetails();
    QApplication::beep();
    // The dialog is on the screen first; the report, which takes a moment,
    // is built when this event comes round.
    if (QThread::currentThread() == QCoreApplication::instance()->thread() && thread() == QThread::currentThread())
        QCoreApplication::postEvent(this, new QEvent(UM_CREATEDETAILS));
    else
        CreateDetails();
}

bool TTExceptionForm::event(QEvent *AEvent)
{
    // The posted request to build the report is handled here instead of by QDialog.
    if (AEvent->type() == UM_CREATEDETAILS) {
        UMCreateDetails();
        return true;
    }
    return QDialog::event(AEvent);
}

void TTExceptionForm::UMCreateDetails()
{
    // Paints the dialog now, before the slow report holds up the event loop.
    repaint();
    CreateDetails();
}

void TTExceptionForm::CreateDetails()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Updates stay off while the memo is filled; the guard turns them back on.
    FDetailsMemo->setUpdatesEnabled(false);
    // The guard restores the cursor and memo and enables OK and Details even if building the
    // report throws.
    const auto done = qScopeGuard([this] {
        FDetailsMemo->setUpdatesEnabled(true);
        FOkBtn->setEnabled(true);
        FDetailsBtn->setEnabled(true);
        FOkBtn->setFocus();
        QApplication::restoreOverrideCursor();
    });
    CreateReport();
    FlushDetails();
    // The report opens at its first line, not where setPlainText left the cursor.
    QTextCursor cursor = FDetailsMemo->textCursor();
    cursor.movePosition(QTextCursor::Start);
    FDetailsMemo->setTextCursor(cursor);
    FDetailsMemo->ensureCursorVisible();
    // Reached only if the report was built, so Send stays disabled after a failure.
    AfterCreateDetails();
}

// ---- layout ------------------------------------------------------------------

void TTExceptionForm::SetDetailsVisible(bool AValue)
{
    FDetailsVisible = AValue;
    QString caption = FDetailsBtn->text();
    // The arrows are stripped and put back on the side that fits the new state: "&Details >>" when
    // collapsed, "<< &Details" when open.
    caption.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
    caption = caption.trimmed();
    // Heights are client heights: the window manager adds its frame.
    if (AValue) {
        // Open, the dialog can shrink to 100 pixels of report or grow to the screen's available
        // height, and returns to its last open height.
        setMinimumHeight(FNonDetailsHeight + 100);
        const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        setMaximumHeight(screen ? screen->availableGeometry().height() : QWIDGETSIZE_MAX);
        caption = QStringLiteral("<< ") + caption;
        resize(width(), FFullHeight);
    } else {
        // The open height is saved before collapsing, to be restored when opened again.
        FFullHeight = height();
        caption += QStringLiteral(" >>");
        // Limits are freed first, or the open dialog's minimum height could block the shrink.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        if (FNonDetailsHeight == 0)
            FNonDetailsHeight = BevelTop;
        // Then pinned: minimum and maximum both equal the collapsed height, so the dialog cannot
        // be resized vertically.
        resize(width(), FNonDetailsHeight);
        setMinimumHeight(FNonDetailsHeight);
        setMaximumHeight(FNonDetailsHeight);
    }
    FormResize();
    FDetailsBtn->setText(caption);
    // A disabled memo cannot take the focus while collapsed.
    FDetailsMemo->setEnabled(AValue);
}

void TTExceptionForm::DetailsBtnClick()
{
    SetDetailsVisible(!FDetailsVisible);
}

void TTExceptionForm::resizeEvent(QResizeEvent *AEvent)
{
    QDialog::resizeEvent(AEvent);
    FormResize();
}

void TTExceptionForm::FormResize()
{
    const int w = width();
    // Widths follow the client width less fixed margins, never below 0.
    FTextMemo->setGeometry(TextMemoLeft, TextMemoTop, std::max(0, w - TextMemoLeft - TextMemoRightGap), TextMemoHeight);
    // Buttons stay right-aligned: at the design width of 483 they start at 483 - 8 - 75 = 400.
    const int buttonLeft = w - ButtonRightGap - ButtonWidth;
    FOkBtn->setGeometry(buttonLeft, OkBtnTop, ButtonWidth, ButtonHeight);
    FSendBtn->setGeometry(buttonLeft, SendBtnTop, ButtonWidth, ButtonHeight);
    FDetailsBtn->setGeometry(buttonLeft, DetailsBtnTop, ButtonWidth, ButtonHeight);
    FBevelDetails->setGeometry(BevelLeft, BevelTop, std::max(0, w - BevelLeft - BevelRightGap), 2);
    // Collapsed, the report keeps its last height below the visible part.
    const int detailsHeight = FDetailsVisible ? height() - DetailsMemoTop - DetailsMemoBottomGap
                                              : FFullHeight - DetailsMemoTop - DetailsMemoBottomGap;
    // Open at a client height of 400, the memo is 400 - 129 - 3 = 268 pixels high.
    FDetailsMemo->setGeometry(DetailsMemoLeft, DetailsMemoTop, std::max(0, w - DetailsMemoLeft - DetailsMemoRightGap),
                              std::max(0, detailsHeight));
    // The short message's width may have changed, so its scroll bar is decided again.
    UpdateTextMemoScrollbars();
}

void TTExceptionForm::UpdateTextMemoScrollbars()
{
    // Measured on the memo's own size, without a scroll bar: its viewport
    // and its text's layout follow that size only once the memo is shown,
    // and a bar taken on a stale measure would narrow the text for good.
    const QFontMetrics metrics(FTextMemo->font());
    const QRect client = FTextMemo->contentsRect();
    // The usable text width: client width less both document margins and the cursor width.
    const qreal width = client.width() - 2 * FTextMemo->document()->documentMargin() - FTextMemo->cursorWidth();
    int lines = 0;
    for (const QString &paragraph : FTextMemo->toPlainText().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, FTextMemo->font());
        layout.setTextOption(FTextMemo->document()->defaultTextOption());
        layout.beginLayout();
        // Counts the wrapped lines at that width, each paragraph laid out on its own.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            ++lines;
        }
        layout.endLayout();
    }
    // The bar appears only when the lines' total height exceeds the client height: 8 lines of 15
    // pixels need 120, over the memo's 105.
    const bool tooHigh = lines * metrics.height() > client.height();
    FTextMemo->setVerticalScrollBarPolicy(tooHigh ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TTExceptionForm::paintEvent(QPaintEvent *AEvent)
{
    QDialog::paintEvent(AEvent);
    QPainter painter(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this);
    // The critical icon sits 15 pixels left of the message: at size 32, x is 56 - 32 - 15 = 9.
    painter.drawPixmap(TextMemoLeft - size - 15, TextMemoTop, icon.pixmap(size, size));
}

// ---- keys and mail -----------------------------------------------------------

bool TTExceptionForm::FormKeyDown(QKeyEvent *AEvent)
{
    // The platform's copy sequence and any Ctrl+C both copy the whole report, not a selection.
    if (AEvent->matches(QKeySequence::Copy)
        || (AEvent->key() == Qt::Key_C && (AEvent->modifiers() & Qt::ControlModifier))) {
        CopyReportToClipboard();
        QApplication::beep();
        return true;
    }
    return false;
}

bool TTExceptionForm::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (AEvent->type() == QEvent::ShortcutOverride || AEvent->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(AEvent);
        // Only C with Control, whatever other modifiers, is taken here; every other key goes on to
        // its control.
        const bool copy = key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier);
        if (copy) {
            // The override is accepted so that the key comes as a key press,
            // which is the one that copies.
            if (AEvent->type() == QEvent::ShortcutOverride)
                AEvent->accept();
            else
                FormKeyDown(key);
            return true;
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TTExceptionForm::keyPressEvent(QKeyEvent *AEvent)
{
    // Keys that are not a copy, such as Escape, go on to QDialog.
    if (!FormKeyDown(AEvent))
        QDialog::keyPressEvent(AEvent);
}

QString TTExceptionForm::SupportAddress()
{
    return QStringLiteral(ZN_SUPPORT_ADDRESS);
}

void TTExceptionForm::SendBtnClick()
{
    const QString report = GetReportAsText();
    bool cut = false;
    const QUrl url = TZNMailHandOver::MailUrl(SupportAddress(), MailSubject(), report, &cut);
    // When MailUrl reports that it cut the text, the whole report goes to the clipboard.
    if (cut)
        QGuiApplication::clipboard()->setText(report);
    // A failure is an error raised while the report shows: it gets the plain
    // message box, and the dialog stays.
    if (!TZNMailHandOver::Send(url))
        throw std::runtime_error("The mail client could not be started to send the report");
}

// ---- installation ------------------------------------------------------------

bool TTExceptionForm::HandlerInstalled()
{
    return gHandlerInstalled;
}

void TTExceptionForm::InitializeHandler()
{
    if (gHandlerInstalled)
        return;
    gHandlerInstalled = true;
    TZNApplication::SetOnException(&TTExceptionForm::ExceptionHandler);
    // Errors reported without a throw take the same path as caught ones, with no sender.
    TZNErrorReport::SetHandler([](const TZNRaisedObject &AError) { ExceptionHandler(nullptr, AError); });
    TZNThreadRegistry::SetHandOverHandler(&TTExceptionForm::ExceptionThreadHandler);
    TZNExceptionTracking::Start();
}

void TTExceptionForm::UnInitializeHandler()
{
    if (!gHandlerInstalled)
        return;
    gHandlerInstalled = false;
    // Empty handlers make the application and the error report fall back to writing errors to the
    // log.
    TZNApplication::SetOnException({});
    TZNErrorReport::SetHandler({});
    TZNThreadRegistry::SetHandOverHandler({});
    TZNExceptionTracking::Stop();
}
