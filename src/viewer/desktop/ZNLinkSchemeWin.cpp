// The link scheme under the class root of the Windows registry.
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
bool CreateKey(const wchar_t *APath, const QString *ADefault = nullptr)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, APath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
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
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, L"zoverozidod", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return;
    const bool ok = SetString(key, nullptr, QStringLiteral("URL:zoverozidod Protocol"))
                    && SetString(key, L"URL Protocol", QString());
    RegCloseKey(key);
    if (!ok)
        return;
    const QString program = QDir::toNativeSeparators(AProgram);
    const QString icon = QFileInfo(program).fileName() + QStringLiteral(",1");
    const QString command = QLatin1Char('"') + program + QStringLiteral("\" %1");
    if (!CreateKey(L"zoverozidod\\DefaultIcon", &icon) || !CreateKey(L"zoverozidod\\shell")
        || !CreateKey(L"zoverozidod\\shell\\open"))
        return;
    CreateKey(L"zoverozidod\\shell\\open\\command", &command);
}
