#include "jobs/ZNSnapshotTaker.h"

#include <QTimer>

TZNSnapshotTaker::TZNSnapshotTaker(QObject *AParent) : QObject(AParent), FTimer(new QTimer(this))
{
    // A timer, not posted calls: input and paints come between the shares.
    FTimer->setInterval(0);
    connect(FTimer, &QTimer::timeout, this, &TZNSnapshotTaker::TakeShare);
}

void TZNSnapshotTaker::Take(const TZNRecordStore &AStore, std::function<void(TZNLineSnapshot)> AReady)
{
    Cancel();
    if (AStore.Count() <= ShareRows) {
        AReady(AStore.Snapshot());
        return;
    }
    FShares = std::make_unique<TZNRecordStore::TSnapshotShares>(AStore);
    FReady = std::move(AReady);
    // The first share at once, the others at the next turns.
    TakeShare();
    if (FShares)
        FTimer->start();
}

void TZNSnapshotTaker::Cancel()
{
    FShares.reset();
    FReady = {};
    FTimer->stop();
}

void TZNSnapshotTaker::TakeShare()
{
    if (!FShares->TakeShare(ShareRows))
        return;
    TZNLineSnapshot snapshot = FShares->Take();
    const auto ready = std::move(FReady);
    Cancel();
    ready(std::move(snapshot));
}
