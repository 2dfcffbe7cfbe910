/*
 * Routes each criteria request either straight to the proxy or to a worker started by the derived
 * class. When that worker ends, its results go to the proxy, or the request is retried if too many
 * rows arrived meanwhile.
 */
#include "jobs/ZNFilterJob.h"

#include "jobs/ZNShownRowsProxy.h"

using namespace Qt::StringLiterals;

TZNFilterJob::TZNFilterJob(TZNShownRowsProxy &AProxy, int AAtOnceBelow, QStatusBar *AStatusBar, QObject *AParent)
    : TZNWorkerJob(AStatusBar, u"Фильтрация"_s, AParent), FProxy(AProxy), FAtOnceBelow(AAtOnceBelow)
{
}

void TZNFilterJob::Request(const TZNFilterCriteria &ACriteria)
{
    // Any test under way is cancelled first, so the latest request always wins.
    Cancel();
    if (!ACriteria.IsActive() || ACriteria.IsEmpty() || TestsAtOnce()) {
        FProxy.SetCriteria(ACriteria);
        return;
    }
    TestAll(ACriteria);
}

void TZNFilterJob::Finished(TZNThread *AThread)
{
    const TZNFilterCriteria criteria = TestedCriteria(AThread);
    // When ArrivedTooMany holds, the worker's results are dropped and the same criteria are
    // requested anew; that request may now take effect at once or start a new worker. Otherwise
    // the results are taken before the proxy switches, because its Accepts reads them.
    if (ArrivedTooMany(TestedRows(AThread), RowCount())) {
        Request(criteria);
        return;
    }
    TakeResults(AThread);
    FProxy.SetCriteria(criteria, true);
}
