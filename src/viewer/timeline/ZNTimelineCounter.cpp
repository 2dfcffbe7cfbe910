#include "timeline/ZNTimelineCounter.h"

#include "plain/ZNLogTableModel.h"
#include "timeline/ZNTimelineStrip.h"
#include "ZNTimelineThread.h"

#include <QTimer>

TZNTimelineCounter::TZNTimelineCounter(TZNLogTableModel &AModel, TZNTimelineStrip &AStrip, QObject *AParent)
    : QObject(AParent), FModel(AModel), FStrip(AStrip), FRecountTimer(new QTimer(this))
{
    FRecountTimer->setSingleShot(true);
    FRecountTimer->setInterval(RecountDelayMs);
    connect(FRecountTimer, &QTimer::timeout, this, &TZNTimelineCounter::Recount);
    connect(&FModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int AFirst, int ALast) { Inserted(AFirst, ALast); });
    connect(&FModel, &QAbstractItemModel::rowsRemoved, this, &TZNTimelineCounter::ScheduleRecount);
    connect(&FModel, &QAbstractItemModel::modelReset, this, [this] {
        if (FThread)
            FThread->Terminate();
        FThread = nullptr;
        FCounted = FAppended = TZNTimeline(FStrip.Buckets());
        FDirty = false;
        FRecountTimer->stop();
        Show();
    });
    // A wider strip has room for narrower buckets.
    connect(&FStrip, &TZNTimelineStrip::WidthChanged, this, &TZNTimelineCounter::ScheduleRecount);
}

TZNTimelineCounter::~TZNTimelineCounter()
{
    if (FThread)
        FThread->Terminate();
}

bool TZNTimelineCounter::IsCurrent() const { return !FThread && !FDirty && !FRecountTimer->isActive(); }

std::optional<std::pair<qint64, qint64>> TZNTimelineCounter::SpanOf(const std::vector<int> &ARows) const
{
    std::optional<std::pair<qint64, qint64>> span;
    const TZNRecordStore &store = FModel.Store();
    for (const int row : ARows) {
        const std::optional<qint64> moment =
            TZNTimeline::Moment(store.RawText(row, DateColumn), store.RawText(row, TimeColumn));
        if (!moment)
            continue;
        span = span ? std::pair(qMin(span->first, *moment), qMax(span->second, *moment)) : std::pair(*moment, *moment);
    }
    return span;
}

void TZNTimelineCounter::Inserted(int AFirst, int ALast)
{
    const int inserted = ALast - AFirst + 1;
    // Older records read in at the end: the whole table is counted again.
    if (AFirst + inserted >= FModel.rowCount()) {
        ScheduleRecount();
        return;
    }
    // Appended to the log: counted now, on their own.
    const TZNRecordStore &store = FModel.Store();
    const TZNLineParser parser;
    for (int row = AFirst; row <= ALast; ++row) {
        const QByteArray line = store.OriginalRecord(row);
        QByteArrayView exception;
        if (const std::optional<qint64> moment = TZNTimeline::MomentOfLine(parser, line, &exception))
            FAppended.AddRecord(*moment, exception);
        else
            FAppended.AddUnreadable();
    }
    Show();
}

void TZNTimelineCounter::ScheduleRecount()
{
    if (FThread) {
        FDirty = true;
        return;
    }
    if (!FRecountTimer->isActive())
        FRecountTimer->start();
}

void TZNTimelineCounter::Recount()
{
    FDirty = false;
    FAppended = TZNTimeline(FStrip.Buckets());
    auto *thread = new TZNTimelineThread(FModel.Store().Snapshot(), FStrip.Buckets());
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
    if (AThread->FailureText().isEmpty())
        FCounted = static_cast<TZNTimelineThread *>(AThread)->Timeline();
    Show();
    if (FDirty)
        ScheduleRecount();
}

void TZNTimelineCounter::Show()
{
    FStrip.SetCodePage(FModel.Store().CodePage());
    TZNTimeline shown = FCounted;
    shown.Merge(FAppended);
    FStrip.SetTimeline(shown);
}
