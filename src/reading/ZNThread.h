#pragma once

#include "ZNThreadRegistry.h"

#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>

// A worker thread as the readers need it: created suspended, started once
// configured, told to stop by a flag that nobody waits on, and optionally
// destroying itself when it ends. The end notification runs on the thread that
// created the object (the window's), after Execute has returned and before the
// object is destroyed.
class TZNThread : public QThread
{
    Q_OBJECT
public:
    TZNThread();
    ~TZNThread() override;

    // Asks the thread to stop and wakes it from any sleep. Never blocks.
    void Terminate();
    bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }

    // Cuts the current sleep short without asking the thread to stop.
    void WakeUp();

    void SetFreeOnTerminate(bool AValue) { FFreeOnTerminate = AValue; }
    // AContext must live on the creating thread; the handler is dropped with it.
    void SetOnTerminate(QObject *AContext, std::function<void(TZNThread *)> AHandler);

    // Text of the failure that ended Execute, empty when it returned normally.
    // Readable once the thread has finished. A failure other than a silent
    // abort (see TZNForeseenFailure) is also handed over to the error report,
    // unless the thread was told to stop.
    QString FailureText() const { return FFailureText; }

    // What the error report calls this thread: its kind and which one.
    void SetReportName(const QString &AName) { FReportName = AName; }

    // For the end of the program: asks every running thread to stop and waits
    // for them up to ATimeoutMs in all. Returns true when none is left running.
    static bool TerminateAndWaitAll(int ATimeoutMs);

protected:
    virtual void Execute() = 0;
    // Sleeps up to AMs milliseconds; returns early on Terminate, and on WakeUp
    // when AWakeable.
    void Sleep(int AMs, bool AWakeable = false);
    const std::atomic<bool> &TerminatedFlag() const { return FTerminated; }
    void run() final;

private:
    void ExecuteRegistered();
    void HandleFinished();

    std::atomic<bool> FTerminated{false};
    bool FFreeOnTerminate = false;
    QPointer<QObject> FOnTerminateContext;
    std::function<void(TZNThread *)> FOnTerminate;
    QString FFailureText;
    QString FReportName;
    // How Execute ended, for the hand-over to the window's thread; written by
    // the thread before its end, read after it.
    TZNThreadRegistry::THandOver FHandOver;

    // Taken once at the end of run() and once by HandleFinished: what the
    // thread wrote is then visibly ordered before the end notification.
    std::mutex FEndLock;
    std::mutex FSleepLock;
    std::condition_variable FSleepCondition; // signalled by Terminate and WakeUp
    bool FWakeUpRequested = false;           // guarded by FSleepLock
};
