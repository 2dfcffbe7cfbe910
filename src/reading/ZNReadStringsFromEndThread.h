#pragma once

#include "ZNBackwardLineReader.h"
#include "ZNLogFile.h"
#include "ZNSpinCriticalSection.h"
#include "ZNStringQueue.h"
#include "ZNThread.h"
#include "ZNWakeUp.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

// Closes every batch of appended lines in a monitor's queue. Not a log line.
inline const QByteArray ZN_BATCH_END_MARKER = QByteArrayLiteral("{E61D468D-4D4B-4420-BFF5-0F76AFC120D0}");

// The size at which the backward reader stops and the monitor starts, shared
// by the pair. Whichever measures first decides, so a line appended between
// their starts is read by exactly one of them. A last line without its CR LF
// is then the monitor's: it may still be being written. Thread-safe.
class TZNReadBoundary
{
public:
    // Returns the size claimed for the file AIdentity denotes, or -1 when the
    // other thread claimed for another file: the log was replaced between the
    // two openings, and what this thread holds is all new (or all gone).
    qint64 Claim(qint64 ASize, const TZNFileIdentity &AIdentity)
    {
        std::scoped_lock lock(FLock);
        if (!FClaimed) {
            FClaimed = true;
            FSize = ASize;
            FIdentity = AIdentity;
        }
        return FIdentity == AIdentity ? FSize : -1;
    }

private:
    std::mutex FLock;
    bool FClaimed = false;       // guarded by FLock
    qint64 FSize = 0;            // guarded by FLock
    TZNFileIdentity FIdentity;   // guarded by FLock
};

// Reads a diagnostic log once from its end to its start and queues its lines
// newest first; ends when the window has taken the last line or when told to
// stop. Configure it between construction and Start; afterwards only the
// queue (through LockList/UnlockList or TakeAll) and Terminate are for other
// threads.
class TZNReadStringsFromEndThread : public TZNThread
{
    Q_OBJECT
public:
    static constexpr int DefaultPollInterval = 500;
    static constexpr int WakeUpThreshold = 20;

    TZNReadStringsFromEndThread();
    ~TZNReadStringsFromEndThread() override;

    QString FileName() const { return FFileName; }
    void SetFileName(const QString &AFileName) { FFileName = AFileName; }
    void SetFormToWakeUp(TZNWakeUpTargetPtr ATarget) { FFormToWakeUp = std::move(ATarget); }
    void SetReadBoundary(std::shared_ptr<TZNReadBoundary> ABoundary) { FBoundary = std::move(ABoundary); }
    // The polling and settling step; tests shorten it.
    void SetPollInterval(int AMs) { FPollInterval = AMs; }
    // Polls without growth after which the monitor takes a last line that has
    // no CR LF as complete: its writer has stopped.
    void SetUnfinishedLinePatience(int APolls) { FUnfinishedLinePatience = APolls; }

    TZNStringQueue &LockList();
    void UnlockList();
    TSpinCriticalSection &Lock() { return FLock; }
    // Window thread: takes every queued line; a reader that only waits for its
    // queue to empty ends at once instead of at its next poll.
    void TakeAll(std::deque<QByteArray> &AInto);

protected:
    void Execute() override;
    virtual void PostStringsReadyMessage();
    virtual void InternalExecute();
    void CheckFileStreamState();
    TZNBackwardLineReader::TResult ParseFile(TZNBackwardLineReader::TTail ATail, bool ARestartOnShrink);
    void WaitForEmptyList();
    // The size to read up to (reader) or from (monitor); -1 when the other
    // thread claimed for another file.
    qint64 ClaimBoundary(qint64 ASize)
    {
        return FBoundary ? FBoundary->Claim(ASize, FLogFile.IsOpen() ? FLogFile.Identity() : TZNFileIdentity{}) : ASize;
    }

    TSpinCriticalSection FLock;
    std::unique_ptr<TZNStringQueue> FQueue; // guarded by FLock
    QString FFileName;
    TZNWakeUpTargetPtr FFormToWakeUp;
    std::shared_ptr<TZNReadBoundary> FBoundary;
    TZNLogFile FLogFile;
    qint64 FStartPosition = 0; // upper end of the range being read, exclusive
    qint64 FEndPosition = 0;   // lower end, inclusive
    qint64 FFilePosition = 0;  // first byte of the block being split
    int FPollInterval = DefaultPollInterval;
    int FUnfinishedLinePatience = 6;

private:
    static constexpr size_t MaxFoundLines = 256;
    void PushLine(QByteArray &&ALine, qint64 ABlockPosition);
    void PushFound();

    std::vector<QByteArray> FFound; // split from the current block, not yet queued
};

// Watches a diagnostic log after the backward reader has read it: polls its
// size and queues each appended range newest first, closed by the batch end
// marker. Only complete lines are handed over; a line still being written
// waits for its CR LF. A log replaced under the same name, or truncated, is
// read again from its first byte.
class TZNMonitorStringsOnEndThread : public TZNReadStringsFromEndThread
{
    Q_OBJECT
public:
    TZNMonitorStringsOnEndThread() = default;

protected:
    void PostStringsReadyMessage() override;
    void InternalExecute() override;

private:
    void CheckForNewRecords();
    void WaitForCloseFileByOtherProgramm();
    void HandOverUnfinishedLine();
    void Restart()
    {
        FFileSizeOnLastMeasuring = FReadFrom = 0;
        FQuietPolls = 0;
    }
    // Behind the last CR LF before APosition: where the line that is cut at
    // APosition begins.
    qint64 LineStartBefore(qint64 APosition) const;

    qint64 FFileSizeOnLastMeasuring = 0;
    // Where the next appended range starts: behind the last complete line
    // handed over.
    qint64 FReadFrom = 0;
    int FQuietPolls = 0; // polls without growth while a line waits for its CR LF
};
