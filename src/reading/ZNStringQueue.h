#pragma once

#include <QByteArray>

#include <deque>

// First-in first-out queue of raw log lines between a reader thread and the
// window. Lines stay in the log's 8-bit encoding; they are decoded when shown.
// Not thread-safe: every access goes through LockList/UnlockList of the owning
// thread.
class TZNStringQueue
{
public:
    const QByteArray &Push(QByteArray AString)
    {
        FBytes += AString.size();
        FItems.push_back(std::move(AString));
        return FItems.back();
    }
    // Pop and Peek require a non-empty queue; callers test AtLeast(1) first.
    QByteArray Pop()
    {
        QByteArray result = std::move(FItems.front());
        FItems.pop_front();
        FBytes -= result.size();
        return result;
    }
    const QByteArray &Peek() const { return FItems.front(); }
    qsizetype Count() const { return qsizetype(FItems.size()); }
    bool AtLeast(qsizetype n) const { return Count() >= n; }
    // The bytes of the lines queued.
    qint64 Bytes() const { return FBytes; }

    // Moves every queued line to the end of `into` and clears the wake-up mark.
    void TakeAll(std::deque<QByteArray> &into)
    {
        if (into.empty())
            into.swap(FItems);
        else
            std::move(FItems.begin(), FItems.end(), std::back_inserter(into));
        FItems.clear();
        FBytes = 0;
        FWakeUpPending = false;
    }

    // At most one "lines are waiting" wake-up is outstanding at a time: the
    // window drains everything per wake-up, so more would only flood its event
    // queue. Returns true when the caller should post.
    bool MarkWakeUpPending()
    {
        if (FWakeUpPending)
            return false;
        FWakeUpPending = true;
        return true;
    }

private:
    std::deque<QByteArray> FItems;
    qint64 FBytes = 0;
    bool FWakeUpPending = false;
};
