#include "desktop/ZNQtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool InstallQtTranslations(const QLocale &ALocale)
{
    // Owned by the application: it must live as long as the texts are used.
    auto *translator = new QTranslator(QCoreApplication::instance());
    // Qt's own folder, or, where Qt ships beside the program (Windows), the
    // program's "translations" folder.
    const auto load = [&](const QString &AFolder) {
        return translator->load(ALocale, QStringLiteral("qtbase"), QStringLiteral("_"), AFolder);
    };
    if (!(load(QLibraryInfo::path(QLibraryInfo::TranslationsPath))
          || load(QCoreApplication::applicationDirPath() + QStringLiteral("/translations")))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
