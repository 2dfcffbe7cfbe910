#pragma once

#include "ZNRecordStore.h"

#include <QObject>

#include <functional>
#include <memory>
#include <utility>

class QTimer;

// Takes a plain table's snapshot for a worker a share of records per turn
// of the event loop (see TZNRecordStore::TSnapshotShares): one of tens of
// millions of records taken at once would hold the window still. A store of
// one share is taken at once.
class TZNSnapshotTaker : public QObject
{
    Q_OBJECT
public:
    explicit TZNSnapshotTaker(QObject *AParent = nullptr);

    // Hands AStore's snapshot to AReady, at once or at a later turn; drops
    // the one under way. AStore must outlive the taking.
    void Take(const TZNRecordStore &AStore, std::function<void(TZNLineSnapshot)> AReady);
    void Cancel();
    bool IsTaking() const { return FShares != nullptr; }
    // Records taken at one turn; tests set fewer. Returns the count before.
    static int SetShareRows(int ARows) { return std::exchange(ShareRows, ARows); }

private:
    void TakeShare();

    // About 5 MB of new memory a share: a few milliseconds, some tens on a
    // machine slow to fault pages in.
    static inline int ShareRows = 1 << 18;
    std::unique_ptr<TZNRecordStore::TSnapshotShares> FShares;
    std::function<void(TZNLineSnapshot)> FReady;
    QTimer *FTimer;
};
