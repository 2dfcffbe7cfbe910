#pragma once

#include <QLocale>

// Qt's own texts (the standard buttons, the file dialog, the context menus
// of text fields) in the language of ALocale, where Qt has a translation
// for it: on a Russian system they speak Russian as the window does.
// Returns false when none was found.
bool InstallQtTranslations(const QLocale &ALocale = QLocale::system());
