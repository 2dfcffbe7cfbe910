/*
 * Supplies the plain table's part of a filter job: the row count, whether to test at once, and a
 * worker that tests a snapshot of the record store. Once the worker ends, its marks are applied to
 * the model and the rows that pass are handed to the proxy.
 */
#include "plain/ZNLogFilterer.h"

#include "plain/ZNFilterMatches.h"
#include "plain/ZNLogFilterProxy.h"
#include "plain/ZNLogTableModel.h"

TZNLogFilterer::TZNLogFilterer(TZNLogTableModel &AModel, TZNLogFilterProxy &AProxy, QStatusBar *AStatusBar,
                               QObject *AParent)
    : TZNFilterJob(AProxy, AtOnceBelow, AStatusBar, AParent), FModel(AModel), FLogProxy(AProxy)
{
}

int TZNLogFilterer::RowCount() const
{
    return FModel.Store().Count();
}

bool TZNLogFilterer::TestsAtOnce() const
{
    // A record of megabytes is tested on a worker whatever the table's size.
    return TZNFilterJob::TestsAtOnce() && !FModel.Store().HasLongLines();
}

void TZNLogFilterer::TestAll(const TZNFilterCriteria &ACriteria)
{
    const TZNRecordStore &store = FModel.Store();
    // The snapshot is taken in shares first, and this lambda then starts the worker. It holds the
    // store by reference, so the store must outlive the taking.
    RunOnSnapshot(store, [this, &store, ACriteria](TZNLineSnapshot ASnapshot) {
        auto *thread = new TZNFilterMatchesThread(std::move(ASnapshot), ACriteria, store.CodePage());
        // Progress is the records tested over the snapshot's records; qMax keeps an empty snapshot
        // from dividing by zero.
        Run(thread, [thread] { return double(thread->Done()) / qMax(1, thread->Snapshot().Count()); });
    });
}

int TZNLogFilterer::TestedRows(TZNThread *AThread) const
{
    return static_cast<TZNFilterMatchesThread *>(AThread)->Snapshot().Count();
}

const TZNFilterCriteria &TZNLogFilterer::TestedCriteria(TZNThread *AThread) const
{
    return static_cast<TZNFilterMatchesThread *>(AThread)->Criteria();
}

void TZNLogFilterer::TakeResults(TZNThread *AThread)
{
    auto *thread = static_cast<TZNFilterMatchesThread *>(AThread);
    // The proxy gets passing rows only when the model returns them, and uses them for its next
    // pass.
    if (std::optional<std::vector<int>> passing = FModel.ApplyFilterMarks(thread->Snapshot(), thread->Marks()))
        FLogProxy.SetPassingRows(std::move(*passing));
}
