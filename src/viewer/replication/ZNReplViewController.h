/*
 * Declares the replication table's controller, which hands its model, proxy, sorter, filterer and
 * finder to the shared table controller and feeds parsed events into the model in bounded slices.
 * Events wait in a queue filled from outside through Pending(). DrainSlice moves them into the
 * model a run at a time until the queue is empty or the deadline passes.
 */
#pragma once

#include "tables/ZNTableController.h"
#include "ZNReplLogParser.h"

#include <deque>

class TZNReplFilterProxy;
class TZNReplFilterer;
class TZNReplSorter;
class TZNReplTableModel;
class TZNReplTableView;

// The replication table: events appended in the file's order.
class TZNReplViewController : public TZNTableController
{
    Q_OBJECT
public:
    // Rows appended with one model signal.
    static constexpr qsizetype DrainRunLength = 1024;

    TZNReplViewController(TZNReplTableModel *AModel, TZNReplFilterProxy *AProxy, TZNReplTableView *AView,
                          TZNFilterBox *AFilterBox, TZNFindBar *AFindBar, QStatusBar *AStatusBar,
                          QObject *AParent = nullptr);

    TZNReplTableModel *Model() const { return FModel; }
    TZNReplFilterProxy *Proxy() const { return FProxy; }
    TZNReplSorter *ReplSorter() const { return FReplSorter; }
    TZNReplFilterer *Filterer() const { return FFilterer; }

    // Events taken from the reader, to be appended.
    std::deque<TZNReplEvent> &Pending() { return FPending; }
    void Clear() override;
    bool HasPending() const override { return !FPending.empty(); }
    void DrainSlice(QDeadlineTimer ADeadline) override;

protected:
    void CollectValues(int AColumn, const QRect &AGlobalSectionRect) override;

private:
    TZNReplTableModel *FModel;
    TZNReplFilterProxy *FProxy;
    TZNReplSorter *FReplSorter;
    TZNReplFilterer *FFilterer;
    // Emptied by Clear; the model's Append takes entries out of it in DrainSlice, which stops once
    // it is empty.
    std::deque<TZNReplEvent> FPending;
};
