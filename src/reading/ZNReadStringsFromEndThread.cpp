#include "ZNReadStringsFromEndThread.h"

#include <mutex>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const char *AText)
{
    throw std::runtime_error(std::string(AText) + " (ZNReadStringsFromEndThread)");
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
    if (ParseFile(tail, true).Status == TZNBackwardLineReader::TStatus::ReadFailed)
        Fail("Ошибка чтения файла");
}

TZNBackwardLineReader::TResult TZNReadStringsFromEndThread::ParseFile(TZNBackwardLineReader::TTail ATail,
                                                                      bool ARestartOnShrink)
{
    FFilePosition = FStartPosition;
    TZNBackwardLineReader::TOptions options;
    options.Tail = ATail;
    options.RestartOnShrink = ARestartOnShrink;
    const TZNBackwardLineReader::TResult result = TZNBackwardLineReader::Read(
        FLogFile, FEndPosition, FStartPosition, TerminatedFlag(), options,
        [this](QByteArray &&ALine, qint64 ABlockPosition) { PushLine(std::move(ALine), ABlockPosition); });
    PushFound();
    FStartPosition = result.Start;
    FFilePosition = FEndPosition;
    PostStringsReadyMessage();
    return result;
}

void TZNReadStringsFromEndThread::PushLine(QByteArray &&ALine, qint64 ABlockPosition)
{
    // Lines are queued a block at a time: one locked section per block rather
    // than per line keeps the lock cheap for the window.
    if (ABlockPosition != FFilePosition || FFound.size() >= MaxFoundLines)
        PushFound();
    FFilePosition = ABlockPosition;
    FFound.push_back(std::move(ALine));
}

void TZNReadStringsFromEndThread::PushFound()
{
    if (FFound.empty())
        return;
    std::scoped_lock lock(FLock);
    for (QByteArray &line : FFound)
        FQueue->Push(std::move(line));
    if (FQueue->Count() > WakeUpThreshold && FQueue->MarkWakeUpPending())
        PostStringsReadyMessage();
    FFound.clear();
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
    FFileSizeOnLastMeasuring = qMax<qint64>(ClaimBoundary(qMax<qint64>(size, 0)), 0);
    FReadFrom = FBoundary ? LineStartBefore(FFileSizeOnLastMeasuring) : FFileSizeOnLastMeasuring;
    while (!Terminated()) {
        try {
            CheckFileStreamState();
        } catch (const std::exception &) {
            // Not readable now (no permission yet): try again at the next step.
            FLogFile.Close();
        }
        if (FLogFile.IsOpen())
            CheckForNewRecords();
        else
            Restart();
        Sleep(FPollInterval);
    }
}

qint64 TZNMonitorStringsOnEndThread::LineStartBefore(qint64 APosition) const
{
    qint64 lineStart = 0;
    std::atomic<bool> stop{false};
    TZNBackwardLineReader::TOptions options;
    options.Tail = TZNBackwardLineReader::TTail::HoldBack;
    const auto result = TZNBackwardLineReader::Read(FLogFile, 0, APosition, stop, options,
                                                    [&](QByteArray &&, qint64) { stop = true; });
    if (result.Status != TZNBackwardLineReader::TStatus::ReadFailed)
        lineStart = APosition - result.HeldBackBytes;
    return lineStart;
}

void TZNMonitorStringsOnEndThread::HandOverUnfinishedLine()
{
    FStartPosition = FFileSizeOnLastMeasuring;
    FEndPosition = FReadFrom;
    if (ParseFile(TZNBackwardLineReader::TTail::Push, false).Status == TZNBackwardLineReader::TStatus::Done)
        FReadFrom = FFileSizeOnLastMeasuring;
    std::scoped_lock lock(FLock);
    FQueue->Push(ZN_BATCH_END_MARKER);
}

void TZNMonitorStringsOnEndThread::CheckForNewRecords()
{
    qint64 size = FLogFile.Size();
    if (size < 0)
        return;
    if (size < FFileSizeOnLastMeasuring)
        Restart(); // truncated in place: what is there now is new
    if (size <= FFileSizeOnLastMeasuring) {
        if (FReadFrom < FFileSizeOnLastMeasuring && ++FQuietPolls >= FUnfinishedLinePatience) {
            FQuietPolls = 0;
            HandOverUnfinishedLine();
        }
        return;
    }
    FQuietPolls = 0;
    WaitForCloseFileByOtherProgramm();
    if (Terminated())
        return;
    size = FLogFile.Size();
    if (size < FReadFrom) {
        Restart();
        return;
    }
    FStartPosition = size;
    FEndPosition = FReadFrom;
    FFileSizeOnLastMeasuring = size;
    const TZNBackwardLineReader::TResult result = ParseFile(TZNBackwardLineReader::TTail::HoldBack, false);
    if (result.Status == TZNBackwardLineReader::TStatus::Done)
        FReadFrom = size - result.HeldBackBytes;
    std::scoped_lock lock(FLock);
    FQueue->Push(ZN_BATCH_END_MARKER);
}

void TZNMonitorStringsOnEndThread::WaitForCloseFileByOtherProgramm()
{
    qint64 lastFileSize = 0;
    do {
        lastFileSize = FLogFile.Size();
        Sleep(FPollInterval);
    } while (FLogFile.Size() != lastFileSize && !Terminated());
}
