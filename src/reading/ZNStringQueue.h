#pragma once

#include "ZNLineSource.h"

#include <QByteArray>

#include <deque>

// First-in first-out queue of raw log lines between a reader thread and the
// window. Lines stay in the log's 8-bit encoding; they are decoded when shown.
// Not thread-safe: every access goes through LockList/UnlockList of the owning
// thread.
class TZNStringQueue
{
public:
    // APlace: where the line lies in its file, when it is a line of one.
    const QByteArray &Push(QByteArray AString, TZNLinePlace APlace = {})
    {
        FBytes += AString.size();
        FItems.push_back(std::move(AString));
        FPlaces.push_back(std::move(APlace));
        return FItems.back();
    }
    // Pop and Peek require a non-empty queue; callers test AtLeast(1) first.
    QByteArray Pop()
    {
        QByteArray result = std::move(FItems.front());
        FItems.pop_front();
        FPlaces.pop_front();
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
        Append(into, FItems);
        FPlaces.clear();
        FBytes = 0;
        FWakeUpPending = false;
    }
    // The same with the lines' places, entry for entry.
    void TakeAll(std::deque<QByteArray> &into, std::deque<TZNLinePlace> &places)
    {
        places.resize(into.size());
        Append(places, FPlaces);
        TakeAll(into);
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
    template <typename T>
    static void Append(std::deque<T> &AInto, std::deque<T> &AFrom)
    {
        if (AInto.empty())
            AInto.swap(AFrom);
        else
            std::move(AFrom.begin(), AFrom.end(), std::back_inserter(AInto));
        AFrom.clear();
    }

    std::deque<QByteArray> FItems;
    std::deque<TZNLinePlace> FPlaces; // entry for entry with FItems
    qint64 FBytes = 0;
    bool FWakeUpPending = false;
};
