#include "desktop/ZNLinkScheme.h"
#include "desktop/ZNQtTranslations.h"
#include "desktop/ZNQuitOnSignal.h"
#include "window/ZNDesignFont.h"
#include "window/ZOVerOzidodMainFm.h"
#include "ZNApplication.h"
#include "ZNExceptionForm.h"
#include "ZNFatalSignal.h"
#include "ZNMemoryRelease.h"

#include <QTimer>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

const char *const Usage =
    "usage: zoverozidod [LOG]\n"
    "Shows a log newest record first and keeps showing the records appended to it.\n"
    "LOG is a path or a zoverozidod: link; without it, the log shown last is opened.\n"
    "  --help     print this text\n"
    "  --version  print the version\n"
    "The command-line tool zoverozidod-cli reads the same logs without a window.\n";

// Answers --help and --version before anything needs a display.
std::optional<int> AnswerInformationOptions(int argc, char *argv[])
{
    if (argc < 2)
        return std::nullopt;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("zoverozidod %s\n", ZN_VERSION_STRING);
        return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(Usage, stdout);
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    ZNTuneAllocator();
    if (const std::optional<int> status = AnswerInformationOptions(argc, argv))
        return *status;

    // First of all, so that a crash at any later point leaves its report.
    const QString crashFolder = TZNFatalSignal::DefaultDirectory();
    TZNFatalSignal::Install(crashFolder);

    TZNApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZOVerOzidod"));
    QApplication::setApplicationVersion(TZOVerOzidodMainForm::VersionText());
    // The desktop ties the window to its menu entry and icon by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("zoverozidod"));
    InstallQtTranslations();
    // The report dialog's layout was made for the window's font.
    QApplication::setFont(TZNDesignFont::Font(), "TTExceptionForm");
    TTExceptionForm::InitializeHandler();
    int result = 0;
    {
        TZOVerOzidodMainForm::TOptions options;
        options.SettingsFile = TZNLogDiscovery::SettingsFile();
        TZOVerOzidodMainForm form(options);
        form.show();
        // Also when the window is hidden in the notification area.
        const TZNQuitOnSignal quit([&form] {
            form.close();
            QCoreApplication::quit();
        });
        // Links open the viewer: registered at every start, in the background.
        auto *registration = new TZNLinkSchemeRegistration(QCoreApplication::applicationFilePath());
        registration->SetFreeOnTerminate(true);
        registration->start(QThread::LowestPriority);
        // What the last runs left when they crashed, once the window is up.
        QTimer::singleShot(0, &form, [crashFolder] {
            for (const TZNFatalSignal::TReport &report : TZNFatalSignal::Pending(crashFolder))
                TTExceptionForm::ShowCrashReport(report);
        });
        result = QApplication::exec();
    }
    // Readers were asked to stop when the window closed; let them finish
    // before the program's statics go.
    TZNThread::TerminateAndWaitAll(3000);
    TTExceptionForm::UnInitializeHandler();
    return result;
}
