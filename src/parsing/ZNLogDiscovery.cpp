/*
 * Finds the computer's log files by building the four folders from the site shares and the profile
 * folders, listing each non-empty one, and keeping each name that holds the computer's name
 * followed by ".log", tagged with its folder's position. The classification helpers and
 * GetShortDirectoryName then work on those names and paths. Matching ignores letter case, except
 * the profile path tests in GetShortDirectoryName.
 */
#include "ZNLogDiscovery.h"

#include "ZNIniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString WithDelimiter(const QString &AFolder)
{
    // An empty folder stays empty so that ExploreAvialableLogFiles skips it instead of listing
    // "/".
    if (AFolder.isEmpty() || AFolder.endsWith(QLatin1Char('/')))
        return AFolder;
    return AFolder + QLatin1Char('/');
}

QStringList ListFolder(const QString &AFolder)
{
    QDir folder(AFolder);
    // Hidden and system entries are listed too, unsorted; a folder that cannot be read gives an
    // empty list.
    return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

} // namespace

const QStringList &TZNLogDiscovery::KnownLogFiles()
{
    static const QStringList parts = {QStringLiteral("znorca"), QStringLiteral("znlynx"), QStringLiteral("znheron"),
                                      QStringLiteral("znotter"), QStringLiteral("znraven")};
    return parts;
}

bool TZNLogDiscovery::IsMainLogFile(const QString &AFileName)
{
    // The suffix may stand anywhere in the name, so a main log with a postfix after the suffix
    // counts too.
    return AFileName.contains(MainLogSuffix(), Qt::CaseInsensitive);
}

bool TZNLogDiscovery::IsKnownLogFile(const QString &AFileName)
{
    // The parts are lower case, so lowering the name makes the test ignore case.
    const QString name = AFileName.toLower();
    const QStringList &parts = KnownLogFiles();
    return std::any_of(parts.begin(), parts.end(), [&](const QString &APart) { return name.contains(APart); });
}

bool TZNLogDiscovery::IsPostfixedLog(const QString &AFileName)
{
    // The extension runs from the last dot: "a.log.2" gives ".2" and counts as postfixed, "a.LOG"
    // does not, and a name without a dot does.
    const qsizetype dot = AFileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : AFileName.mid(dot);
    return extension.compare(QLatin1String(".log"), Qt::CaseInsensitive) != 0;
}

std::array<QString, 2> TZNLogDiscovery::SiteFolders(const QString &ASettingsFile)
{
    TZNIniFile file(ASettingsFile);
    file.Load();
    return {file.ReadString(QStringLiteral("LogFolders"), QStringLiteral("Folder0")).trimmed(),
            file.ReadString(QStringLiteral("LogFolders"), QStringLiteral("Folder1")).trimmed()};
}

TZNLogDiscovery::TFolders TZNLogDiscovery::FillLogFolders(const QString &AShare0, const QString &AShare1)
{
    return {WithDelimiter(AShare0), WithDelimiter(AShare1), WithDelimiter(GetUserProfileLogPath()),
            WithDelimiter(GetSystemProfileLogPath())};
}

bool TZNLogDiscovery::MatchesMask(const QString &AFileName, const QString &AComputer)
{
    // "*" + computer + "*.log*"
    const qsizetype at = AFileName.indexOf(AComputer, 0, Qt::CaseInsensitive);
    // The ".log" must start after the computer's name ends: with "PC7", "pc7-app.log.3" matches
    // but "app.log.pc7" does not.
    return at >= 0 && AFileName.indexOf(QLatin1String(".log"), at + AComputer.size(), Qt::CaseInsensitive) >= 0;
}

std::vector<TZNLogDiscovery::TEntry> TZNLogDiscovery::ExploreAvialableLogFiles(const TFolders &AFolders,
                                                                                const QString &AComputer,
                                                                                const TLister &ALister)
{
    std::vector<TEntry> entries;
    for (int i = 0; i < int(AFolders.size()); ++i) {
        // An unset share is no folder: it would stand for the root.
        if (AFolders[std::size_t(i)].isEmpty())
            continue;
        const QStringList names = ALister ? ALister(AFolders[std::size_t(i)]) : ListFolder(AFolders[std::size_t(i)]);
        for (const QString &name : names) {
            if (MatchesMask(name, AComputer))
                entries.push_back({name, i});
        }
    }
    return entries;
}

QString TZNLogDiscovery::GetShortDirectoryName(const QString &AFullName)
{
    const QString system = GetSystemProfileLogPath();
    // The system folder is tested first, and only when it is known; the user folder follows.
    if (!system.isEmpty() && AFullName.contains(system))
        return QStringLiteral("systemprofile");
    if (AFullName.contains(GetUserProfileLogPath()))
        return QStringLiteral("userprofile");
    // A share written as //host/share/...: its host.
    if (AFullName.startsWith(QLatin1String("//")) || AFullName.startsWith(QLatin1String("\\\\")))
        return AFullName.mid(2).section(QRegularExpression(QStringLiteral("[/\\\\]")), 0, 0);
    // A mounted share: its folder's last name.
    return QFileInfo(AFullName.endsWith(QLatin1Char('/')) ? AFullName.chopped(1) : AFullName).fileName();
}
