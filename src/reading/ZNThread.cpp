#include "ZNThread.h"

#include "ZNErrorReport.h"
#include "ZNMemoryRelease.h"

#include <QDeadlineTimer>

#include <chrono>

#include <exception>
#include <mutex>
#include <new>
#include <set>
#include <typeinfo>
#include <utility>

namespace {

std::mutex gRunningLock;
std::set<TZNThread *> gRunning; // guarded by gRunningLock

} // namespace

TZNThread::TZNThread()
{
    // Queued to this object's own thread, the creator's: the notification and
    // the self-destruction both happen there, in this order.
    connect(this, &QThread::finished, this, &TZNThread::HandleFinished, Qt::QueuedConnection);
}

TZNThread::~TZNThread()
{
    Terminate();
    wait();
    // What the work held (a snapshot, keys, texts) has just been freed with
    // the derived parts of this object.
    ZNReleaseFreeMemory();
}

void TZNThread::Terminate()
{
    FTerminated.store(true, std::memory_order_release);
    std::scoped_lock lock(FSleepLock);
    FSleepCondition.notify_all();
}

void TZNThread::WakeUp()
{
    std::scoped_lock lock(FSleepLock);
    FWakeUpRequested = true;
    FSleepCondition.notify_all();
}

void TZNThread::SetOnTerminate(QObject *AContext, std::function<void(TZNThread *)> AHandler)
{
    FOnTerminateContext = AContext;
    FOnTerminate = std::move(AHandler);
}

void TZNThread::Sleep(int AMs, bool AWakeable)
{
    std::unique_lock lock(FSleepLock);
    FSleepCondition.wait_for(lock, std::chrono::milliseconds(AMs),
                             [&] { return Terminated() || (AWakeable && FWakeUpRequested); });
    if (AWakeable)
        FWakeUpRequested = false;
}

void TZNThread::run()
{
    {
        std::scoped_lock lock(gRunningLock);
        gRunning.insert(this);
    }
    // Out of the registry before out of the running set: whoever waits for
    // the set to empty may go on to tear the registry down.
    ExecuteRegistered();
    std::scoped_lock lock(gRunningLock, FEndLock);
    gRunning.erase(this);
}

void TZNThread::ExecuteRegistered()
{
    const TZNThreadRegistry::TRegistration registration(ZNTypeName(typeid(*this)), FReportName);
    try {
        Execute();
    } catch (const TZNSilentAbort &e) {
        // Foreseen: the reason is kept for whoever shows it, and nobody
        // else is told.
        FFailureText = QString::fromUtf8(e.what());
    } catch (...) {
        // Kept for the window's thread, which hands it to the error report
        // (the command-line tool reads the text instead).
        FHandOver.Thread = registration.Entry();
        FHandOver.Throw = TZNExceptionTracking::LastThrow();
        FHandOver.Exception = std::current_exception();
        try {
            throw;
        } catch (const std::bad_alloc &) {
            FFailureText = QStringLiteral("not enough memory");
        } catch (const std::exception &e) {
            FFailureText = QString::fromUtf8(e.what());
        } catch (...) {
            FFailureText = QStringLiteral("unknown failure");
        }
    }
}

void TZNThread::HandleFinished()
{
    // finished() is emitted just before the thread really ends; let it end so
    // that destroying the object never meets a running thread.
    wait();
    {
        std::scoped_lock lock(FEndLock);
    }
    if (FOnTerminate && FOnTerminateContext)
        FOnTerminate(this);
    // A thread that was told to stop has no user waiting for it any more.
    if (FHandOver.Exception && !Terminated())
        TZNThreadRegistry::HandOver(std::exchange(FHandOver, {}));
    if (FFreeOnTerminate)
        deleteLater();
}

bool TZNThread::TerminateAndWaitAll(int ATimeoutMs)
{
    QDeadlineTimer deadline(ATimeoutMs);
    for (;;) {
        TZNThread *thread = nullptr;
        {
            std::scoped_lock lock(gRunningLock);
            for (TZNThread *t : gRunning)
                t->Terminate();
            if (gRunning.empty())
                return true;
            thread = *gRunning.begin();
        }
        // The thread removes itself from the set before it ends, so it is still
        // alive here unless it has just finished; wait() on a finished thread
        // returns at once.
        if (!thread->wait(deadline))
            return false;
    }
}
