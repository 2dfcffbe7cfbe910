#pragma once

#include "ZNReplLogParser.h"
#include "ZNSpinCriticalSection.h"
#include "ZNThread.h"
#include "ZNWakeUp.h"

#include <deque>

// Reads a replication log once, from its first line to its last, cuts it
// into events and queues them for the window, which it wakes with
// ZN_WM_REPL_STRINGS_READY (file position, file size); an event becomes the
// row of the table, which takes it apart when its values are asked for. A
// reading that meets an event it cannot parse ends with a failure text; the
// events before it are still handed over.
class TZNReadReplStringsThread : public TZNThread
{
    Q_OBJECT
public:
    // Events that wait before the window is woken.
    static constexpr qsizetype WakeUpThreshold = 100;

    TZNReadReplStringsThread() = default;
    ~TZNReadReplStringsThread() override;

    QString FileName() const { return FFileName; }
    void SetFileName(const QString &AName) { FFileName = AName; }
    void SetFormToWakeUp(TZNWakeUpTargetPtr ATarget) { FFormToWakeUp = std::move(ATarget); }

    // The queue, for the window only, between these two calls.
    std::deque<TZNReplEvent> &LockList();
    void UnlockList();
    // Moves every queued event to the end of AEvents.
    void TakeAll(std::deque<TZNReplEvent> &AEvents);

protected:
    void Execute() override;
    virtual void PostStringsReadyMessage(qint64 APosition, qint64 ASize);

private:
    TSpinCriticalSection FLock;
    std::deque<TZNReplEvent> FQueue; // guarded by FLock
    // A wake-up is on its way and the window has not taken the rows since:
    // one is enough, the window takes everything at once.
    bool FWakeUpPending = false; // guarded by FLock
    QString FFileName;
    TZNWakeUpTargetPtr FFormToWakeUp;
};
