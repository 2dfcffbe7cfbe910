/*
 * Applies new filter criteria to the plain table, testing large stores on a worker. Request
 * cancels any run under way. Inactive or empty criteria, and stores under AtOnceBelow records, go
 * straight to the proxy, which tests rows itself. Otherwise a worker tests a snapshot and Finished
 * stores the marks and sets the criteria with AMarksReady. If ArrivedTooMany judges too many
 * records were added since the snapshot, the test runs again instead.
 */
#include "ZNLogFilterer.h"

#include "ZNFilterMatches.h"
#include "ZNLogFilterProxy.h"
#include "ZNLogTableModel.h"

using namespace Qt::StringLiterals;

TZNLogFilterer::TZNLogFilterer(TZNLogTableModel &AModel, TZNLogFilterProxy &AProxy, QStatusBar *AStatusBar,
                               QObject *AParent)
    : TZNWorkerJob(AStatusBar, u"Фильтрация"_s, AParent), FModel(AModel), FProxy(AProxy)
{
}

void TZNLogFilterer::Request(const TZNFilterCriteria &ACriteria)
{
    Cancel();
    if (!ACriteria.IsActive() || ACriteria.IsEmpty() || FModel.Store().Count() < AtOnceBelow) {
        FProxy.SetCriteria(ACriteria);
        return;
    }
    const TZNRecordStore &store = FModel.Store();
    auto *thread = new TZNFilterMatchesThread(store.Snapshot(), ACriteria, store.CodePage());
    // qMax(1, …) keeps the progress fraction defined for an empty snapshot.
    Run(thread, [thread] { return double(thread->Done()) / qMax(1, thread->Snapshot().Count()); });
}

void TZNLogFilterer::Finished(TZNThread *AThread)
{
    auto *thread = static_cast<TZNFilterMatchesThread *>(AThread);
    if (ArrivedTooMany(thread->Snapshot().Count(), FModel.Store().Count())) {
        Request(thread->Criteria());
        return;
    }
    // The marks go in before the criteria, so the proxy's single switch reads them rather than
    // testing rows again.
    FModel.ApplyFilterMarks(thread->Snapshot(), thread->Marks());
    FProxy.SetCriteria(thread->Criteria(), true);
}
