#pragma once

// Runs the built command-line tool and collects what it said.

#include <QProcess>

struct TZNCliRun
{
    int ExitCode = -1; // -2 when it crashed, -1 when it did not finish
    QByteArray Out;
    QByteArray Err;
};

// With ADiscardOut the standard output goes nowhere: a dump can be huge.
inline TZNCliRun RunCli(const QStringList &AArguments, bool ADiscardOut = false, int ATimeoutMs = 300000)
{
    QProcess process;
    if (ADiscardOut)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral(ZN_CLI_PATH), AArguments);
    TZNCliRun run;
    if (!process.waitForFinished(ATimeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.Err = "did not finish";
        return run;
    }
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.Out = process.readAllStandardOutput();
    run.Err = process.readAllStandardError();
    return run;
}
