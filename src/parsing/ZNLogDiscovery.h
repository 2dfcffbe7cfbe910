#pragma once

#include "ZNThread.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

// The computer's own logs: four known folders are searched for files whose
// names hold the computer's name, and each found log is classified as the
// runtime's main log, a known tool's log, a rotated (postfixed) log or
// another log. Names and masks ignore letter case, as on Windows.
class TZNLogDiscovery
{
public:
    // 0 and 1: the two central log shares (site configuration, may be
    // empty); 2: the user's folder; 3: the system's folder. Each ends in "/"
    // unless empty.
    using TFolders = std::array<QString, 4>;

    struct TEntry
    {
        QString Name; // without folder
        int Folder = 0;
    };

    // Lists a folder's entry names of every kind, in the file system's order;
    // empty when the folder cannot be read. The tests put their own.
    using TLister = std::function<QStringList(const QString &AFolder)>;

    static QString MainLogSuffix() { return QStringLiteral(".corvane.znrte.log"); }
    static const QStringList &KnownLogFiles();

    static bool IsMainLogFile(const QString &AFileName);
    static bool IsKnownLogFile(const QString &AFileName);
    static bool IsPostfixedLog(const QString &AFileName);

    // The first label of the host name, in capitals; empty when unknown.
    static QString GetComputerNetName();
    static QString GetUserProfileLogPath();
    static QString GetSystemProfileLogPath();

    // The shares come from the settings file's own section.
    static TFolders FillLogFolders(const QString &AShare0, const QString &AShare1);
    // "Folder0" and "Folder1" of the section [LogFolders] of the settings
    // file; empty texts where there are none.
    static std::array<QString, 2> SiteFolders(const QString &ASettingsFile);
    static QString SettingsFile();

    static std::vector<TEntry> ExploreAvialableLogFiles(const TFolders &AFolders, const QString &AComputer,
                                                        const TLister &ALister = {});
    static bool MatchesMask(const QString &AFileName, const QString &AComputer);

    // "systemprofile", "userprofile", a share's host, or a mounted folder's
    // last name.
    static QString GetShortDirectoryName(const QString &AFullName);
};

// Searches the folders in the background: a share that does not answer
// delays only the list, never the window.
class TZNLogDiscoveryThread : public TZNThread
{
    Q_OBJECT
public:
    TZNLogDiscoveryThread(const TZNLogDiscovery::TFolders &AFolders, const QString &AComputer,
                          TZNLogDiscovery::TLister ALister = {})
        : FFolders(AFolders), FComputer(AComputer), FLister(std::move(ALister))
    {
    }
    // Readable once the thread has ended.
    const std::vector<TZNLogDiscovery::TEntry> &Entries() const { return FEntries; }

protected:
    void Execute() override { FEntries = TZNLogDiscovery::ExploreAvialableLogFiles(FFolders, FComputer, FLister); }

private:
    TZNLogDiscovery::TFolders FFolders;
    QString FComputer;
    TZNLogDiscovery::TLister FLister;
    std::vector<TZNLogDiscovery::TEntry> FEntries;
};
