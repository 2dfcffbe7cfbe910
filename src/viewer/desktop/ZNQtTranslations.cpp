#include "desktop/ZNQtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool InstallQtTranslations(const QLocale &ALocale)
{
    // Owned by the application: it must live as long as the texts are used.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(ALocale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
