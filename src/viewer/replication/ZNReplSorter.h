#pragma once

#include "jobs/ZNSortJob.h"
#include "ZNCollation.h"
#include "ZNRegionalSettings.h"
#include "ZNReplLogParser.h"

#include <QHash>

#include <vector>

class TZNReplFilterProxy;
class TZNReplTableModel;

// Prepares a sort of the replication table by a column (see TZNSortJob):
// the rows are taken apart, keyed and put in order on worker threads; the
// proxy then holds keys and order. Small tables are sorted by the proxy.
class TZNReplSorter : public TZNSortJob
{
    Q_OBJECT
public:
    static constexpr int AtOnceBelow = 50000;

    TZNReplSorter(TZNReplTableModel &AModel, TZNReplFilterProxy &AProxy, QStatusBar *AStatusBar,
                  QObject *AParent = nullptr);

    void Request(int AColumn, Qt::SortOrder AOrder) override;

protected:
    void Finished(TZNThread *AThread) override;

private:
    TZNReplTableModel &FModel;
    TZNReplFilterProxy &FProxy;
};

// The rows of the replication table as they stood at one moment: the events
// as read and the values of rows given or edited, for other threads.
struct TZNReplRows
{
    std::vector<TZNReplEvent> Events;
    QHash<int, TZNReplRecord> Given;
    TZNRegionalSettings Settings;
};

// The rows of AModel now, cheaply: the events are shared, not copied.
TZNReplRows ZNReplRowsOf(const TZNReplTableModel &AModel);

// Finds the keys of a sort by AColumn of ARows and the rows in that order
// (equal keys in the rows' own order) on AThreads threads; ADone counts the
// rows taken apart. Keys: ranks for a text column, values otherwise. Empty
// when ACancel stopped it.
struct TZNReplSortResult
{
    std::vector<quint32> Ranks;
    std::vector<double> Keys;
    std::vector<int> Rows;
};
TZNReplSortResult ZNReplSort(const TZNReplRows &ARows, int AColumn, Qt::SortOrder AOrder,
                             const TZNCollation &ACollation, const std::atomic<bool> *ACancel,
                             std::atomic<qint64> *ADone, int AThreads);
