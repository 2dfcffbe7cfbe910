#pragma once

#include "ZNExceptionTracking.h"

#include <QString>

#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#endif

// The program's own worker threads, for the error report: who they are, and
// a way to take their stacks. Threads register themselves for as long as they
// run. A thread that ends with an exception hands it over to the window's
// thread through the hand-over handler, when one is installed.
class TZNThreadRegistry
{
public:
    struct TEntry
    {
        long Id = 0; // the system's thread identifier
#ifndef _WIN32
        pthread_t Handle{}; // where the capture signal is sent
#endif
        QString Description; // what kind of thread
        QString Name;        // which one (for a reader: its log)
    };

    // What a thread hands over when it ended by an exception.
    struct THandOver
    {
        TEntry Thread;
        std::exception_ptr Exception;
        TZNExceptionTracking::TThrow Throw;
    };
    using THandOverHandler = std::function<void(const THandOver &)>;

    // Registers the calling thread until the object is destroyed.
    class TRegistration
    {
    public:
        TRegistration(const QString &ADescription, const QString &AName);
        ~TRegistration();
        TRegistration(const TRegistration &) = delete;
        TRegistration &operator=(const TRegistration &) = delete;
        const TEntry &Entry() const { return FEntry; }

    private:
        TEntry FEntry;
    };

    static long CurrentThreadId();
    static long MainThreadId();

    // A copy of the entries in registration order, taken under the lock.
    static std::vector<TEntry> Entries();

    // The stack of another registered thread, taken now by interrupting it
    // with a signal. Empty when it cannot be taken in time, and on Windows,
    // where only the calling thread's own stack is taken.
    static TZNStackList TakeStack(const TEntry &AThread, int ATimeoutMs = 500);

    // Window's thread only.
    static void SetHandOverHandler(THandOverHandler AHandler);
    static bool HasHandOverHandler();
    // Window's thread only; true when a handler took it.
    static bool HandOver(const THandOver &AHandOver);

private:
    // Runs AAction under the registry's lock, so that the thread cannot
    // unregister meanwhile, when AId is registered; false when it is not.
    static bool WhileRegistered(long AId, const std::function<bool()> &AAction);
};
