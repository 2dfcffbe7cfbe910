#pragma once

#include "jobs/ZNLogFilter.h"
#include "jobs/ZNWorkerJob.h"

class TZNShownRowsProxy;

// New criteria put on a table: a big table's rows are tested on worker
// threads ("Фильтрация: N%") and the proxy switches to the result in one
// step; rows that arrive meanwhile are tested as they are shown. A request
// while one is under way replaces it. Small tables, and criteria that pass
// everything, take effect at once. What a row is and how it is tested is
// the table's own (derived classes).
class TZNFilterJob : public TZNWorkerJob
{
    Q_OBJECT
public:
    TZNFilterJob(TZNShownRowsProxy &AProxy, int AAtOnceBelow, QStatusBar *AStatusBar, QObject *AParent = nullptr);

    void Request(const TZNFilterCriteria &ACriteria);
    bool IsTesting() const { return IsRunning(); }

protected:
    virtual int RowCount() const = 0;
    // Whether the rows are few enough to be tested at once on the window's thread.
    virtual bool TestsAtOnce() const { return RowCount() < FAtOnceBelow; }
    // Starts a worker that tests every row against ACriteria (Run).
    virtual void TestAll(const TZNFilterCriteria &ACriteria) = 0;
    // The rows the worker AThread tested, and what it tested them against.
    virtual int TestedRows(TZNThread *AThread) const = 0;
    virtual const TZNFilterCriteria &TestedCriteria(TZNThread *AThread) const = 0;
    // Puts the worker's results where the proxy's Accepts finds them.
    virtual void TakeResults(TZNThread *AThread) = 0;

    void Finished(TZNThread *AThread) override;

private:
    TZNShownRowsProxy &FProxy;
    int FAtOnceBelow;
};
