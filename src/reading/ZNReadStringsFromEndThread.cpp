#include "ZNReadStringsFromEndThread.h"

#include "ZNErrorReport.h"
#include "ZNFileChangeWatch.h"
#include "ZNLineHash.h"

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

TZNBackwardLineReader::TResult TZNReadStringsFromEndThread::ParseFile(const TZNLogFile &AFile,
                                                                      TZNBackwardLineReader::TTail ATail,
                                                                      bool ARestartOnShrink, bool AQueueEachBlock)
{
    FFilePosition = FStartPosition;
    FParseSource = AFile.Source();
    TZNBackwardLineReader::TOptions options;
    options.Tail = ATail;
    options.RestartOnShrink = ARestartOnShrink;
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
    if (ABlockPosition != FFilePosition || FFound.size() >= MaxFoundLines)
        PushFound();
    FFilePosition = ABlockPosition;
    FFoundPlaces.push_back({FParseSource, AStart, ALength, ZNLineHash(ALine), {}});
    if (FDigester && ALine.size() >= FDigestedLength)
        FFoundPlaces.back().Digest = FDigester(ALine);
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
        TakeFingerprint(FCurrent);
    }
    TZNFileChangeWatch changes([this] { WakeUp(); });
    FChanges = changes.Watch(FFileName) ? &changes : nullptr;
    while (!Terminated()) {
        // A file that has just lost its name is read in this same step.
        CheckName();
        if (FRetiring) {
            if (FRetiring->LetGoAt.hasExpired()) {
                LetGo(*FRetiring);
                FRetiring.reset();
            } else {
                CheckForNewRecords(*FRetiring);
            }
        }
        if (FCurrent.File.IsOpen())
            CheckForNewRecords(FCurrent);
        SleepUntilNextStep();
    }
    FChanges = nullptr;
    if (FRetiring)
        FRetiring->File.Close();
    FCurrent.File.Close();
}

void TZNMonitorStringsOnEndThread::SleepUntilNextStep()
{
    const bool growing = FCurrent.GrowthSeen || (FRetiring && FRetiring->GrowthSeen);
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
    std::unique_ptr<TWatchedFile> retired;
    if (FCurrent.File.IsOpen()) {
        // The name is gone or denotes another file: the one we hold may still
        // get what its writer wrote before it reopened. Read it on for a while.
        retired = std::make_unique<TWatchedFile>(std::move(FCurrent));
        retired->LetGoAt = QDeadlineTimer(FGracePeriod);
        FCurrent = TWatchedFile{};
    }
    if (FRetiring && identity && *identity == FRetiring->File.Identity()) {
        // Renamed back: go on where it was left, not from its first byte.
        FCurrent = std::move(*FRetiring);
        FRetiring = std::move(retired);
        return;
    }
    if (retired) {
        if (FRetiring)
            LetGo(*FRetiring);
        FRetiring = std::move(retired);
    }
    if (!identity)
        return;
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
    // One provisional record at a time: the retiring file's, until it is let go.
    const TWatchedFile *other = &AWatched == &FCurrent ? FRetiring.get() : &FCurrent;
    return !other || !other->OwnsProvisional;
}

void TZNMonitorStringsOnEndThread::Restart(TWatchedFile &AWatched)
{
    if (AWatched.OwnsProvisional) {
        PushEntries({ZN_PROVISIONAL_FINISH_MARKER, ZN_BATCH_END_MARKER});
        PostStringsReadyMessage();
    }
    AWatched.FileSizeOnLastMeasuring = AWatched.ReadFrom = 0;
    AWatched.Fingerprint.clear();
    // What is there now has been written since the last step at least.
    AWatched.GrowthSeen = true;
    AWatched.OwnsProvisional = false;
}

void TZNMonitorStringsOnEndThread::TakeFingerprint(TWatchedFile &AWatched) const
{
    const qint64 end = AWatched.FileSizeOnLastMeasuring;
    const qint64 length = qMin(end, FingerprintLength);
    AWatched.Fingerprint.resize(qsizetype(length));
    if (AWatched.File.ReadAt(end - length, AWatched.Fingerprint.data(), length) != length)
        AWatched.Fingerprint.clear();
}

bool TZNMonitorStringsOnEndThread::FingerprintHolds(const TWatchedFile &AWatched) const
{
    const qint64 length = AWatched.Fingerprint.size();
    if (length == 0)
        return true;
    char bytes[FingerprintLength];
    const qint64 got = AWatched.File.ReadAt(AWatched.FileSizeOnLastMeasuring - length, bytes, length);
    // A failed read says nothing; a short one, that the file was cut.
    return got < 0 || (got == length && std::memcmp(bytes, AWatched.Fingerprint.constData(), size_t(length)) == 0);
}

void TZNMonitorStringsOnEndThread::CheckForNewRecords(TWatchedFile &AWatched, bool AAtOnce)
{
    qint64 size = AWatched.File.Size();
    if (size < 0)
        return;
    // Cut, or cut and written anew past its old size (copy and truncate):
    // what is there now is new.
    if (size < AWatched.FileSizeOnLastMeasuring || !FingerprintHolds(AWatched))
        Restart(AWatched);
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
    const TLastLine last = LastLine(AWatched.File, AWatched.ReadFrom, ASize);
    const qint64 lineStart = last.Start;
    if (Terminated())
        return;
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
        const auto result = ParseFile(AWatched.File, TZNBackwardLineReader::TTail::Push, false, false);
        if (result.Status == TZNBackwardLineReader::TStatus::Stopped)
            return;
        if (result.Status == TZNBackwardLineReader::TStatus::ReadFailed) {
            // Cut under us while we read: read it again from its start.
            DropFound();
            AWatched.OwnsProvisional = owned || shown;
            Restart(AWatched);
            return;
        }
        if (owned && LastFound())
            InsertBeforeLastFound(ZN_PROVISIONAL_FINAL_MARKER);
        PushEntries({ZN_BATCH_END_MARKER});
        AWatched.ReadFrom = lineStart;
        AWatched.OwnsProvisional = shown;
    }
    AWatched.FileSizeOnLastMeasuring = ASize;
    TakeFingerprint(AWatched);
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
    if (AWatched.OwnsProvisional) {
        PushEntries({ZN_PROVISIONAL_FINISH_MARKER, ZN_BATCH_END_MARKER});
        PostStringsReadyMessage();
    } else if (AWatched.ReadFrom < AWatched.FileSizeOnLastMeasuring) {
        PushEntries({LastLine(AWatched.File, AWatched.ReadFrom, AWatched.FileSizeOnLastMeasuring).Text,
                     ZN_BATCH_END_MARKER});
        PostStringsReadyMessage();
    }
    AWatched.OwnsProvisional = false;
    AWatched.File.Close();
}

TZNMonitorStringsOnEndThread::TLastLine TZNMonitorStringsOnEndThread::LastLine(const TZNLogFile &AFile, qint64 AFrom,
                                                                               qint64 ATo)
{
    TLastLine last{{}, AFrom};
    std::atomic<bool> stop{false};
    const auto result = TZNBackwardLineReader::Read(AFile, AFrom, ATo, stop, {}, [&](QByteArray &&ALine, qint64, qint64, qint64) {
        last.Text = std::move(ALine);
        stop = true;
    });
    // The line may be cut: its length in the file tells where it begins.
    if (result.Status != TZNBackwardLineReader::TStatus::ReadFailed && result.FirstLineLength >= 0)
        last.Start = ATo - result.FirstLineLength;
    return last;
}
