/*
 * Starts the viewer: sets up the application and its translations, shows errors in a message box,
 * runs the main window, then waits up to 3000 ms for threads before exiting.
 */
#include "ZNErrorReport.h"
#include "ZNQtTranslations.h"
#include "ZOVerOzidodMainFm.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZOVerOzidod"));
    QApplication::setApplicationVersion(TZOVerOzidodMainForm::VersionText());
    InstallQtTranslations();
    TZNErrorReport::SetHandler([](const QString &AErrorClass, const QString &AMessage) {
        QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                              AMessage + QStringLiteral("\n\n") + AErrorClass);
    });
    int result = 0;
    {
        // The inner scope destroys the window before threads are waited for.
        TZOVerOzidodMainForm form;
        form.show();
        result = QApplication::exec();
    }
    // Readers were asked to stop when the window closed; let them finish
    // before the program's statics go.
    TZNThread::TerminateAndWaitAll(3000);
    // The handler is removed so that later errors do not try to open a message box.
    TZNErrorReport::SetHandler({});
    return result;
}
