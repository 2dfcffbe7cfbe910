#include "ZNReadStringsFromEndThread.h"

#include "ZNErrorReport.h"
#include "ZNFileChangeWatch.h"
#include "ZNLineHash.h"
#include "ZNRotatedCopy.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

// Every failure here is one the reader foresees: it ends the thread, and the
// window explains a log it cannot read in its status bar.
[[noreturn]] void Fail(const char *AText)
{
    throw TZNForeseenFailure(std::string(AText) + " (ZNReadStringsFromEndThread)");
}

} // namespace

TZNReadStringsFromEndThread::TZNReadStringsFromEndThread() : FQueue(std::make_unique<TZNStringQueue>()) {}

TZNReadStringsFromEndThread::~TZNReadStringsFromEndThread()
{
    Terminate();
    wait();
    std::scoped_lock lock(FLock);
    FQueue.reset();
}

TZNStringQueue &TZNReadStringsFromEndThread::LockList()
{
    FLock.Enter();
    return *FQueue;
}

void TZNReadStringsFromEndThread::UnlockList() { FLock.Leave(); }

void TZNReadStringsFromEndThread::TakeAll(std::deque<QByteArray> &AInto)
{
    {
        std::scoped_lock lock(FLock);
        FQueue->TakeAll(AInto);
    }
    WakeUp();
}

void TZNReadStringsFromEndThread::TakeAll(std::deque<QByteArray> &AInto, std::deque<TZNLinePlace> &APlaces)
{
    {
        std::scoped_lock lock(FLock);
        FQueue->TakeAll(AInto, APlaces);
    }
    WakeUp();
}

void TZNReadStringsFromEndThread::Execute()
{
    if (FFileName.isEmpty())
        Fail("Не указано имя файла!");
    if (!FFormToWakeUp)
        Fail("Не указана форма для получения сообщения о добавлении новой строки в очередь!");
    CheckFileStreamState();
    try {
        InternalExecute();
    } catch (...) {
        FLogFile.Close();
        throw;
    }
    FLogFile.Close();
    WaitForEmptyList();
}

void TZNReadStringsFromEndThread::CheckFileStreamState()
{
    if (!FLogFile.IsOpen()) {
        if (!TZNLogFile::Exists(FFileName))
            return;
        const TZNLogFile::TOpenResult result = FLogFile.Open(FFileName);
        if (result == TZNLogFile::TOpenResult::Opened || result == TZNLogFile::TOpenResult::Missing)
            return;
        Fail("Файл не удалось открыть для чтения");
    }
    // Gone, or the name now denotes another file: what we hold no longer grows.
    const std::optional<TZNFileIdentity> identity = TZNLogFile::IdentityOf(FFileName);
    if (!identity || *identity != FLogFile.Identity())
        FLogFile.Close();
}

void TZNReadStringsFromEndThread::InternalExecute()
{
    if (!FLogFile.IsOpen()) {
        ClaimBoundary(0);
        return;
    }
    const qint64 size = FLogFile.Size();
    if (size < 0)
        Fail("Не удалось определить размер файла");
    // Claimed by the monitor for a file since replaced: the monitor reads
    // this one from its first byte.
    FStartPosition = qMax<qint64>(ClaimBoundary(size), 0);
    FEndPosition = 0;
    // Beside a monitor, a last line without CR LF is the monitor's to hand
    // over when it is finished; alone, the reader shows it as it is.
    const auto tail = FBoundary ? TZNBackwardLineReader::TTail::HoldBack : TZNBackwardLineReader::TTail::Push;
    const auto status = ParseFile(FLogFile, tail, true, true).Status;
    PushEntries({});
    PostStringsReadyMessage();
    if (status == TZNBackwardLineReader::TStatus::ReadFailed)
        Fail("Ошибка чтения файла");
}

TZNBackwardLineReader::TResult TZNReadStringsFromEndThread::ParseFile(
    const TZNLogFile &AFile, TZNBackwardLineReader::TTail ATail, bool ARestartOnShrink, bool AQueueEachBlock,
    const std::function<void(qint64, QByteArrayView)> &ABlockRead)
{
    FFilePosition = FStartPosition;
    FQueueEachBlock = AQueueEachBlock;
    FParseSource = AFile.Source();
    TZNBackwardLineReader::TOptions options;
    options.Tail = ATail;
    options.RestartOnShrink = ARestartOnShrink;
    options.BlockRead = ABlockRead;
    // The next line may be megabytes away: the lines of a block need not wait for it.
    if (AQueueEachBlock)
        options.BlockDone = [this] { PushFound(); };
    const TZNBackwardLineReader::TResult result = TZNBackwardLineReader::Read(
        AFile, FEndPosition, FStartPosition, TerminatedFlag(), options,
        [this](QByteArray &&ALine, qint64 ABlockPosition, qint64 AStart, qint64 ALength) {
            PushLine(std::move(ALine), ABlockPosition, AStart, ALength);
        });
    FParseSource.reset();
    FStartPosition = result.Start;
    FFilePosition = FEndPosition;
    return result;
}

void TZNReadStringsFromEndThread::PushLine(QByteArray &&ALine, qint64 ABlockPosition, qint64 AStart,
                                           qint64 ALength)
{
    // Lines are queued a block at a time: one locked section per block rather
    // than per line keeps the lock cheap for the window.
    if (FQueueEachBlock ? ABlockPosition != FFilePosition || FFound.size() >= MaxFoundLines
                        : FFound.size() >= MaxHeldLines || FFoundBytes >= MaxHeldBytes)
        PushFound();
    FFilePosition = ABlockPosition;
    FFoundPlaces.push_back({FParseSource, AStart, ALength, ZNLineHash(ALine), {}});
    if (FDigester && ALine.size() >= FDigestedLength)
        FFoundPlaces.back().Digest = FDigester(ALine);
    FFoundBytes += ALine.size();
    FFound.push_back(std::move(ALine));
}

void TZNReadStringsFromEndThread::PushFound()
{
    if (FFound.empty())
        return;
    WaitForRoom();
    std::scoped_lock lock(FLock);
    for (size_t i = 0; i < FFound.size(); ++i)
        FQueue->Push(std::move(FFound[i]), std::move(FFoundPlaces[i]));
    // Besides a full batch, the first lines and lines that have waited a
    // while wake the window: a log of a few huge records shows its newest
    // records at once, not when the last of them is read.
    const bool due = FQueue->Count() > WakeUpThreshold ||
                     (FQueue->Bytes() > 0 && (!FSinceWakeUp.isValid() || FSinceWakeUp.hasExpired(WakeUpAfterMs)));
    if (due && FQueue->MarkWakeUpPending()) {
        PostStringsReadyMessage();
        FSinceWakeUp.start();
    }
    DropFound();
}

void TZNReadStringsFromEndThread::PushEntries(std::initializer_list<QByteArray> AEntries)
{
    PushFound();
    if (AEntries.size() == 0)
        return;
    std::scoped_lock lock(FLock);
    for (const QByteArray &entry : AEntries)
        FQueue->Push(entry);
}

void TZNReadStringsFromEndThread::WaitForRoom()
{
    if (FQueueLimit <= 0)
        return;
    while (!Terminated()) {
        {
            std::scoped_lock lock(FLock);
            if (FQueue->Bytes() <= FQueueLimit)
                return;
            // Whatever the count, the consumer must hear that lines wait.
            if (FQueue->MarkWakeUpPending())
                PostStringsReadyMessage();
        }
        // TakeAll wakes the thread as soon as there is room.
        Sleep(FPollInterval, true);
    }
}

void TZNReadStringsFromEndThread::PostStringsReadyMessage()
{
    FFormToWakeUp->Post(ZN_WM_STRINGS_READY, FStartPosition - (FFilePosition - FEndPosition),
                        FStartPosition - FEndPosition);
}

void TZNReadStringsFromEndThread::WaitForEmptyList()
{
    do {
        if (FLock.TryEnter()) {
            const bool empty = FQueue->Count() == 0;
            FLock.Leave();
            if (empty)
                return;
        }
        Sleep(FPollInterval, true);
    } while (!Terminated());
}

void TZNMonitorStringsOnEndThread::PostStringsReadyMessage()
{
    FFormToWakeUp->Post(ZN_WM_NEW_STRINGS_READY, 0, 0);
}

void TZNMonitorStringsOnEndThread::InternalExecute()
{
    // Everything present at the start is the backward reader's.
    const qint64 size = FLogFile.IsOpen() ? FLogFile.Size() : 0;
    // Claimed by the reader for a file since replaced: this one is all new.
    const qint64 claimed = qMax<qint64>(ClaimBoundary(qMax<qint64>(size, 0)), 0);
    FCurrent.File.Swap(FLogFile);
    if (FCurrent.File.IsOpen()) {
        FCurrent.FileSizeOnLastMeasuring = claimed;
        // The reader leaves an unfinished last line to the monitor.
        FCurrent.ReadFrom = FBoundary ? LastLine(FCurrent.File, 0, claimed).Start : claimed;
        KeepRecent(FCurrent);
        if (size >= 0 && size < claimed) {
            // Cut after the reader measured it: the bytes it read last are
            // gone, and with them what would tell a rotation's copy.
            PushEntries({ZN_RECORDS_MAY_BE_LOST_MARKER});
            PostStringsReadyMessage();
            FCurrent.FileSizeOnLastMeasuring = FCurrent.ReadFrom = FCurrent.RecentFrom = 0;
            FCurrent.Recent.clear();
            FCurrent.GrowthSeen = true;
        }
    }
    TZNFileChangeWatch changes([this] { WakeUp(); });
    FChanges = changes.Watch(FFileName) ? &changes : nullptr;
    while (!Terminated()) {
        // A file that has just lost its name is read in this same step.
        CheckName();
        ReadStep();
        SleepUntilNextStep();
    }
    FChanges = nullptr;
    FRetiring.clear();
    FCurrent.File.Close();
}

void TZNMonitorStringsOnEndThread::ReadStep()
{
    // A writer moves on from a file that lost its name to the next: what it
    // wrote to the older file came first and is shown below. So the files
    // are measured newest first and read oldest first, each up to its
    // measure, and an older file's growth is read at once whenever a newer
    // file is read: a line written before a line shown never shows above it.
    struct TStep
    {
        TWatchedFile *Watched;
        qint64 Size = -1;
        bool AtOnce = false;
        // A newer file grew: its writer has gone on from this one.
        bool Left = false;
    };
    std::vector<TStep> steps;
    steps.reserve(FRetiring.size() + 1);
    bool newerRead = false;
    auto measure = [&](TWatchedFile &AWatched) {
        // One whose grace period is over is read to its end when let go.
        if (&AWatched != &FCurrent && AWatched.LetGoAt.hasExpired()) {
            steps.push_back({&AWatched});
            return;
        }
        const qint64 size = AWatched.File.Size();
        const bool left = newerRead;
        newerRead = newerRead || (size != AWatched.FileSizeOnLastMeasuring && AWatched.GrowthSeen);
        steps.push_back({&AWatched, size, newerRead, left});
    };
    if (FCurrent.File.IsOpen())
        measure(FCurrent);
    for (auto retiring = FRetiring.rbegin(); retiring != FRetiring.rend(); ++retiring)
        measure(*retiring);
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (step->Watched != &FCurrent && step->Watched->LetGoAt.hasExpired()) {
            LetGo(*step->Watched);
            continue;
        }
        CheckForNewRecords(*step->Watched, step->AtOnce, step->Size);
        // The writer has gone on to a newer file: a line it left unfinished
        // in this one is final now, below what it writes there. Held until
        // the file is let go, it would stand on top of those newer lines.
        if (step->Left)
            FinishLeftLine(*step->Watched);
    }
    // LetGo closes what it lets go.
    FRetiring.remove_if([](const TWatchedFile &AFile) { return !AFile.File.IsOpen(); });
}

void TZNMonitorStringsOnEndThread::SleepUntilNextStep()
{
    const bool growing = FCurrent.GrowthSeen || std::any_of(FRetiring.cbegin(), FRetiring.cend(),
                                                            [](const TWatchedFile &AFile) { return AFile.GrowthSeen; });
    if (FChanges && FChanges->IsWatching()) {
        // Told of every change: growth is read after a short pause, and
        // otherwise the thread sleeps until a change or the next poll.
        if (growing)
            Sleep(SettleStep);
        else
            Sleep(FPollInterval, true);
        return;
    }
    Sleep(FPollInterval);
}

void TZNMonitorStringsOnEndThread::CheckName()
{
    const std::optional<TZNFileIdentity> identity = TZNLogFile::IdentityOf(FFileName);
    if (FCurrent.File.IsOpen() && identity && *identity == FCurrent.File.Identity())
        return;
    if (FCurrent.File.IsOpen()) {
        // The name is gone or denotes another file: the one we hold may still
        // get what its writer wrote before it reopened. Read it on for a while.
        FCurrent.LetGoAt = QDeadlineTimer(FGracePeriod);
        FCurrent.RecentFrom = FCurrent.RecentEnd() - qMin<qint64>(FCurrent.Recent.size(), FingerprintLength);
        FCurrent.Recent = FCurrent.Recent.right(FingerprintLength);
        FRetiring.push_back(std::move(FCurrent));
        FCurrent = TWatchedFile{};
    }
    if (!identity)
        return;
    const auto back = std::find_if(FRetiring.begin(), FRetiring.end(), [&identity](const TWatchedFile &AFile) {
        return AFile.File.Identity() == *identity;
    });
    if (back != FRetiring.end()) {
        // Renamed back: go on where it was left, not from its first byte.
        FCurrent = std::move(*back);
        FRetiring.erase(back);
        return;
    }
    // Created later, or created again: read from its first byte, at once,
    // since nobody has been waiting for it. One not readable now (no
    // permission yet) is tried again at the next step.
    if (FCurrent.File.Open(FFileName) != TZNLogFile::TOpenResult::Opened)
        FCurrent.File.Close();
    FCurrent.GrowthSeen = true;
    // A new file under the name: its writes are told by its own watch.
    if (FChanges)
        FChanges->Watch(FFileName);
}

bool TZNMonitorStringsOnEndThread::CanOwnProvisional(const TWatchedFile &AWatched) const
{
    // One provisional record at a time: a retiring file's, until it is let go.
    if (&AWatched != &FCurrent && FCurrent.OwnsProvisional)
        return false;
    return std::none_of(FRetiring.cbegin(), FRetiring.cend(), [&AWatched](const TWatchedFile &AFile) {
        return &AFile != &AWatched && AFile.OwnsProvisional;
    });
}

void TZNMonitorStringsOnEndThread::Replaced(TWatchedFile &AWatched)
{
    // Copied away and truncated: what was written since the last read is in
    // the copy, found by the bytes read last. It is read to its end at once,
    // as a file let go, before the log's new content. The bytes kept may
    // stop short of the measure when the cut came while they were read: the
    // copy holds them where they were all the same.
    const QByteArrayView fingerprint = QByteArrayView(AWatched.Recent).last(
        qMin<qsizetype>(AWatched.Recent.size(), FingerprintLength));
    if (&AWatched == &FCurrent && !fingerprint.isEmpty() && AWatched.RecentEnd() <= AWatched.FileSizeOnLastMeasuring) {
        TWatchedFile copy;
        copy.File = TZNRotatedCopy::Find(FFileName, fingerprint, AWatched.RecentEnd());
        if (copy.File.IsOpen()) {
            copy.FileSizeOnLastMeasuring = AWatched.FileSizeOnLastMeasuring;
            copy.ReadFrom = AWatched.ReadFrom;
            copy.Recent = fingerprint.toByteArray();
            copy.RecentFrom = AWatched.RecentEnd() - fingerprint.size();
            copy.OwnsProvisional = std::exchange(AWatched.OwnsProvisional, false);
            LetGo(copy);
        } else {
            PushEntries({ZN_RECORDS_MAY_BE_LOST_MARKER});
            PostStringsReadyMessage();
        }
    }
    // The unfinished line went with the old content.
    if (AWatched.OwnsProvisional) {
        PushEntries({ZN_PROVISIONAL_DROP_MARKER, ZN_BATCH_END_MARKER});
        PostStringsReadyMessage();
    }
    AWatched.FileSizeOnLastMeasuring = AWatched.ReadFrom = AWatched.RecentFrom = 0;
    AWatched.Recent.clear();
    // What is there now has been written since the last step at least.
    AWatched.GrowthSeen = true;
    AWatched.OwnsProvisional = false;
}

qint64 TZNMonitorStringsOnEndThread::WhereCutInPlace(QByteArrayView AKept, qint64 AKeptFrom, QByteArrayView ANow,
                                                     qint64 ASize, qint64 AReadFrom)
{
    const qsizetype common = std::mismatch(AKept.begin(), AKept.end(), ANow.begin(), ANow.end()).first - AKept.begin();
    // Bytes written behind the cut may happen to agree with those cut away:
    // only a line's start tells where the new ones begin.
    qint64 at = common == ANow.size() ? qMin(ASize, AKeptFrom + common) : AKeptFrom + common;
    if (at < AReadFrom) {
        qsizetype end = qsizetype(at - AKeptFrom);
        while (end >= 2 && !(ANow[end - 2] == '\r' && ANow[end - 1] == '\n'))
            --end;
        at = end >= 2 ? AKeptFrom + end : -1;
    }
    if (at <= 0 || at - qMin(at, FingerprintLength) < AKeptFrom)
        return -1;
    return at;
}

bool TZNMonitorStringsOnEndThread::GoOnAfterCut(TWatchedFile &AWatched, qint64 ASize)
{
    const qint64 end = AWatched.FileSizeOnLastMeasuring;
    const qint64 keptFrom = AWatched.RecentFrom;
    if (ASize <= keptFrom)
        return false;
    QByteArray now(qsizetype(qMin(ASize, AWatched.RecentEnd()) - keptFrom), Qt::Uninitialized);
    const qint64 got = AWatched.File.ReadAt(keptFrom, now.data(), now.size());
    if (got < 0)
        return false;
    now.truncate(qsizetype(got));
    qint64 at = WhereCutInPlace(AWatched.Recent, keptFrom, now, qMin(ASize, keptFrom + got), AWatched.ReadFrom);
    if (at < 0)
        return false;
    // All that was kept agrees (it was cut short by the cut): the bytes
    // read behind it are taken to be there as they were.
    if (at == AWatched.RecentEnd())
        at = qMin(ASize, end);
    if (at <= AWatched.ReadFrom) {
        // The unfinished line went with the cut, complete lines perhaps with
        // it; those stay as they were shown.
        if (AWatched.OwnsProvisional) {
            PushEntries({ZN_PROVISIONAL_DROP_MARKER, ZN_BATCH_END_MARKER});
            PostStringsReadyMessage();
        }
        AWatched.OwnsProvisional = false;
        AWatched.ReadFrom = at;
    } else if (AWatched.OwnsProvisional && at < end) {
        // Part of the unfinished line is left.
        PushEntries({ZN_PROVISIONAL_UPDATE_MARKER, LastLine(AWatched.File, AWatched.ReadFrom, at).Text,
                     ZN_BATCH_END_MARKER});
        PostStringsReadyMessage();
    }
    AWatched.FileSizeOnLastMeasuring = qMin(at, end);
    KeepRecent(AWatched);
    return true;
}

void TZNMonitorStringsOnEndThread::KeepRead(TWatchedFile &AWatched, const TBytesRead &ARead) const
{
    const qint64 end = AWatched.FileSizeOnLastMeasuring;
    if (ARead.From < 0 || ARead.From + ARead.Bytes.size() != end) {
        KeepRecent(AWatched);
        return;
    }
    // The bytes kept before, below those just read, make up the rest.
    if (AWatched.RecentFrom <= ARead.From && AWatched.RecentEnd() >= ARead.From) {
        AWatched.Recent.truncate(qsizetype(ARead.From - AWatched.RecentFrom));
        AWatched.Recent += ARead.Bytes;
    } else {
        AWatched.Recent = ARead.Bytes;
        AWatched.RecentFrom = ARead.From;
    }
    const qint64 over = AWatched.Recent.size() - RecentLimit(AWatched);
    if (over > 0) {
        AWatched.Recent.remove(0, qsizetype(over));
        AWatched.RecentFrom += over;
    }
}

void TZNMonitorStringsOnEndThread::KeepRecent(TWatchedFile &AWatched) const
{
    const qint64 limit = RecentLimit(AWatched);
    const qint64 end = AWatched.FileSizeOnLastMeasuring;
    const qint64 begin = qMax<qint64>(0, end - limit);
    // Bytes kept past a cut go; kept bytes that do not reach back to begin,
    // or lie all before it, are read again.
    if (AWatched.RecentEnd() > end)
        AWatched.Recent.truncate(qsizetype(qMax<qint64>(0, end - AWatched.RecentFrom)));
    if (AWatched.RecentFrom > begin || AWatched.RecentEnd() < begin)
        AWatched.Recent.clear();
    else
        AWatched.Recent.remove(0, qsizetype(begin - AWatched.RecentFrom));
    AWatched.RecentFrom = begin;
    const qint64 from = AWatched.RecentEnd();
    const qsizetype kept = AWatched.Recent.size();
    AWatched.Recent.resize(kept + qsizetype(end - from));
    // Cut meanwhile: what could be read is kept, and the cut is found at the
    // next look.
    const qint64 got = AWatched.File.ReadAt(from, AWatched.Recent.data() + kept, end - from);
    AWatched.Recent.resize(kept + qsizetype(qMax<qint64>(got, 0)));
}

bool TZNMonitorStringsOnEndThread::FingerprintHolds(const TWatchedFile &AWatched) const
{
    const qint64 at = qMin(AWatched.FileSizeOnLastMeasuring, AWatched.RecentEnd());
    const qint64 length = qMin(at - AWatched.RecentFrom, FingerprintLength);
    if (length <= 0)
        return true;
    char bytes[FingerprintLength];
    const qint64 got = AWatched.File.ReadAt(at - length, bytes, length);
    // A failed read says nothing; a short one, that the file was cut.
    return got < 0 || (got == length && std::memcmp(bytes, AWatched.Recent.constData() + (at - length - AWatched.RecentFrom),
                                                    size_t(length)) == 0);
}

void TZNMonitorStringsOnEndThread::CheckForNewRecords(TWatchedFile &AWatched, bool AAtOnce, qint64 AMeasured)
{
    qint64 size = AMeasured >= 0 ? AMeasured : AWatched.File.Size();
    if (size < 0)
        return;
    // Cut back in place, or cut and written anew (copy and truncate).
    if ((size < AWatched.FileSizeOnLastMeasuring || !FingerprintHolds(AWatched)) && !GoOnAfterCut(AWatched, size)) {
        Replaced(AWatched);
        // Written anew since it was measured, perhaps: a size from before
        // the cut would have bytes read that are not there.
        size = AWatched.File.Size();
        if (size < 0)
            return;
    }
    if (size == AWatched.FileSizeOnLastMeasuring) {
        AWatched.GrowthSeen = false;
        if (AWatched.ReadFrom < size && !AWatched.OwnsProvisional && CanOwnProvisional(AWatched))
            ShowUnfinishedLine(AWatched);
        return;
    }
    if (!AWatched.GrowthSeen && !AAtOnce) {
        // The writer has one polling step to finish what it is writing.
        AWatched.GrowthSeen = true;
        return;
    }
    AWatched.GrowthSeen = false;
    ReadAppended(AWatched, size);
}

void TZNMonitorStringsOnEndThread::ReadAppended(TWatchedFile &AWatched, qint64 ASize)
{
    TBytesRead read;
    read.Limit = RecentLimit(AWatched);
    const auto blockRead = [&read](qint64 APosition, QByteArrayView ABytes) { read.Add(APosition, ABytes); };
    AboutToReadGrowth(ASize);
    const TLastLine last = LastLine(AWatched.File, AWatched.ReadFrom, ASize, blockRead);
    const qint64 lineStart = last.Start;
    if (Terminated())
        return;
    if (last.Failed) {
        // Cut since it was measured, by a copy and truncate perhaps: what was
        // kept from the last read still finds the copy, which holds the
        // growth. Taken for an unfinished line, the growth would be lost.
        if (!GoOnAfterCut(AWatched, AWatched.File.Size()))
            Replaced(AWatched);
        return;
    }
    const bool owned = AWatched.OwnsProvisional;
    if (lineStart == AWatched.ReadFrom) {
        // No line end yet: the provisional record grows, or appears.
        if (owned || CanOwnProvisional(AWatched)) {
            PushEntries({owned ? ZN_PROVISIONAL_UPDATE_MARKER : ZN_PROVISIONAL_MARKER, last.Text, ZN_BATCH_END_MARKER});
            AWatched.OwnsProvisional = true;
        }
    } else {
        // Newest first: an unfinished last line on top (unless the record
        // being finished below still holds the provisional place: then it
        // shows at the next poll), the complete lines under it, the oldest
        // finishing the provisional record.
        AWatched.OwnsProvisional = false;
        bool shown = false;
        if (lineStart < ASize && !owned && CanOwnProvisional(AWatched)) {
            PushEntries({ZN_PROVISIONAL_MARKER, last.Text});
            shown = true;
        }
        FStartPosition = lineStart;
        FEndPosition = AWatched.ReadFrom;
        const auto result = ParseFile(AWatched.File, TZNBackwardLineReader::TTail::Push, false, false, blockRead);
        if (result.Status == TZNBackwardLineReader::TStatus::Stopped)
            return;
        if (result.Status == TZNBackwardLineReader::TStatus::ReadFailed) {
            // Cut under us while we read. The line just shown may be gone
            // with the rest: it is shown again if it is still there.
            DropFound();
            if (shown) {
                PushEntries({ZN_PROVISIONAL_DROP_MARKER, ZN_BATCH_END_MARKER});
                PostStringsReadyMessage();
            }
            AWatched.OwnsProvisional = owned;
            if (!GoOnAfterCut(AWatched, AWatched.File.Size()))
                Replaced(AWatched);
            return;
        }
        if (owned && LastFound())
            InsertBeforeLastFound(ZN_PROVISIONAL_FINAL_MARKER);
        PushEntries({ZN_BATCH_END_MARKER});
        AWatched.ReadFrom = lineStart;
        AWatched.OwnsProvisional = shown;
    }
    AWatched.FileSizeOnLastMeasuring = ASize;
    KeepRead(AWatched, read);
    PostStringsReadyMessage();
}

void TZNMonitorStringsOnEndThread::ShowUnfinishedLine(TWatchedFile &AWatched)
{
    PushEntries({ZN_PROVISIONAL_MARKER, LastLine(AWatched.File, AWatched.ReadFrom, AWatched.FileSizeOnLastMeasuring).Text,
                 ZN_BATCH_END_MARKER});
    AWatched.OwnsProvisional = true;
    PostStringsReadyMessage();
}

void TZNMonitorStringsOnEndThread::LetGo(TWatchedFile &AWatched)
{
    // What was written last is read now; a line left unfinished is final as
    // it stands, shown whether or not it was shown before.
    CheckForNewRecords(AWatched, true);
    FinishLeftLine(AWatched);
    AWatched.File.Close();
}

void TZNMonitorStringsOnEndThread::FinishLeftLine(TWatchedFile &AWatched)
{
    if (AWatched.OwnsProvisional) {
        PushEntries({ZN_PROVISIONAL_FINISH_MARKER, ZN_BATCH_END_MARKER});
        PostStringsReadyMessage();
    } else if (AWatched.ReadFrom < AWatched.FileSizeOnLastMeasuring) {
        PushEntries({LastLine(AWatched.File, AWatched.ReadFrom, AWatched.FileSizeOnLastMeasuring).Text,
                     ZN_BATCH_END_MARKER});
        PostStringsReadyMessage();
    } else {
        return;
    }
    AWatched.OwnsProvisional = false;
    // Anything written behind it later is a line of its own.
    AWatched.ReadFrom = AWatched.FileSizeOnLastMeasuring;
}

void TZNMonitorStringsOnEndThread::TBytesRead::Add(qint64 APosition, QByteArrayView ABytes)
{
    // Blocks come from the end down, a later read's overlapping those before.
    if (From < 0)
        From = APosition + ABytes.size();
    const qint64 below = qMin<qint64>(From - APosition, Limit - Bytes.size());
    if (below <= 0 || From > APosition + ABytes.size())
        return;
    Bytes.prepend(ABytes.sliced(qsizetype(From - below - APosition), qsizetype(below)));
    From -= below;
}

TZNMonitorStringsOnEndThread::TLastLine TZNMonitorStringsOnEndThread::LastLine(
    const TZNLogFile &AFile, qint64 AFrom, qint64 ATo, const std::function<void(qint64, QByteArrayView)> &ABlockRead)
{
    TLastLine last{{}, AFrom};
    std::atomic<bool> stop{false};
    TZNBackwardLineReader::TOptions options;
    options.BlockRead = ABlockRead;
    const auto result = TZNBackwardLineReader::Read(AFile, AFrom, ATo, stop, options, [&](QByteArray &&ALine, qint64, qint64, qint64) {
        last.Text = std::move(ALine);
        stop = true;
    });
    // The line may be cut: its length in the file tells where it begins.
    last.Failed = result.Status == TZNBackwardLineReader::TStatus::ReadFailed;
    if (!last.Failed && result.FirstLineLength >= 0)
        last.Start = ATo - result.FirstLineLength;
    return last;
}
