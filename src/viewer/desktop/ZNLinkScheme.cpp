#include "desktop/ZNLinkScheme.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace {

constexpr int ToolTimeoutMs = 10000;

// The output of a desktop tool, or nothing when it cannot run.
std::optional<QString> Run(const QString &AProgram, const QStringList &AArguments)
{
    QProcess process;
    process.start(AProgram, AArguments);
    if (!process.waitForFinished(ToolTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

} // namespace

QString TZNLinkScheme::ExecProgram(const QString &AProgram)
{
    // Characters that make the desktop entry's Exec quote its argument.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QString program = AProgram;
    // A literal percent sign is doubled, as field codes begin with one.
    program.replace(QLatin1Char('%'), QStringLiteral("%%"));
    const bool quote = std::any_of(program.begin(), program.end(), [](QChar AChar) { return reserved.contains(AChar); });
    if (quote) {
        QString quoted;
        for (QChar c : program) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        program = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // And the value as a whole is a string value, in which a backslash
    // stands for itself only when doubled.
    program.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return program;
}

QString TZNLinkScheme::DesktopEntry(const QString &AProgram)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=ZOVerOzidod\n"
                          "Comment=Opens zoverozidod: links to logs\n"
                          "Exec=%1 %u\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "MimeType=x-scheme-handler/zoverozidod;\n")
        .arg(ExecProgram(AProgram));
}

void TZNLinkScheme::RegisterCustomURLProtocol(const QString &AProgram)
{
    const QString mimeType = QStringLiteral("x-scheme-handler/") + Scheme();
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgMime.isEmpty() || AProgram.isEmpty())
        return;
    const std::optional<QString> current = Run(xdgMime, {QStringLiteral("query"), QStringLiteral("default"), mimeType});
    // A handler exists, or the desktop cannot say: leave it as it is.
    if (!current || !current->isEmpty())
        return;

    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    const QString folder = dataHome + QStringLiteral("/applications");
    if (!QDir().mkpath(folder))
        return;
    QSaveFile file(folder + QLatin1Char('/') + DesktopFileName());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(DesktopEntry(AProgram).toUtf8());
    if (!file.commit())
        return;
    Run(xdgMime, {QStringLiteral("default"), DesktopFileName(), mimeType});
}
