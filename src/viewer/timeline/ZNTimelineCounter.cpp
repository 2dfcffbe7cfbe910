#include "timeline/ZNTimelineCounter.h"

#include "plain/ZNLogTableModel.h"
#include "timeline/ZNTimelineStrip.h"
#include "ZNTimelineThread.h"

#include <QTimer>

#include <utility>

TZNTimelineCounter::TZNTimelineCounter(TZNLogTableModel &AModel, TZNTimelineStrip &AStrip, QObject *AParent)
    : QObject(AParent), FModel(AModel), FStrip(AStrip), FCountTimer(new QTimer(this)), FCounted(AStrip.Buckets()),
      FWholeCounted(AStrip.Buckets()), FDuringWhole(AStrip.Buckets())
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
        FCounted = FDuringWhole = FWholeCounted = TZNTimeline(FStrip.Buckets());
        FPendingTail = 0;
        FWholeNext = -1;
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
    return !FThread && !FWholePending && FWholeNext < 0 && FPendingTail == 0 && !FCountTimer->isActive();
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
    if (FWholeNext >= 0) {
        // Where a pass over the whole table has not gone yet: it counts them.
        if (AFirst >= FWholeNext)
            return;
        FWholeNext += inserted;
    }
    // Older records read in at the end: counted on a worker with the others
    // that come meanwhile.
    if (AFirst + inserted >= FModel.rowCount() && FWholeNext < 0) {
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
        // A pass over the whole table that has not reached it counts it.
        if (FWholeNext >= 0 && ARow >= FWholeNext)
            return;
        CountNow(ARow);
        Show();
    }
}

void TZNTimelineCounter::CountNow(int ARow)
{
    TZNTimeline &into = FWholeNext >= 0 ? FDuringWhole : FCounted;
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
    FTailLeft = false;
    CountPending();
}

void TZNTimelineCounter::CountPending()
{
    if (FThread)
        return;
    if (FWholePending) {
        // The whole table from its first row, a share at a time: rows that
        // arrive meanwhile are counted by the pass when they come after
        // where it has gone, at once when before.
        FWholePending = false;
        FWholeNext = 0;
        FWholeCounted = FDuringWhole = TZNTimeline(FStrip.Buckets());
        FPendingTail = 0;
    }
    const TZNRecordStore &store = FModel.Store();
    TZNLineSnapshot snapshot;
    if (FWholeNext >= 0) {
        const int count = qMin(store.Count() - FWholeNext, FRowsAtOnce);
        snapshot = store.Snapshot(FWholeNext, FWholeNext + count);
        FWholeNext += count;
    } else if (FPendingTail > 0) {
        // The oldest of the waiting rows first; the rest stay waiting at the end.
        const int first = store.Count() - FPendingTail;
        const int count = qMin(FPendingTail, FRowsAtOnce);
        snapshot = store.Snapshot(first, first + count);
        FPendingTail -= count;
        FTailLeft = FPendingTail > 0;
    } else {
        return;
    }
    auto *thread = new TZNTimelineThread(std::move(snapshot), FStrip.Buckets());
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
        FWholeNext = -1;
    } else if (FWholeNext >= 0) {
        FWholeCounted.Merge(thread->Timeline());
        if (FWholeNext < FModel.Store().Count()) {
            // The next share at once, unless the pass is to start again.
            if (!FWholePending)
                CountPending();
            else
                FCountTimer->start();
            return;
        }
        FCounted = std::exchange(FWholeCounted, TZNTimeline(FStrip.Buckets()));
        FCounted.Merge(FDuringWhole);
        FDuringWhole = TZNTimeline(FStrip.Buckets());
        FWholeNext = -1;
    } else {
        FCounted.Merge(thread->Timeline());
    }
    Show();
    // Rows a worker's share left waiting are counted on at once; new
    // arrivals after the delay.
    if (std::exchange(FTailLeft, false) && !FWholePending && !FCountTimer->isActive())
        CountPending();
    else if (FWholePending || FPendingTail > 0)
        FCountTimer->start();
}

void TZNTimelineCounter::Show()
{
    FStrip.SetCodePage(FModel.Store().CodePage());
    FStrip.SetTimeline(FCounted);
}
