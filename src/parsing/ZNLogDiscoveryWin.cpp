// Where logs and settings are on Windows: the shell's folders.
#include "ZNLogDiscovery.h"

#include <QDir>

#include <windows.h>
#include <shlobj.h>

#include <iterator>

namespace {

// A shell folder in Qt's form with a closing slash, or empty when the
// system does not know it.
QString ShellFolder(int AFolder)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, AFolder, nullptr, SHGFP_TYPE_CURRENT, path)) || !path[0])
        return {};
    QString folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

QString TZNLogDiscovery::GetComputerNetName()
{
    wchar_t name[256];
    DWORD length = DWORD(std::size(name));
    if (!GetComputerNameW(name, &length))
        return {};
    return QString::fromWCharArray(name, int(length));
}

QString TZNLogDiscovery::GetUserProfileLogPath()
{
    const QString folder = ShellFolder(CSIDL_APPDATA);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("Tarvik/Corvane/");
}

QString TZNLogDiscovery::GetSystemProfileLogPath()
{
    const QString folder = ShellFolder(CSIDL_SYSTEM);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("config/systemprofile/AppData/Roaming/Tarvik/Corvane/");
}

QString TZNLogDiscovery::SettingsFile()
{
    return ShellFolder(CSIDL_APPDATA) + QStringLiteral("ZOVerOzidod.ini");
}
