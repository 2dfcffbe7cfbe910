// Other threads' stacks on Linux: the thread is interrupted by a real-time
// signal whose handler takes its own stack.
#include "ZNThreadRegistry.h"

#include <boost/stacktrace/safe_dump_to.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One capture at a time: the interrupted thread writes its frames here and
// posts the semaphore. The target's id guards against a signal that arrives
// after its requester has given up.
std::mutex gCaptureLock;
std::atomic<long> gCaptureTarget{0};
void *gCaptureFrames[TZNStackList::MaxFrames];
std::size_t gCaptureCount = 0;
sem_t gCaptureDone;

int CaptureSignal()
{
    return SIGRTMIN + 5;
}

void CaptureHandler(int)
{
    const int savedErrno = errno;
    long self = long(syscall(SYS_gettid));
    long expected = self;
    if (gCaptureTarget.compare_exchange_strong(expected, 0)) {
        // Skip the handler and the signal trampoline.
        gCaptureCount = boost::stacktrace::safe_dump_to(2, gCaptureFrames, sizeof gCaptureFrames);
        sem_post(&gCaptureDone);
    }
    errno = savedErrno;
}

bool InstallCaptureHandler()
{
    static const bool installed = [] {
        if (sem_init(&gCaptureDone, 0, 0) != 0)
            return false;
        struct sigaction action{};
        action.sa_handler = CaptureHandler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return sigaction(CaptureSignal(), &action, nullptr) == 0;
    }();
    return installed;
}

} // namespace

long TZNThreadRegistry::CurrentThreadId()
{
    return long(syscall(SYS_gettid));
}

long TZNThreadRegistry::MainThreadId()
{
    // On Linux the first thread's identifier is the process's.
    return long(getpid());
}

TZNStackList TZNThreadRegistry::TakeStack(const TEntry &AThread, int ATimeoutMs)
{
    if (AThread.Id == CurrentThreadId())
        return TZNStackList::TakeNow(1);
    std::scoped_lock captureLock(gCaptureLock);
    if (!InstallCaptureHandler())
        return {};
    while (sem_trywait(&gCaptureDone) == 0) {
    }
    // Under the registry's lock the thread cannot unregister, so its
    // handle is still valid when the signal is sent.
    const bool sent = WhileRegistered(AThread.Id, [&] {
        gCaptureTarget.store(AThread.Id);
        if (pthread_kill(AThread.Handle, CaptureSignal()) != 0) {
            gCaptureTarget.store(0);
            return false;
        }
        return true;
    });
    if (!sent)
        return {};
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += long(ATimeoutMs % 1000) * 1000000L;
    deadline.tv_sec += ATimeoutMs / 1000 + deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
    while (sem_timedwait(&gCaptureDone, &deadline) != 0) {
        if (errno != EINTR) {
            long expected = AThread.Id;
            if (gCaptureTarget.compare_exchange_strong(expected, 0))
                return {};
            // The handler took the capture just now: its post is coming.
            sem_wait(&gCaptureDone);
            break;
        }
    }
    return TZNStackList::FromAddresses(gCaptureFrames, gCaptureCount, QDateTime::currentDateTime());
}
