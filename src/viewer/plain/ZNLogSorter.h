#pragma once

#include "jobs/ZNSortJob.h"

class TZNLogFilterProxy;
class TZNLogTableModel;

// Prepares a sort of the plain table by a column (see TZNSortJob): the
// records' keys are found and put in order on worker threads; the proxy
// then holds the order. Small tables are sorted by the proxy itself.
class TZNLogSorter : public TZNSortJob
{
    Q_OBJECT
public:
    // Fewer records than this are ranked on the window's thread.
    static constexpr int AtOnceBelow = 100000;

    TZNLogSorter(TZNLogTableModel &AModel, TZNLogFilterProxy &AProxy, QStatusBar *AStatusBar,
                 QObject *AParent = nullptr);

    void Request(int AColumn, Qt::SortOrder AOrder) override;

protected:
    void Finished(TZNThread *AThread) override;

private:
    TZNLogTableModel &FModel;
    TZNLogFilterProxy &FProxy;
};
