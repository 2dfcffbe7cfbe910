#pragma once

#include "jobs/ZNWorkerJob.h"

#include <Qt>

// A sort of a table prepared on worker threads while the window goes on
// ("Сортировка: N%"); a request while one is under way replaces it. Ready
// says when the table's proxy can take the sort in one step.
class TZNSortJob : public TZNWorkerJob
{
    Q_OBJECT
public:
    TZNSortJob(QStatusBar *AStatusBar, QObject *AParent = nullptr);

    virtual void Request(int AColumn, Qt::SortOrder AOrder) = 0;
    bool IsPreparing() const { return IsRunning(); }
    // The sort being prepared.
    int Column() const { return FColumn; }
    Qt::SortOrder Order() const { return FOrder; }
    // What a click on a column's header asks for, the table being sorted by
    // ASetColumn in ASetOrder: ascending, or descending when that column is
    // sorted ascending already. A sort being prepared counts as set.
    Qt::SortOrder OrderForClick(int AColumn, int ASetColumn, Qt::SortOrder ASetOrder) const;

signals:
    void Ready(int AColumn, Qt::SortOrder AOrder);

protected:
    void SetRequested(int AColumn, Qt::SortOrder AOrder)
    {
        FColumn = AColumn;
        FOrder = AOrder;
    }

private:
    int FColumn = -1;
    Qt::SortOrder FOrder = Qt::AscendingOrder;
};
