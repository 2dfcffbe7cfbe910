/*
 * Reads back the reports that the fatal-signal handlers leave behind. Pending takes the prefixed
 * .txt files in name order and hands each to ReadReport, which decodes the file, checks the mark
 * line and splits it into header fields, frame addresses and the dead process's maps. Each frame
 * then becomes a module+offset line, named when the same module is mapped in this process too.
 * Files that give no report are deleted; the others stay until Remove is called.
 */
#include "ZNFatalSignal.h"

#include "ZNFatalSignalReport.h"
#include "ZNStackList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {

struct TMapping
{
    std::uintptr_t Start = 0;
    std::uintptr_t End = 0;
    std::uintptr_t Offset = 0;
    QString Path;
};

// "/usr/lib/..." or, from Windows, "C:/Windows/..."; not "[heap]" and the like.
bool IsFilePath(const QString &AText)
{
    return AText.startsWith(QLatin1Char('/'))
           || (AText.size() > 2 && AText[0].isLetter() && AText[1] == QLatin1Char(':') && AText[2] == QLatin1Char('/'));
}

// Fields of a maps line are range, permissions, offset, device, inode and path. The path may hold
// spaces, so it is rejoined from field 5 on. Anonymous or pseudo mappings, and lines whose hex
// fields fail to parse, are dropped.
std::vector<TMapping> ParseMaps(const QStringList &ALines)
{
    std::vector<TMapping> result;
    for (const QString &line : ALines) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 6 || !IsFilePath(fields[5]))
            continue;
        const QStringList range = fields[0].split(QLatin1Char('-'));
        if (range.size() != 2)
            continue;
        TMapping mapping;
        bool ok1 = false, ok2 = false, ok3 = false;
        mapping.Start = range[0].toULongLong(&ok1, 16);
        mapping.End = range[1].toULongLong(&ok2, 16);
        mapping.Offset = fields[2].toULongLong(&ok3, 16);
        mapping.Path = fields.mid(5).join(QLatin1Char(' '));
        if (ok1 && ok2 && ok3)
            result.push_back(mapping);
    }
    return result;
}

// One frame of the dead process: its module and offset in the module's file,
// and its name when the module is loaded here as well.
QString FrameLine(std::uintptr_t AAddress, const std::vector<TMapping> &AThen, const std::vector<TMapping> &ANow)
{
    for (const TMapping &then : AThen) {
        if (AAddress < then.Start || AAddress >= then.End)
            continue;
        const std::uintptr_t fileOffset = AAddress - then.Start + then.Offset;
        QString line = QStringLiteral("%1+0x%2").arg(QFileInfo(then.Path).fileName()).arg(fileOffset, 0, 16);
        for (const TMapping &now : ANow) {
            if (now.Path == then.Path && fileOffset >= now.Offset && fileOffset < now.Offset + (now.End - now.Start)) {
                QString named = TZNStackList::FrameLine(now.Start + (fileOffset - now.Offset));
                // The address is this process's; the module and offset are the report's.
                const qsizetype afterAddress = named.indexOf(QLatin1Char(']'));
                named = named.mid(afterAddress + 1).trimmed();
                const qsizetype afterModule = named.indexOf(QLatin1Char(' '));
                if (afterModule > 0)
                    line += named.mid(afterModule);
                break;
            }
        }
        return line;
    }
    // An address outside every mapping of the dead process stays a bare hex number.
    return QStringLiteral("0x%1").arg(AAddress, 0, 16);
}

// The report in APath; nothing when the file holds none.
std::optional<TZNFatalSignal::TReport> ReadReport(const QString &APath)
{
    QFile file(APath);
    QByteArray text;
    if (file.open(QIODevice::ReadOnly))
        text = file.read(4 * 1024 * 1024);
    const QStringList lines = ZNFatalReport::DecodeReport(text).split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines.first() != QLatin1String(ZNFatalReport::Mark))
        return std::nullopt;

    TZNFatalSignal::TReport report;
    report.FileName = APath;
    std::vector<std::uintptr_t> frames;
    QStringList maps;
    enum { Header, Frames, Maps } part = Header;
    for (const QString &line : lines.mid(1)) {
        if (line == QLatin1String("Frames:")) {
            part = Frames;
        } else if (line == QLatin1String("Maps:")) {
            part = Maps;
        } else if (part == Frames) {
            bool ok = false;
            // Frame lines are "0x…"; the first two characters are skipped before the hex parse.
            const std::uintptr_t address = line.mid(2).toULongLong(&ok, 16);
            if (ok)
                frames.push_back(address);
        } else if (part == Maps) {
            maps << line;
        } else {
            // Everything after the first ':' is taken, so "Signal: 11 SIGSEGV" gives 11 and
            // SIGSEGV below.
            const QString value = line.section(QLatin1Char(':'), 1).trimmed();
            if (line.startsWith(QLatin1String("Version:")))
                report.Version = value;
            else if (line.startsWith(QLatin1String("Signal:"))) {
                report.Signal = value.section(QLatin1Char(' '), 0, 0).toInt();
                report.SignalName = value.section(QLatin1Char(' '), 1);
            } else if (line.startsWith(QLatin1String("Time:")))
                report.Time = QDateTime::fromSecsSinceEpoch(value.toLongLong());
            else if (line.startsWith(QLatin1String("Thread:")))
                report.ThreadId = value.toLong();
            else if (line.startsWith(QLatin1String("Fault address:")))
                report.FaultAddress = value;
        }
    }
    const std::vector<TMapping> then = ParseMaps(maps);
    // Frames are named against this process's own layout, as it is at the time of reading.
    const std::vector<TMapping> now = ParseMaps(ZNFatalReport::CurrentMaps());
    for (std::uintptr_t address : frames)
        report.Frames << FrameLine(address, then, now);
    return report;
}

} // namespace

std::vector<TZNFatalSignal::TReport> TZNFatalSignal::Pending(const QString &ADirectory)
{
    const QDir directory(ADirectory);
    // Sorting by name is oldest first because the handler zero-pads the seconds in the file name.
    const QStringList names = directory.entryList({QLatin1String(ZNFatalReport::Prefix) + QStringLiteral("*.txt")},
                                                  QDir::Files, QDir::Name);
    std::vector<TReport> reports;
    for (const QString &name : names) {
        const QString path = directory.filePath(name);
        if (std::optional<TReport> report = ReadReport(path))
            reports.push_back(std::move(*report));
        else
            QFile::remove(path);
    }
    return reports;
}

void TZNFatalSignal::Remove(const TReport &AReport)
{
    Remove(AReport.FileName);
}

void TZNFatalSignal::Remove(const QString &AFileName)
{
    // A report with no file name removes nothing.
    if (!AFileName.isEmpty())
        QFile::remove(AFileName);
}
