// Where logs and settings are on systems without the Windows folders.
#include "ZNLogDiscovery.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace {

// Falls back to ADefault when the variable is unset, empty or relative, since the XDG base
// directory rules ignore relative values.
QString EnvironmentFolder(const char *AVariable, const QString &ADefault)
{
    const QString value = qEnvironmentVariable(AVariable);
    return value.isEmpty() || !QDir::isAbsolutePath(value) ? ADefault : value;
}

} // namespace

QString TZNLogDiscovery::GetComputerNetName()
{
    // Only the first label is kept, upper-cased: "alpha.lan" gives "ALPHA".
    return QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0).toUpper();
}

QString TZNLogDiscovery::GetUserProfileLogPath()
{
    const QString native = EnvironmentFolder("XDG_DATA_HOME", QDir::homePath() + QStringLiteral("/.local/share"))
                           + QStringLiteral("/Tarvik/Corvane/");
    // The native data folder wins whenever it exists.
    if (QFileInfo(native).isDir())
        return native;
    // The product family under Wine keeps its logs in the prefix's profile.
    const QString prefix = EnvironmentFolder("WINEPREFIX", QDir::homePath() + QStringLiteral("/.wine"));
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = QFileInfo(QDir::homePath()).fileName();
    const QString wine = prefix + QStringLiteral("/drive_c/users/") + user + QStringLiteral("/AppData/Roaming/Tarvik/Corvane/");
    // When neither folder exists, the native path is still returned, even though it is absent.
    return QFileInfo(wine).isDir() ? wine : native;
}

QString TZNLogDiscovery::GetSystemProfileLogPath()
{
    return QStringLiteral("/var/log/Tarvik/Corvane/");
}

QString TZNLogDiscovery::SettingsFile()
{
    // Uses the same fallback as the data folder: XDG_CONFIG_HOME when absolute, else ~/.config.
    return EnvironmentFolder("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config"))
           + QStringLiteral("/ZOVerOzidod.ini");
}
