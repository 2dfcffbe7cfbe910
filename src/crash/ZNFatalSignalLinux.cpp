// Fatal signals on Linux: handlers on an alternate stack write the report
// with async-signal-safe calls only; the memory layout is /proc/self/maps.
#include "ZNFatalSignal.h"

#include "ZNFatalSignalReport.h"
#include "ZNStackList.h"

#include <boost/stacktrace/safe_dump_to.hpp>

#include <QDir>
#include <QFile>

#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE};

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
        Text(ZNFatalReport::NumberText(AValue, ABase, digits));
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
    const char *parts[] = {"/", ZNFatalReport::Prefix};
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
        out.Text(ZNFatalReport::Mark);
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

QStringList ZNFatalReport::CurrentMaps()
{
    QFile file(QStringLiteral("/proc/self/maps"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return DecodeReport(file.readAll()).split(QLatin1Char('\n'));
}

QString ZNFatalReport::DecodeReport(const QByteArray &AText)
{
    // File names are the locale's bytes, as the handler copied them.
    return QString::fromLocal8Bit(AText);
}
