#pragma once

// Runs the built command-line tool and collects what it said.

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

#include <algorithm>

struct TZNCliRun
{
    int ExitCode = -1; // -2 when it crashed, -1 when it did not finish
    QByteArray Out;
    QByteArray Err;
};

// Waits for a started run of the tool, or of a program that runs it.
inline TZNCliRun FinishCliRun(QProcess &AProcess, int ATimeoutMs)
{
    TZNCliRun run;
    if (!AProcess.waitForFinished(ATimeoutMs)) {
        AProcess.kill();
        AProcess.waitForFinished();
        run.Err = "did not finish";
        return run;
    }
    run.ExitCode = AProcess.exitStatus() == QProcess::NormalExit ? AProcess.exitCode() : -2;
    run.Out = AProcess.readAllStandardOutput();
    run.Err = AProcess.readAllStandardError();
    return run;
}

// With ADiscardOut the standard output goes nowhere: a dump can be huge.
inline TZNCliRun RunCli(const QStringList &AArguments, bool ADiscardOut = false, int ATimeoutMs = 300000)
{
    QProcess process;
    if (ADiscardOut)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral(ZN_CLI_PATH), AArguments);
    return FinishCliRun(process, ATimeoutMs);
}

// Parses JSON lines output; checks that every line is an object with exactly
// AKeys as its keys, in their order.
inline bool JsonLines(const QByteArray &AOut, const QStringList &AKeys, QList<QJsonObject> &AObjects,
                      QByteArray &AProblem)
{
    AObjects.clear();
    if (AOut.isEmpty())
        return true;
    if (!AOut.endsWith('\n')) {
        AProblem = "output does not end with a line end";
        return false;
    }
    for (const QByteArray &line : AOut.chopped(1).split('\n')) {
        // JSON forbids raw control characters in strings; Qt's parser lets them pass.
        if (std::any_of(line.cbegin(), line.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
            AProblem = "raw control character: " + line;
            return false;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            AProblem = "not a JSON object: " + line;
            return false;
        }
        qsizetype previous = -1;
        for (const QString &key : AKeys) {
            const qsizetype at = line.indexOf('"' + key.toUtf8() + "\":");
            if (at <= previous) {
                AProblem = "key " + key.toUtf8() + " missing or out of order: " + line;
                return false;
            }
            previous = at;
        }
        if (document.object().size() != AKeys.size()) {
            AProblem = "other keys: " + line;
            return false;
        }
        AObjects << document.object();
    }
    return true;
}
