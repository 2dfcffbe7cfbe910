// The link scheme under the class root of the Windows registry. It is
// written to the user's own classes (HKEY_CURRENT_USER\Software\Classes),
// which the class root shows merged with the machine's: a program installed
// without administrator rights may not write the machine's classes.
#include "desktop/ZNLinkScheme.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace {

bool SetString(HKEY AKey, const wchar_t *AName, const QString &AValue)
{
    const std::wstring value = AValue.toStdWString();
    return RegSetValueExW(AKey, AName, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(wchar_t)))
           == ERROR_SUCCESS;
}

// Creates (or opens) a key, optionally writes its default value, closes it.
bool CreateKey(HKEY ARoot, const wchar_t *APath, const QString *ADefault = nullptr)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(ARoot, APath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return false;
    const bool ok = !ADefault || SetString(key, nullptr, *ADefault);
    RegCloseKey(key);
    return ok;
}

} // namespace

void TZNLinkScheme::RegisterCustomURLProtocol(const QString &AProgram)
{
    HKEY existing = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"zoverozidod", 0, KEY_READ, &existing) == ERROR_SUCCESS) {
        RegCloseKey(existing);
        return;
    }
    HKEY classes = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classes,
                        nullptr)
        != ERROR_SUCCESS)
        return;
    HKEY key = nullptr;
    if (RegCreateKeyExW(classes, L"zoverozidod", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS) {
        RegCloseKey(classes);
        return;
    }
    const bool ok = SetString(key, nullptr, QStringLiteral("URL:zoverozidod Protocol"))
                    && SetString(key, L"URL Protocol", QString());
    RegCloseKey(key);
    const QString program = QDir::toNativeSeparators(AProgram);
    const QString icon = QFileInfo(program).fileName() + QStringLiteral(",1");
    const QString command = QLatin1Char('"') + program + QStringLiteral("\" %1");
    if (ok && CreateKey(classes, L"zoverozidod\\DefaultIcon", &icon) && CreateKey(classes, L"zoverozidod\\shell")
        && CreateKey(classes, L"zoverozidod\\shell\\open"))
        CreateKey(classes, L"zoverozidod\\shell\\open\\command", &command);
    RegCloseKey(classes);
}
