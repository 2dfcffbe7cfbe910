#include "ZNFatalSignal.h"

#include "ZNStackList.h"

#include <boost/stacktrace/safe_dump_to.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE};
constexpr char ReportPrefix[] = "crash-";
constexpr char ReportMark[] = "ZOVerOzidod crash report";

// Everything the handler needs is prepared here: it may not allocate.
char gDirectory[4096];
char gStackSpace[64 * 1024]; // to report a stack overflow too

const char *SignalName(int ASignal)
{
    switch (ASignal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    default: return "signal";
    }
}

// Async-signal-safe output.
struct TWriter
{
    int Fd;
    void Text(const char *AText) const
    {
        std::size_t left = std::strlen(AText);
        while (left > 0) {
            const ssize_t written = ::write(Fd, AText, left);
            if (written <= 0)
                return;
            AText += written;
            left -= std::size_t(written);
        }
    }
    void Number(unsigned long long AValue, unsigned ABase) const
    {
        char digits[32];
        char *end = digits + sizeof digits;
        char *p = end;
        *--p = 0;
        do {
            *--p = "0123456789abcdef"[AValue % ABase];
            AValue /= ABase;
        } while (AValue);
        Text(p);
    }
};

void CopyFile(const char *APath, const TWriter &AWriter)
{
    const int in = ::open(APath, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(in, buffer, sizeof buffer);
        if (count <= 0)
            break;
        ssize_t done = 0;
        while (done < count) {
            const ssize_t written = ::write(AWriter.Fd, buffer + done, std::size_t(count - done));
            if (written <= 0)
                break;
            done += written;
        }
    }
    ::close(in);
}

void FatalHandler(int ASignal, siginfo_t *AInfo, void *)
{
    // Taken at once, before anything else can disturb the stack.
    void *frames[TZNStackList::MaxFrames];
    const std::size_t count = boost::stacktrace::safe_dump_to(1, frames, sizeof frames);

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char path[sizeof gDirectory + 64];
    std::size_t length = std::strlen(gDirectory);
    std::memcpy(path, gDirectory, length);
    // crash-<seconds>-<pid>.txt: the oldest sorts first.
    const char *parts[] = {"/", ReportPrefix};
    for (const char *part : parts) {
        std::memcpy(path + length, part, std::strlen(part));
        length += std::strlen(part);
    }
    auto appendNumber = [&](unsigned long long AValue) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = char('0' + AValue % 10);
            AValue /= 10;
        } while (AValue);
        while (n < 12)
            digits[n++] = '0';
        while (n)
            path[length++] = digits[--n];
    };
    appendNumber(static_cast<unsigned long long>(now.tv_sec));
    path[length++] = '-';
    appendNumber(static_cast<unsigned long long>(getpid()));
    std::memcpy(path + length, ".txt", 5);

    const int fd = gDirectory[0] ? ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
        const TWriter out{fd};
        out.Text(ReportMark);
        out.Text("\nVersion: " ZN_VERSION_STRING "\nSignal: ");
        out.Number(unsigned(ASignal), 10);
        out.Text(" ");
        out.Text(SignalName(ASignal));
        out.Text("\nTime: ");
        out.Number(static_cast<unsigned long long>(now.tv_sec), 10);
        out.Text("\nThread: ");
        out.Number(static_cast<unsigned long long>(syscall(SYS_gettid)), 10);
        out.Text("\nFault address: 0x");
        // Only a fault the kernel found has an address; a signal sent by a
        // process carries the sender there.
        const bool fault = AInfo && AInfo->si_code > 0;
        out.Number(reinterpret_cast<std::uintptr_t>(fault ? AInfo->si_addr : nullptr), 16);
        out.Text("\nFrames:\n");
        for (std::size_t i = 0; i < count && frames[i]; ++i) {
            out.Text("0x");
            out.Number(reinterpret_cast<std::uintptr_t>(frames[i]), 16);
            out.Text("\n");
        }
        out.Text("Maps:\n");
        CopyFile("/proc/self/maps", out);
        ::close(fd);
    }
    // Let the signal do what it would have done: end the process, with a
    // core dump where the system keeps them.
    signal(ASignal, SIG_DFL);
    raise(ASignal);
}

struct TMapping
{
    std::uintptr_t Start = 0;
    std::uintptr_t End = 0;
    std::uintptr_t Offset = 0;
    QString Path;
};

std::vector<TMapping> ParseMaps(const QStringList &ALines)
{
    std::vector<TMapping> result;
    for (const QString &line : ALines) {
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 6 || !fields[5].startsWith(QLatin1Char('/')))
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
    return QStringLiteral("0x%1").arg(AAddress, 0, 16);
}

} // namespace

QString TZNFatalSignal::DefaultDirectory()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return base + QStringLiteral("/zoverozidod");
}

bool TZNFatalSignal::Install(const QString &ADirectory)
{
    if (!QDir().mkpath(ADirectory))
        return false;
    const QByteArray directory = QFile::encodeName(ADirectory);
    if (std::size_t(directory.size()) >= sizeof gDirectory)
        return false;
    std::memcpy(gDirectory, directory.constData(), std::size_t(directory.size()) + 1);

    stack_t stack{};
    stack.ss_sp = gStackSpace;
    stack.ss_size = sizeof gStackSpace;
    sigaltstack(&stack, nullptr);

    // The unwinder loads itself on first use, which a handler must not do.
    void *warmUp[2];
    boost::stacktrace::safe_dump_to(warmUp, sizeof warmUp);

    bool ok = true;
    for (int signal : FatalSignals) {
        struct sigaction action{};
        action.sa_sigaction = FatalHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ok = sigaction(signal, &action, nullptr) == 0 && ok;
    }
    return ok;
}

std::optional<TZNFatalSignal::TReport> TZNFatalSignal::TakePending(const QString &ADirectory)
{
    const QDir directory(ADirectory);
    const QStringList names = directory.entryList({QLatin1String(ReportPrefix) + QStringLiteral("*.txt")},
                                                  QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = directory.filePath(name);
        QFile file(path);
        QByteArray text;
        if (file.open(QIODevice::ReadOnly))
            text = file.read(4 * 1024 * 1024);
        file.close();
        QFile::remove(path);
        const QStringList lines = QString::fromLocal8Bit(text).split(QLatin1Char('\n'));
        if (lines.isEmpty() || lines.first() != QLatin1String(ReportMark))
            continue;

        TReport report;
        report.FileName = path;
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
                const std::uintptr_t address = line.mid(2).toULongLong(&ok, 16);
                if (ok)
                    frames.push_back(address);
            } else if (part == Maps) {
                maps << line;
            } else {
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
        QFile nowFile(QStringLiteral("/proc/self/maps"));
        QStringList nowLines;
        if (nowFile.open(QIODevice::ReadOnly))
            nowLines = QString::fromLocal8Bit(nowFile.readAll()).split(QLatin1Char('\n'));
        const std::vector<TMapping> then = ParseMaps(maps);
        const std::vector<TMapping> now = ParseMaps(nowLines);
        for (std::uintptr_t address : frames)
            report.Frames << FrameLine(address, then, now);
        return report;
    }
    return std::nullopt;
}
