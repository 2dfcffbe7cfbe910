#pragma once

#include "ZNWorkerJob.h"

#include <Qt>

class TZNLogFilterProxy;
class TZNLogTableModel;

// Prepares a sort of the plain table by a column: the records' keys are
// found and put in order on worker threads while the window goes on
// ("Сортировка: N%"); a request while one is under way replaces it. Ready
// says when the proxy holds the order, so that sorting the table costs one
// pass over its rows. Small tables are sorted by the proxy itself.
class TZNLogSorter : public TZNWorkerJob
{
    Q_OBJECT
public:
    // Fewer records than this are ranked on the window's thread.
    static constexpr int AtOnceBelow = 100000;

    TZNLogSorter(TZNLogTableModel &AModel, TZNLogFilterProxy &AProxy, QStatusBar *AStatusBar,
                 QObject *AParent = nullptr);

    void Request(int AColumn, Qt::SortOrder AOrder);
    bool IsPreparing() const { return IsRunning(); }
    // The sort being prepared.
    int Column() const { return FColumn; }
    Qt::SortOrder Order() const { return FOrder; }

signals:
    void Ready(int AColumn, Qt::SortOrder AOrder);

protected:
    void Finished(TZNThread *AThread) override;

private:
    TZNLogTableModel &FModel;
    TZNLogFilterProxy &FProxy;
    int FColumn = -1;
    Qt::SortOrder FOrder = Qt::AscendingOrder;
};
