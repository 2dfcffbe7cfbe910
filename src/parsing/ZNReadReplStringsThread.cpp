#include "ZNReadReplStringsThread.h"

#include "ZNErrorReport.h"
#include "ZNForwardLineReader.h"

TZNReadReplStringsThread::~TZNReadReplStringsThread()
{
    // A window still draining finishes first.
    std::scoped_lock lock(FLock);
    FQueue.clear();
}

std::deque<TZNReplEvent> &TZNReadReplStringsThread::LockList()
{
    FLock.Enter();
    return FQueue;
}

void TZNReadReplStringsThread::UnlockList() { FLock.Leave(); }

void TZNReadReplStringsThread::TakeAll(std::deque<TZNReplEvent> &AEvents)
{
    std::scoped_lock lock(FLock);
    FWakeUpPending = false;
    if (AEvents.empty()) {
        AEvents.swap(FQueue);
        return;
    }
    std::move(FQueue.begin(), FQueue.end(), std::back_inserter(AEvents));
    FQueue.clear();
}

void TZNReadReplStringsThread::PostStringsReadyMessage(qint64 APosition, qint64 ASize)
{
    if (FFormToWakeUp)
        FFormToWakeUp->Post(ZN_WM_REPL_STRINGS_READY, APosition, ASize);
}

void TZNReadReplStringsThread::Execute()
{
    TZNForwardLineReader lines;
    // A log that cannot be opened shows nothing: the table stays empty.
    if (lines.Open(FFileName) != TZNLogFile::TOpenResult::Opened)
        return;
    // Each reading has its own session type.
    TZNReplEventSplitter splitter;
    try {
        while (!lines.EndOfStream() && !Terminated()) {
            TZNReplEvent event = splitter.Next(lines);
            std::scoped_lock lock(FLock);
            FQueue.push_back(std::move(event));
            if (qsizetype(FQueue.size()) > WakeUpThreshold && !FWakeUpPending) {
                FWakeUpPending = true;
                PostStringsReadyMessage(lines.Position(), lines.Size());
            }
        }
    } catch (const TZNReplParseError &e) {
        // The events before the one that failed are good: let the window
        // have them, then end with the failure, which nobody is shown: the
        // table simply ends there.
        PostStringsReadyMessage(lines.Position(), lines.Size());
        throw TZNForeseenFailure(e.what());
    }
    PostStringsReadyMessage(lines.Position(), lines.Size());
}
