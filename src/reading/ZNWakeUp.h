#pragma once

#include <QEvent>
#include <QPointer>

#include <atomic>
#include <memory>
#include <mutex>

// The three wake-ups by which reader threads tell the window that lines may be
// waiting. They carry no lines, only the two numbers of the protocol.
inline constexpr int WM_USER = 0x0400;
inline constexpr QEvent::Type ZN_WM_STRINGS_READY = QEvent::Type(WM_USER + 1);
inline constexpr QEvent::Type ZN_WM_NEW_STRINGS_READY = QEvent::Type(WM_USER + 2);
inline constexpr QEvent::Type ZN_WM_REPL_STRINGS_READY = QEvent::Type(WM_USER + 3);

class TZNWakeUpEvent : public QEvent
{
public:
    TZNWakeUpEvent(QEvent::Type AType, qint64 AWParam, qint64 ALParam)
        : QEvent(AType), WParam(AWParam), LParam(ALParam)
    {
    }
    // Atomic only so that ThreadSanitizer, which cannot see Qt's own hand-over
    // of a posted event, sees one from the reader that wrote them.
    const std::atomic<qint64> WParam;
    const std::atomic<qint64> LParam;
};

// Where a reader posts its wake-ups. Shared between the window and its readers
// so that a reader that outlives the window posts to nobody instead of to a
// destroyed object. Thread-safe.
class TZNWakeUpTarget
{
public:
    explicit TZNWakeUpTarget(QObject *AReceiver) : FReceiver(AReceiver) {}

    // Posts, never sends: returns at once whatever the receiver is doing.
    void Post(QEvent::Type AType, qint64 AWParam, qint64 ALParam);
    // Called by the receiver before it goes away.
    void Detach();

private:
    std::mutex FLock;
    QObject *FReceiver; // guarded by FLock
};

using TZNWakeUpTargetPtr = std::shared_ptr<TZNWakeUpTarget>;
