#pragma once

#include "ZNThread.h"

#include <QString>

// The zoverozidod: link scheme: the viewer registers itself as the scheme's
// handler at every start, unless some handler is registered already, which
// is never overwritten. Every error ends the registration silently.
class TZNLinkScheme
{
public:
    static QString Scheme() { return QStringLiteral("zoverozidod"); }

    // Registers AProgram (the running program's full path). Blocks while
    // the desktop's tools run: call it off the window's thread.
    static void RegisterCustomURLProtocol(const QString &AProgram);

#ifndef Q_OS_WIN
    static QString DesktopFileName() { return QStringLiteral("zoverozidod-url.desktop"); }
    // The desktop entry that starts AProgram on a link.
    static QString DesktopEntry(const QString &AProgram);
    // AProgram as the Exec key's program, quoted and escaped as desktop
    // entries require.
    static QString ExecProgram(const QString &AProgram);
#endif
};

// Runs the registration in the background, so that start-up never waits
// for it.
class TZNLinkSchemeRegistration : public TZNThread
{
    Q_OBJECT
public:
    explicit TZNLinkSchemeRegistration(const QString &AProgram) : FProgram(AProgram) {}

protected:
    void Execute() override { TZNLinkScheme::RegisterCustomURLProtocol(FProgram); }

private:
    QString FProgram;
};
