/*
 * Turns the texts of os-release, uname, /proc/cpuinfo and /proc/meminfo into the report's system
 * facts, and names the processor's features and a shared object's version. ParseOsRelease always
 * overwrites OsName, while ParseUname fills it from the kernel's name only when it is still empty,
 * so os-release must be parsed first. The parsing takes plain text and makes no system calls.
 */
#include "ZNSystemFacts.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace {

// "key : value" lines, as /proc writes them.
QString ValueOf(const QString &ALine)
{
    // Splits at the first colon, so a value may itself hold colons; a line without a colon yields
    // an empty value.
    const qsizetype colon = ALine.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : ALine.mid(colon + 1).trimmed();
}

QString KeyOf(const QString &ALine)
{
    // Trimmed of the padding /proc puts before the colon: "model name\t: x" gives "model name".
    const qsizetype colon = ALine.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : ALine.left(colon).trimmed();
}

} // namespace

void TZNSystemFacts::ParseOsRelease(const QString &AText)
{
    QString name;
    QString prettyName;
    for (const QString &line : AText.split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines with no '=' and lines that start with it, which would give an empty key.
        if (equals <= 0)
            continue;
        QString value = line.mid(equals + 1).trimmed();
        // Strips one pair of matching quotes: PRETTY_NAME="X 1" gives X 1; mismatched quotes are
        // kept as written.
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
            && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        const QString key = line.left(equals).trimmed();
        if (key == QLatin1String("PRETTY_NAME"))
            prettyName = value;
        else if (key == QLatin1String("NAME"))
            name = value;
    }
    // PRETTY_NAME wins over NAME; with neither, OsName becomes empty.
    OsName = !prettyName.isEmpty() ? prettyName : name;
}

void TZNSystemFacts::ParseUname(const QString &ASysName, const QString &ARelease, const QString &AVersion,
                                const QString &AMachine)
{
    ProductType = (ASysName + QLatin1Char(' ') + AMachine).trimmed();
    // "6.1.0-13-amd64": version 6.1, build 0.
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = numbers.match(ARelease);
    // An unmatched release leaves the numbers as they were. A missing minor or build part is
    // captured empty and reads as 0, so "5" gives version 5.0, build 0.
    if (match.hasMatch()) {
        MajorVersion = match.captured(1).toInt();
        MinorVersion = match.captured(2).toInt();
        Build = match.captured(3).toUInt();
    }
    ReleaseText = (ARelease + QLatin1Char(' ') + AVersion).trimmed();
    if (OsName.isEmpty())
        OsName = ASysName;
}

void TZNSystemFacts::ParseCpuInfo(const QString &AText)
{
    // The first processor stands for all.
    double mhz = 0;
    for (const QString &line : AText.split(QLatin1Char('\n'))) {
        // Blank lines separate processors. Reading stops at the first blank line after a name or
        // vendor has been seen; leading blank lines are skipped.
        if (line.trimmed().isEmpty()) {
            if (!CpuName.isEmpty() || !CpuVendor.isEmpty())
                break;
            continue;
        }
        const QString key = KeyOf(line);
        const QString value = ValueOf(line);
        if (key == QLatin1String("vendor_id"))
            CpuVendor = value;
        else if (key == QLatin1String("model name"))
            CpuName = value;
        else if (key == QLatin1String("cpu MHz"))
            mhz = value.toDouble();
        else if (key == QLatin1String("flags"))
            CpuFlags = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        else if (key == QLatin1String("fdiv_bug"))
            FdivBug = value == QLatin1String("yes");
    }
    // Rounded to the nearest MHz, halves away from zero: 2893.5 gives 2894.
    CpuMHz = int(std::lround(mhz));
}

void TZNSystemFacts::ParseMemInfo(const QString &AText)
{
    std::uint64_t free = 0;
    std::uint64_t available = 0;
    // Records presence rather than a nonzero value, so a MemAvailable of 0 still wins over
    // MemFree.
    bool hasAvailable = false;
    for (const QString &line : AText.split(QLatin1Char('\n'))) {
        const QString key = KeyOf(line);
        // Values are in kB.
        const std::uint64_t bytes = ValueOf(line).section(QLatin1Char(' '), 0, 0).toULongLong() * 1024;
        if (key == QLatin1String("MemTotal"))
            MemoryTotal = bytes;
        else if (key == QLatin1String("MemFree"))
            free = bytes;
        else if (key == QLatin1String("MemAvailable")) {
            available = bytes;
            hasAvailable = true;
        }
    }
    // What a program can still have without swapping, as the system counts
    // free physical memory, page cache included.
    MemoryFree = hasAvailable ? available : free;
}

QString TZNSystemFacts::ProcessorMarks() const
{
    struct TMark
    {
        const char *Flag;
        const char *Text;
    };
    // In the report's order. The kernel calls SSE3 "pni"; the instructions
    // once announced as SSE5 shipped as XOP.
    static const TMark marks[] = {
        {"mmxext", " MMXex"}, {"mmx", " MMX"},       {"sse", " SSE"},         {"sse2", " SSE2"},
        {"pni", " SSE3"},     {"ssse3", " SSSE3"},   {"sse4_1", " SSE41"},    {"sse4_2", " SSE42"},
        {"sse4a", " SSE4A"},  {"xop", " SSE5"},      {"3dnowext", " 3DNow!ex"}, {"3dnow", " 3DNow!"},
        {"lm", " 64 bits"},   {"nx", " DEP"},
    };
    QString result;
    if (FdivBug)
        result += QStringLiteral(" [FDIV Bug]");
    for (const TMark &mark : marks) {
        // QStringList::contains matches whole flags, so "sse" does not match "sse2" and "mmx" does
        // not match "mmxext".
        if (CpuFlags.contains(QLatin1String(mark.Flag)))
            result += QLatin1String(mark.Text);
    }
    return result;
}

void ZNVersionFromSoName(const QString &AFileName, QString &AFixedVersion, QString &AFileVersion)
{
    AFixedVersion.clear();
    AFileVersion.clear();
    // Anchored at the end of the bare file name, so "libfoo.so" and "libfoo.so.1.debug" give empty
    // texts.
    static const QRegularExpression suffix(QStringLiteral("\\.so\\.(\\d+(?:\\.\\d+)*)$"));
    const QRegularExpressionMatch match = suffix.match(QFileInfo(AFileName).fileName());
    if (!match.hasMatch())
        return;
    AFileVersion = match.captured(1);
    QStringList parts = AFileVersion.split(QLatin1Char('.'));
    while (parts.size() < 4)
        parts << QStringLiteral("0");
    AFixedVersion = parts.mid(0, 4).join(QLatin1Char('.'));
}
