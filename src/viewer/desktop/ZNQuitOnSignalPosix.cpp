// The signals on POSIX systems: the handler writes a byte to a socket pair,
// the only thing it may safely do; the notifier wakes the event loop.
#include "desktop/ZNQuitOnSignal.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler cannot reach the object, so the socket pair lives at file level; -1 marks an
// end that is not open, which the destructor skips.
int gWakeUp[2] = {-1, -1};
constexpr int QuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Writes one byte per signal. Its end is non-blocking, so when the buffer is full the byte is
// dropped instead of stalling the handler, and the bytes already waiting still wake the reader.
extern "C" void WakeUpOnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(gWakeUp[0], &byte, 1);
}

} // namespace

TZNQuitOnSignal::TZNQuitOnSignal(std::function<void()> AQuit, QObject *AParent)
    : QObject(AParent), FQuit(std::move(AQuit))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gWakeUp) != 0)
        return;
    ::fcntl(gWakeUp[0], F_SETFL, O_NONBLOCK);
    // The other end is watched by the event loop, so FQuit runs there and never inside the
    // handler.
    FNotifier = new QSocketNotifier(gWakeUp[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Reads in chunks of 16 until a short read, so a burst of signals that arrives before one
        // turn of the loop ends in a single call of FQuit.
        while (::read(gWakeUp[1], bytes, sizeof bytes) == sizeof bytes) {
        }
        if (FQuit)
            FQuit();
    });
    for (int signal : QuitSignals) {
        struct sigaction action{};
        action.sa_handler = WakeUpOnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

TZNQuitOnSignal::~TZNQuitOnSignal()
{
    // Default handling comes back before the descriptors close, so no late signal writes into a
    // closed descriptor.
    for (int signal : QuitSignals)
        ::signal(signal, SIG_DFL);
    delete FNotifier;
    for (int &fd : gWakeUp) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
