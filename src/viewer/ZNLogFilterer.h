#pragma once

#include "ZNLogFilter.h"
#include "ZNWorkerJob.h"

class TZNLogFilterProxy;
class TZNLogTableModel;

// Puts new criteria on the plain table: the records are tested on worker
// threads ("Фильтрация: N%") and the table switches to the result in one
// step; records that arrive meanwhile are tested as they are shown. A
// request while one is under way replaces it. Small tables, and criteria
// that pass everything, take effect at once.
class TZNLogFilterer : public TZNWorkerJob
{
    Q_OBJECT
public:
    static constexpr int AtOnceBelow = 100000;

    TZNLogFilterer(TZNLogTableModel &AModel, TZNLogFilterProxy &AProxy, QStatusBar *AStatusBar,
                   QObject *AParent = nullptr);

    void Request(const TZNFilterCriteria &ACriteria);
    bool IsTesting() const { return IsRunning(); }

protected:
    void Finished(TZNThread *AThread) override;

private:
    TZNLogTableModel &FModel;
    TZNLogFilterProxy &FProxy;
};
