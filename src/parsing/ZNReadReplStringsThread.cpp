#include "ZNReadReplStringsThread.h"

#include "ZNReplFileLines.h"

TZNReadReplStringsThread::TZNReadReplStringsThread(const TZNRegionalSettings &ASettings) : FSettings(ASettings) {}

TZNReadReplStringsThread::~TZNReadReplStringsThread()
{
    // A window still draining finishes first.
    std::scoped_lock lock(FLock);
    FQueue.clear();
}

std::deque<TZNReplRecord> &TZNReadReplStringsThread::LockList()
{
    FLock.Enter();
    return FQueue;
}

void TZNReadReplStringsThread::UnlockList() { FLock.Leave(); }

void TZNReadReplStringsThread::TakeAll(std::deque<TZNReplRecord> &ARows)
{
    std::scoped_lock lock(FLock);
    FWakeUpPending = false;
    if (ARows.empty()) {
        ARows.swap(FQueue);
        return;
    }
    std::move(FQueue.begin(), FQueue.end(), std::back_inserter(ARows));
    FQueue.clear();
}

void TZNReadReplStringsThread::PostStringsReadyMessage(qint64 APosition, qint64 ASize)
{
    if (FFormToWakeUp)
        FFormToWakeUp->Post(ZN_WM_REPL_STRINGS_READY, APosition, ASize);
}

void TZNReadReplStringsThread::Execute()
{
    TZNReplFileLines lines;
    // A log that cannot be opened shows nothing: the table stays empty.
    if (lines.Open(FFileName) != TZNLogFile::TOpenResult::Opened)
        return;
    // Each reading has its own session type.
    TZNReplLogParser parser(FSettings);
    try {
        while (!lines.EndOfStream() && !Terminated()) {
            TZNReplRecord row = parser.GetNewRecord(lines);
            std::scoped_lock lock(FLock);
            FQueue.push_back(std::move(row));
            if (qsizetype(FQueue.size()) > WakeUpThreshold && !FWakeUpPending) {
                FWakeUpPending = true;
                PostStringsReadyMessage(lines.Position(), lines.Size());
            }
        }
    } catch (const TZNReplParseError &) {
        // The rows before the event that failed are good: let the window
        // have them, then end with the failure.
        PostStringsReadyMessage(lines.Position(), lines.Size());
        throw;
    }
    PostStringsReadyMessage(lines.Position(), lines.Size());
}
