#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// A fatal signal (SIGSEGV, SIGBUS, SIGABRT, SIGFPE) leaves a short report in
// a folder before the process ends; the next start takes it and shows it
// once. The report holds the signal, the faulting thread's return addresses
// and the process's memory layout, so that the addresses can be named later
// by a process that has the same modules loaded. On Windows the same report
// is left by the unhandled exception filter, its "signal" being the
// exception's code.
class TZNFatalSignal
{
public:
    // $XDG_STATE_HOME/zoverozidod, by default ~/.local/state/zoverozidod;
    // on Windows %LOCALAPPDATA%\zoverozidod.
    static QString DefaultDirectory();

    // Creates the folder and installs the handlers. Call once, early.
    static bool Install(const QString &ADirectory);

    struct TReport
    {
        QString FileName;
        int Signal = 0;
        QString SignalName;
        QString Version;
        QDateTime Time;
        long ThreadId = 0;
        QString FaultAddress;
        QStringList Frames; // one line per frame, named where possible
    };
    // The reports left in the folder, oldest first. Their files stay until
    // Remove: a report that nobody has seen yet is shown again at the next
    // start. Files that hold no report are removed.
    static std::vector<TReport> Pending(const QString &ADirectory);
    // Once the user has seen it.
    static void Remove(const TReport &AReport);
    static void Remove(const QString &AFileName);
};
