/*
 * Drives the backward reader and, when following, the end monitor on worker threads, and moves
 * their queued lines through one drain into the printer on this object's thread. The threads wake
 * the session with custom events. Reader lines are printed as they arrive, while monitor lines
 * wait until the reader has ended, so appended records come after the dump. When following, both
 * threads share one read boundary. Stop is meant to run once the event loop has ended: it prints
 * what the monitor holds, ends both threads and flushes the printer.
 */
#include "ZNCliSession.h"

#include "ZNCliComplain.h"

TZNCliSession::TZNCliSession(const QString &AFileName, bool AFollow, TZNCliPrinter &APrinter)
    : FFileName(AFileName), FFollow(AFollow), FPrinter(APrinter),
      FWakeUpTarget(std::make_shared<TZNWakeUpTarget>(this))
{
}

TZNCliSession::~TZNCliSession()
{
    // Detaching first means wake-ups from the threads no longer reach this object while it is torn
    // down.
    FWakeUpTarget->Detach();
    Stop();
}

void TZNCliSession::Start()
{
    FPrinter.SetOnRecordsMayBeLost([this] {
        ZNCliComplain(FFileName, QStringLiteral("truncated, and no copy beside it holds what was not read yet: "
                                                "records written just before the rotation may have been lost"));
    });
    // The boundary is only given to the threads when following; a plain dump's reader gets none.
    auto boundary = std::make_shared<TZNReadBoundary>();
    auto *reader = new TZNReadStringsFromEndThread;
    reader->SetFileName(FFileName);
    reader->SetQueueLimit(QueueLimit);
    reader->SetFormToWakeUp(FWakeUpTarget);
    if (FFollow)
        reader->SetReadBoundary(boundary);
    // The threads delete themselves when done, and FReader and FMonitor are QPointers, so they
    // turn null instead of dangling.
    reader->SetFreeOnTerminate(true);
    reader->SetOnTerminate(this, [this](TZNThread *AReader) { ReaderEnded(AReader); });
    FReader = reader;
    if (FFollow) {
        auto *monitor = new TZNMonitorStringsOnEndThread;
        monitor->SetFileName(FFileName);
        monitor->SetQueueLimit(QueueLimit);
        monitor->SetFormToWakeUp(FWakeUpTarget);
        monitor->SetReadBoundary(boundary);
        monitor->SetFreeOnTerminate(true);
        FMonitor = monitor;
        monitor->start(QThread::LowPriority);
    }
    reader->start(QThread::LowPriority);
}

void TZNCliSession::Stop()
{
    // What the monitor has read already is printed before the end.
    if (FReaderDone && FMonitor) {
        FDrain.Take(*FMonitor, true);
        FDrain.InsertInto(FPrinter);
    }
    if (FReader)
        FReader->Terminate();
    if (FMonitor)
        FMonitor->Terminate();
    FReader = nullptr;
    FMonitor = nullptr;
    FPrinter.PrintUnfinished();
    FPrinter.Flush();
}

bool TZNCliSession::event(QEvent *AEvent)
{
    if (AEvent->type() == ZN_WM_STRINGS_READY) {
        if (FReader) {
            FDrain.Take(*FReader, false);
            FDrain.InsertInto(FPrinter);
        }
        return true;
    }
    if (AEvent->type() == ZN_WM_NEW_STRINGS_READY) {
        // Appended records follow the dump: they wait in the monitor's queue
        // until the backward reader is done.
        if (FReaderDone && FMonitor) {
            FDrain.Take(*FMonitor, true);
            FDrain.InsertInto(FPrinter);
            FPrinter.Flush();
        }
        return true;
    }
    return QObject::event(AEvent);
}

void TZNCliSession::ReaderEnded(TZNThread *AReader)
{
    auto *reader = static_cast<TZNReadStringsFromEndThread *>(AReader);
    // The queue is drained once more here, since lines queued after the last wake-up event would
    // otherwise never be printed.
    FDrain.Take(*reader, false);
    FDrain.InsertInto(FPrinter);
    FPrinter.Flush();
    FReader = nullptr;
    FReaderDone = true;
    if (!reader->FailureText().isEmpty())
        FFailure = reader->FailureText();
    // Without follow the run is over once the reader ends; with it the monitor keeps running and
    // the loop ends only on a stop request.
    if (!FFollow) {
        emit Finished();
        return;
    }
    if (FMonitor) {
        FDrain.Take(*FMonitor, true);
        FDrain.InsertInto(FPrinter);
        FPrinter.Flush();
    }
}
