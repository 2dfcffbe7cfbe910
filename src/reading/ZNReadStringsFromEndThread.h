#pragma once

#include "ZNBackwardLineReader.h"
#include "ZNLogFile.h"
#include "ZNSpinCriticalSection.h"
#include "ZNStringQueue.h"
#include "ZNThread.h"
#include "ZNWakeUp.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>

#include <atomic>
#include <deque>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>

// Closes every batch of appended lines in a monitor's queue. Not a log line.
inline const QByteArray ZN_BATCH_END_MARKER = QByteArrayLiteral("{E61D468D-4D4B-4420-BFF5-0F76AFC120D0}");

// The log's last line while it has no CR LF yet is shown at once, as a
// provisional record that later batches update. In a monitor's queue these
// markers stand in front of the line they concern; none is a log line.
// The next line is the unfinished last line: a new provisional record.
inline const QByteArray ZN_PROVISIONAL_MARKER = QByteArrayLiteral("{E8AF39A5-AAE0-4E14-B268-55E32B6818C4}");
// The next line is the provisional record grown, still unfinished.
inline const QByteArray ZN_PROVISIONAL_UPDATE_MARKER = QByteArrayLiteral("{ABCA5389-EAC7-4112-9E20-2EB9A9A7DCA5}");
// The next line is the provisional record finished by its CR LF.
inline const QByteArray ZN_PROVISIONAL_FINAL_MARKER = QByteArrayLiteral("{7759B5CD-898B-4189-B54B-A027BC1DF55E}");
// Alone: the provisional record stays as it is; its file was let go.
inline const QByteArray ZN_PROVISIONAL_FINISH_MARKER = QByteArrayLiteral("{5E790AB4-14F4-48E3-B921-7CA0A18E976E}");
// Alone: the provisional record goes; its line was cut away from the log.
inline const QByteArray ZN_PROVISIONAL_DROP_MARKER = QByteArrayLiteral("{B58366A8-1B69-408B-9B6C-D5C7D4D7B84D}");
// Alone: the log was truncated, and no copy beside it holds what had not been
// read of it; records written last before the rotation may be lost.
inline const QByteArray ZN_RECORDS_MAY_BE_LOST_MARKER = QByteArrayLiteral("{7DCE3182-92FF-4586-ADB1-7B0E04181DB3}");

// The size at which the backward reader stops and the monitor starts, shared
// by the pair. Whichever measures first decides, so a line appended between
// their starts is read by exactly one of them. A last line without its CR LF
// is then the monitor's: it may still be being written. Thread-safe.
class TZNFileChangeWatch;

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
    // Fewer lines wake the window too once they have waited this long.
    static constexpr int WakeUpAfterMs = 100;

    TZNReadStringsFromEndThread();
    ~TZNReadStringsFromEndThread() override;

    QString FileName() const { return FFileName; }
    void SetFileName(const QString &AFileName) { FFileName = AFileName; }
    void SetFormToWakeUp(TZNWakeUpTargetPtr ATarget) { FFormToWakeUp = std::move(ATarget); }
    void SetReadBoundary(std::shared_ptr<TZNReadBoundary> ABoundary) { FBoundary = std::move(ABoundary); }
    // The polling and settling step; tests shorten it.
    void SetPollInterval(int AMs) { FPollInterval = AMs; }
    // Holds the thread back while its queue holds more than ABytes, so that
    // a reader never runs far ahead of a slow consumer (the command-line
    // tool writing into a pipe). 0: no bound, as the window has it.
    void SetQueueLimit(qint64 ABytes) { FQueueLimit = ABytes; }
    // Lines of at least AMinLength bytes are digested on this thread as they
    // are read (see TZNLinePlace::Digest).
    void SetLineDigester(TZNLineDigester ADigester, qint64 AMinLength)
    {
        FDigester = std::move(ADigester);
        FDigestedLength = AMinLength;
    }

    TZNStringQueue &LockList();
    void UnlockList();
    TSpinCriticalSection &Lock() { return FLock; }
    // Window thread: takes every queued line; a reader that only waits for its
    // queue to empty ends at once instead of at its next poll.
    void TakeAll(std::deque<QByteArray> &AInto);
    // The same with the lines' places (see TZNStringQueue).
    void TakeAll(std::deque<QByteArray> &AInto, std::deque<TZNLinePlace> &APlaces);

protected:
    void Execute() override;
    virtual void PostStringsReadyMessage();
    virtual void InternalExecute();
    void CheckFileStreamState();
    // AQueueEachBlock: each block's lines are queued as soon as it is split;
    // otherwise the lines found wait in FFound until the range is read (or
    // MaxHeldLines or MaxHeldBytes of them are found): the monitor marks the
    // last, and a read that the file's cut breaks off hands nothing over.
    // ABlockRead: see TZNBackwardLineReader::TOptions.
    TZNBackwardLineReader::TResult ParseFile(const TZNLogFile &AFile, TZNBackwardLineReader::TTail ATail,
                                             bool ARestartOnShrink, bool AQueueEachBlock,
                                             const std::function<void(qint64, QByteArrayView)> &ABlockRead = {});
    // Queues lines found so far, then AEntries, in one locked section.
    void PushEntries(std::initializer_list<QByteArray> AEntries);
    // The last line found, not yet queued: its queue entry can still get a
    // marker in front. Null when none is waiting.
    QByteArray *LastFound() { return FFound.empty() ? nullptr : &FFound.back(); }
    void InsertBeforeLastFound(const QByteArray &AMarker)
    {
        FFound.insert(FFound.end() - 1, AMarker);
        FFoundPlaces.insert(FFoundPlaces.end() - 1, TZNLinePlace{});
    }
    // Drops the lines found and not yet queued.
    void DropFound()
    {
        FFoundBytes = 0;
        FFound.clear();
        FFoundPlaces.clear();
    }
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
    qint64 FQueueLimit = 0;

private:
    static constexpr size_t MaxFoundLines = 256;
    static constexpr size_t MaxHeldLines = 16384;
    static constexpr qint64 MaxHeldBytes = 4 << 20;
    void PushLine(QByteArray &&ALine, qint64 ABlockPosition, qint64 AStart, qint64 ALength);
    void PushFound();
    void WaitForRoom();

    std::vector<QByteArray> FFound; // split, not yet queued
    std::vector<TZNLinePlace> FFoundPlaces; // entry for entry with FFound
    qint64 FFoundBytes = 0; // of the lines in FFound
    bool FQueueEachBlock = true; // of the read under way
    TZNLineDigester FDigester;
    QElapsedTimer FSinceWakeUp;
    qint64 FDigestedLength = 0;
    // The file being split, as its records will refer to it.
    std::shared_ptr<const TZNLineSource> FParseSource;
};

// Watches a diagnostic log after the backward reader has read it: polls its
// size and queues each appended range newest first, closed by the batch end
// marker. Complete lines are handed over as they are; the unfinished last
// line as a provisional record (see ZN_PROVISIONAL_MARKER), which becomes
// final at its CR LF. A log cut back in place (the bytes before its new end
// are those read there) goes on from its new end, and a provisional record
// cut away goes; a log truncated and written anew is read again from its
// first byte, once what was not read of it has been read from its copy, if
// a rotation left one beside it. When the name comes to denote another file
// (deleted, renamed away), the old file is read on for a grace period, so
// that lines its writer adds before reopening are not lost, while the new
// one is read from its first byte. However fast the log is rotated, every
// file that had the name is held until its grace period ends and read to
// its end.
class TZNMonitorStringsOnEndThread : public TZNReadStringsFromEndThread
{
    Q_OBJECT
public:
    static constexpr int DefaultGracePeriod = 5000;
    // Bytes before the position read up to, compared at each poll: a file
    // cut and written anew past its old size is told by them.
    static constexpr qint64 FingerprintLength = 64;
    // Bytes read last that are kept, so that a cut back into them is told
    // from content written anew: by the bytes before where the file now
    // parts from them.
    static constexpr qint64 RecentLength = 64 * 1024;
    // With change notifications, growth is read this long after it was
    // seen: what a writer writes within it comes as one batch.
    static constexpr int SettleStep = 5;

    TZNMonitorStringsOnEndThread() = default;

    // How long a file that lost its name is still read, in ms; tests shorten it.
    void SetGracePeriod(int AMs) { FGracePeriod = AMs; }

    // Where a log cut in place goes on. AKept are the bytes read last as they
    // were, from AKeptFrom on; ANow the bytes at the same place as they are
    // now, ASize the file's size; the lines before AReadFrom were handed
    // over. The file holds what was read up to its new end, or up to where
    // it parts from it (written on behind the cut). Inside the unfinished
    // line that place is kept; inside a line handed over, the line is read
    // again from its start, as the file now has it. -1 when the
    // FingerprintLength bytes before that place (all, near the start) are
    // not among those kept: the log was truncated, or holds other content.
    static qint64 WhereCutInPlace(QByteArrayView AKept, qint64 AKeptFrom, QByteArrayView ANow, qint64 ASize,
                                  qint64 AReadFrom);

protected:
    void PostStringsReadyMessage() override;
    void InternalExecute() override;
    // Growth measured ASize bytes long, about to be read: where tests make a
    // rotation cut the file at that moment.
    virtual void AboutToReadGrowth(qint64 ASize) { Q_UNUSED(ASize); }

private:
    // Wakes the thread when the log's folder or file changes; null when
    // notifications cannot be had.
    TZNFileChangeWatch *FChanges = nullptr;
    struct TWatchedFile
    {
        TZNLogFile File;
        // Everything before has been handed over: complete lines, and the
        // provisional record's bytes.
        qint64 FileSizeOnLastMeasuring = 0;
        // Behind the last complete line handed over.
        qint64 ReadFrom = 0;
        // Bytes read last, as they were, from RecentFrom on: up to
        // RecentLength of the log's, the fingerprint of others. They end at
        // FileSizeOnLastMeasuring unless the file was cut while they were read.
        QByteArray Recent;
        qint64 RecentFrom = 0;
        qint64 RecentEnd() const { return RecentFrom + Recent.size(); }
        // Growth seen at the last poll: read at this one, whether or not
        // the writer has paused (a busy writer never pauses).
        bool GrowthSeen = false;
        // [ReadFrom, FileSizeOnLastMeasuring) is shown as the provisional record.
        bool OwnsProvisional = false;
        QDeadlineTimer LetGoAt;
    };

    // How long to sleep before the next look at the files.
    void SleepUntilNextStep();
    void CheckName();
    // One look at every file held: their new lines, in the order written.
    void ReadStep();
    // AMeasured: the file's size taken a moment before, or -1 to take it now.
    void CheckForNewRecords(TWatchedFile &AWatched, bool AAtOnce = false, qint64 AMeasured = -1);
    void ReadAppended(TWatchedFile &AWatched, qint64 ASize);
    void ShowUnfinishedLine(TWatchedFile &AWatched);
    void LetGo(TWatchedFile &AWatched);
    // The line AWatched ends in, unfinished, is final as it stands.
    void FinishLeftLine(TWatchedFile &AWatched);
    // The file is smaller than what was read, or other bytes stand before
    // that end: goes on from where it was cut in place, if it was, and says so.
    bool GoOnAfterCut(TWatchedFile &AWatched, qint64 ASize);
    // Found cut and written anew: the rest of the old content is read from
    // its copy, when the file is the log and the copy is found.
    void Replaced(TWatchedFile &AWatched);
    bool CanOwnProvisional(const TWatchedFile &AWatched) const;
    qint64 RecentLimit(const TWatchedFile &AWatched) const
    {
        return &AWatched == &FCurrent ? RecentLength : FingerprintLength;
    }
    // Brings Recent up to FileSizeOnLastMeasuring, reading what it lacks.
    void KeepRecent(TWatchedFile &AWatched) const;
    bool FingerprintHolds(const TWatchedFile &AWatched) const;
    // The last line of [AFrom, ATo), the bytes behind its last CR LF (empty
    // when the range ends with one), and where it begins: AFrom when the
    // range holds no CR LF, or cannot be read.
    struct TLastLine
    {
        QByteArray Text;
        qint64 Start = 0;
        // The file was cut under the read.
        bool Failed = false;
    };
    static TLastLine LastLine(const TZNLogFile &AFile, qint64 AFrom, qint64 ATo,
                              const std::function<void(qint64, QByteArrayView)> &ABlockRead = {});
    // The bytes a read went through, from its end down, up to a limit: what
    // was handed over, whatever the file holds by the time it is looked at again.
    struct TBytesRead
    {
        qint64 From = -1;
        QByteArray Bytes;
        qint64 Limit = 0;
        void Add(qint64 APosition, QByteArrayView ABytes);
    };
    // Brings Recent up to FileSizeOnLastMeasuring with the bytes just read.
    void KeepRead(TWatchedFile &AWatched, const TBytesRead &ARead) const;

    TWatchedFile FCurrent;
    // The files the name denoted before, oldest first, each read until its
    // grace period ends. A list: a file renamed back leaves from the middle.
    std::list<TWatchedFile> FRetiring;
    int FGracePeriod = DefaultGracePeriod;
};
