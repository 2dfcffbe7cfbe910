#pragma once

#include "ZNExceptionTracking.h"
#include "ZNFatalSignal.h"
#include "ZNSystemFacts.h"
#include "ZNThreadRegistry.h"

#include <QDialog>
#include <QEvent>
#include <QPointer>

#include <functional>
#include <vector>

class QFrame;
class QPlainTextEdit;
class QPushButton;

// The one dialog in which every error that nobody handled ends: a short
// message for the user and, under Details, the technical report to copy
// (Ctrl+C) or to send by mail.
class TTExceptionForm : public QDialog
{
    Q_OBJECT
public:
    static constexpr QEvent::Type UM_CREATEDETAILS = QEvent::Type(QEvent::User + 256);
    static constexpr int DesignClientWidth = 483;
    static constexpr int DesignClientHeight = 283;

    explicit TTExceptionForm(QWidget *AParent = nullptr);
    ~TTExceptionForm() override;

    virtual int ReportMaxColumns() const { return 78; }
    virtual QString ReportNewBlockDelimiterChar() const { return QStringLiteral("-"); }

    bool DetailsVisible() const { return FDetailsVisible; }
    void SetDetailsVisible(bool AValue);
    QString ReportAsText() const { return GetReportAsText(); }
    QString GetReportAsText() const;
    void CopyReportToClipboard();

    // The application's exception event and the worker threads' hand-over.
    static void ExceptionHandler(QObject *ASender, const TZNRaisedObject &AError);
    static void ExceptionThreadHandler(const TZNThreadRegistry::THandOver &AThread);
    static void ShowException(const TZNRaisedObject &AError, const TZNThreadRegistry::TEntry *AThread);
    // A report that a fatal signal left behind, shown at the next start once
    // no other report is showing, reports of several ended processes one
    // after the other. Its file is removed when the user closes the dialog.
    static void ShowCrashReport(const TZNFatalSignal::TReport &AReport);

    static bool ExceptionShowing();
    // The dialog now on screen, or none.
    static TTExceptionForm *Current();
    // Descendants of the dialog take its place through this.
    using TFormClass = std::function<TTExceptionForm *()>;
    static void SetFormClass(TFormClass AClass);

    // Errors of these classes (or derived from them) get a plain message box;
    // the silent-abort class is on the list from the start and shows nothing.
    template <class T>
    static void AddIgnoredClass()
    {
        IgnoredClasses().push_back(&IsOf<T>);
    }
    // Whether the raised object is a T or derived from one.
    template <class T>
    static bool IsOf(const std::exception_ptr &AObject)
    {
        if (!AObject)
            return false;
        try {
            std::rethrow_exception(AObject);
        } catch (const T &) {
            return true;
        } catch (...) {
            return false;
        }
    }
    static bool IsIgnored(const TZNRaisedObject &AError);
    static bool IsSilentAbort(const TZNRaisedObject &AError);

    // Where the system facts come from; the tests put their own.
    using TSystemFactsSource = std::function<TZNSystemFacts()>;
    static void SetSystemFactsSource(TSystemFactsSource ASource);

    static void InitializeHandler();
    static void UnInitializeHandler();
    static bool HandlerInstalled();

    // The support address of the mail.
    static QString SupportAddress();
    static QString MailSubject() { return QStringLiteral("ZOVerOzidod exception stack trace"); }

    // For the tests.
    QString ShortMessage() const { return FShortMessage; }
    QPlainTextEdit *TextMemo() const { return FTextMemo; }
    QPlainTextEdit *DetailsMemo() const { return FDetailsMemo; }
    QPushButton *OkBtn() const { return FOkBtn; }
    QPushButton *SendBtn() const { return FSendBtn; }
    QPushButton *DetailsBtn() const { return FDetailsBtn; }
    int NonDetailsHeight() const { return FNonDetailsHeight; }
    static QString ShortMessageFor(const TZNRaisedObject &AError);
    static QString WithFullStop(const QString &AText);
    static QString DateTimeText(const QDateTime &AWhen);

protected:
    virtual void AfterCreateDetails();
    virtual void BeforeCreateDetails();
    virtual void CreateDetails();
    void CreateReport();
    void NextDetailBlock();
    void UpdateTextMemoScrollbars();
    void UMCreateDetails();

    bool event(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void done(int AResult) override;

private:
    void FormCreate();
    void FormShow();
    bool FormKeyDown(QKeyEvent *AEvent);
    void FormResize();
    void DetailsBtnClick();
    void SendBtnClick();
    void AddDetail(const QString &ALine);
    void AddStack(const QString &AHeading, const TZNStackList &AStack);
    void FlushDetails();
    static void ShowPlainError(const TZNRaisedObject &AError);
    static void Dispatch(const TZNRaisedObject &AError, const TZNThreadRegistry::TEntry *AThread);
    static void ShowNextCrashReport();
    // A report has closed: one that waited for it comes next.
    static void ExceptionShowingEnded();
    static std::vector<std::function<bool(const std::exception_ptr &)>> &IgnoredClasses();

    QPlainTextEdit *FTextMemo = nullptr;
    QPushButton *FOkBtn = nullptr;
    QPushButton *FSendBtn = nullptr;
    QPushButton *FDetailsBtn = nullptr;
    QFrame *FBevelDetails = nullptr;
    QPlainTextEdit *FDetailsMemo = nullptr;

    bool FDetailsVisible = false;
    quint32 FThreadID = 0;
    QPointer<QWidget> FLastActiveControl;
    int FNonDetailsHeight = 0;
    int FFullHeight = 0;

    QString FShortMessage;
    QStringList FDetailLines;
    TZNStackList FExceptionStack;
    QStringList FCrashLines; // the report of an ended process, when shown for one
    QString FCrashReportFile; // where that report was left
};
