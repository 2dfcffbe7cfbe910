#pragma once

#include "jobs/ZNFilterJob.h"

class TZNLogFilterProxy;
class TZNLogTableModel;

// New criteria on the plain table (see TZNFilterJob): the records' lines are
// read and tested on workers, and the results kept as the records' marks.
class TZNLogFilterer : public TZNFilterJob
{
    Q_OBJECT
public:
    static constexpr int AtOnceBelow = 100000;

    TZNLogFilterer(TZNLogTableModel &AModel, TZNLogFilterProxy &AProxy, QStatusBar *AStatusBar,
                   QObject *AParent = nullptr);

protected:
    int RowCount() const override;
    bool TestsAtOnce() const override;
    void TestAll(const TZNFilterCriteria &ACriteria) override;
    int TestedRows(TZNThread *AThread) const override;
    const TZNFilterCriteria &TestedCriteria(TZNThread *AThread) const override;
    void TakeResults(TZNThread *AThread) override;

private:
    TZNLogTableModel &FModel;
    TZNLogFilterProxy &FLogProxy;
};
