#include "timeline/ZNTimelineCounter.h"

#include "plain/ZNLogTableModel.h"
#include "timeline/ZNTimelineStrip.h"
#include "ZNTimelineThread.h"

#include <QTimer>

#include <utility>

TZNTimelineCounter::TZNTimelineCounter(TZNLogTableModel &AModel, TZNTimelineStrip &AStrip, QObject *AParent)
    : QObject(AParent), FModel(AModel), FStrip(AStrip), FCountTimer(new QTimer(this)), FCounted(AStrip.Buckets()),
      FDuringWhole(AStrip.Buckets())
{
    FCountTimer->setSingleShot(true);
    FCountTimer->setInterval(CountDelayMs);
    connect(FCountTimer, &QTimer::timeout, this, &TZNTimelineCounter::CountPending);
    connect(&FModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int AFirst, int ALast) { Inserted(AFirst, ALast); });
    connect(&FModel, &TZNLogTableModel::RecordReplaced, this, &TZNTimelineCounter::Replaced);
    connect(&FModel, &QAbstractItemModel::rowsRemoved, this, [this] { Schedule(true); });
    connect(&FModel, &QAbstractItemModel::modelReset, this, [this] {
        if (FThread)
            FThread->Terminate();
        FThread = nullptr;
        FCounted = FDuringWhole = TZNTimeline(FStrip.Buckets());
        FPendingTail = 0;
        FWholePending = FProvisionalSkipped = FTailLeft = false;
        FCountTimer->stop();
        Show();
    });
    // A wider strip has room for narrower buckets.
    connect(&FStrip, &TZNTimelineStrip::WidthChanged, this, [this] { Schedule(true); });
}

TZNTimelineCounter::~TZNTimelineCounter()
{
    if (FThread)
        FThread->Terminate();
}

bool TZNTimelineCounter::IsCurrent() const
{
    return !FThread && !FWholePending && FPendingTail == 0 && !FCountTimer->isActive();
}

std::optional<qint64> TZNTimelineCounter::MomentOf(int ARow) const
{
    const TZNRecordStore &store = FModel.Store();
    return TZNTimeline::Moment(store.RawText(ARow, DateColumn), store.RawText(ARow, TimeColumn));
}

std::optional<std::pair<qint64, qint64>> TZNTimelineCounter::SpanOf(const std::vector<int> &ARows) const
{
    std::optional<std::pair<qint64, qint64>> span;
    for (const int row : ARows) {
        const std::optional<qint64> moment = MomentOf(row);
        if (!moment)
            continue;
        span = span ? std::pair(qMin(span->first, *moment), qMax(span->second, *moment)) : std::pair(*moment, *moment);
    }
    return span;
}

void TZNTimelineCounter::Inserted(int AFirst, int ALast)
{
    const int inserted = ALast - AFirst + 1;
    // A line left unfinished before was finished without being replaced.
    if (FProvisionalSkipped && FModel.Store().ProvisionalRow() < 0) {
        FProvisionalSkipped = false;
        Schedule(true);
    }
    // Older records read in at the end: counted on a worker with the others
    // that come meanwhile.
    if (AFirst + inserted >= FModel.rowCount()) {
        FPendingTail += inserted;
        Schedule(false);
        return;
    }
    // Appended to the log: counted now, on their own.
    for (int row = AFirst; row <= ALast; ++row) {
        if (row == FModel.Store().ProvisionalRow())
            FProvisionalSkipped = true;
        else
            CountNow(row);
    }
    Show();
}

void TZNTimelineCounter::Replaced(int ARow)
{
    // The unfinished last line, finished now.
    if (FProvisionalSkipped && FModel.Store().ProvisionalRow() != ARow) {
        FProvisionalSkipped = false;
        CountNow(ARow);
        Show();
    }
}

void TZNTimelineCounter::CountNow(int ARow)
{
    TZNTimeline &into = FThread && FThreadWhole ? FDuringWhole : FCounted;
    if (const std::optional<qint64> moment = MomentOf(ARow))
        into.AddRecord(*moment, FModel.Store().RawText(ARow, ExceptionColumn, 256));
    else
        into.AddUnreadable();
}

void TZNTimelineCounter::Schedule(bool AWhole)
{
    FWholePending = FWholePending || AWhole;
    if (!FThread && !FCountTimer->isActive())
        FCountTimer->start();
}

void TZNTimelineCounter::Recount()
{
    FWholePending = true;
    FCountTimer->stop();
    if (FThread)
        FThread->Terminate();
    FThread = nullptr;
    CountPending();
}

void TZNTimelineCounter::CountPending()
{
    if (FThread || (!FWholePending && FPendingTail == 0))
        return;
    const TZNRecordStore &store = FModel.Store();
    FThreadWhole = FWholePending;
    TZNLineSnapshot snapshot;
    if (FThreadWhole) {
        snapshot = store.Snapshot();
        FPendingTail = 0;
    } else {
        // The oldest of the waiting rows first; the rest stay waiting at the end.
        const int first = store.Count() - FPendingTail;
        const int count = qMin(FPendingTail, FTailRowsAtOnce);
        snapshot = store.Snapshot(first, first + count);
        FPendingTail -= count;
        FTailLeft = FPendingTail > 0;
    }
    auto *thread = new TZNTimelineThread(std::move(snapshot), FStrip.Buckets());
    FWholePending = false;
    FDuringWhole = TZNTimeline(FStrip.Buckets());
    thread->SetFreeOnTerminate(true);
    thread->SetOnTerminate(this, [this](TZNThread *AThread) { Counted(AThread); });
    FThread = thread;
    thread->start(QThread::LowPriority);
}

void TZNTimelineCounter::Counted(TZNThread *AThread)
{
    if (AThread != FThread || AThread->Terminated())
        return;
    FThread = nullptr;
    const auto *thread = static_cast<TZNTimelineThread *>(AThread);
    if (!AThread->FailureText().isEmpty()) {
        // Counted again from the start at the next arrival.
        FWholePending = true;
    } else if (FThreadWhole) {
        FCounted = thread->Timeline();
        FCounted.Merge(FDuringWhole);
    } else {
        FCounted.Merge(thread->Timeline());
    }
    FDuringWhole = TZNTimeline(FStrip.Buckets());
    Show();
    // Rows a worker's share left waiting are counted on at once; new
    // arrivals after the delay.
    if (std::exchange(FTailLeft, false) && !FCountTimer->isActive())
        CountPending();
    else if (FWholePending || FPendingTail > 0)
        FCountTimer->start();
}

void TZNTimelineCounter::Show()
{
    FStrip.SetCodePage(FModel.Store().CodePage());
    FStrip.SetTimeline(FCounted);
}
