#include "plain/ZNLogSorter.h"

#include "plain/ZNLogFilterProxy.h"
#include "plain/ZNLogTableModel.h"
#include "ZNSortKeysThread.h"


TZNLogSorter::TZNLogSorter(TZNLogTableModel &AModel, TZNLogFilterProxy &AProxy, QStatusBar *AStatusBar,
                           QObject *AParent)
    : TZNSortJob(AStatusBar, AParent), FModel(AModel), FProxy(AProxy)
{
}

void TZNLogSorter::Request(int AColumn, Qt::SortOrder AOrder)
{
    Cancel();
    const auto column = TLogColumn(AColumn);
    if (AColumn < 0 || column == BookmarkColumn || column == OriginalRecordColumn ||
        (FModel.Store().Count() < AtOnceBelow && !FModel.Store().HasLongLines())) {
        emit Ready(AColumn, AOrder);
        return;
    }
    SetRequested(AColumn, AOrder);
    const TZNRecordStore &store = FModel.Store();
    RunOnSnapshot(store, [this, &store, column, AOrder](TZNLineSnapshot ASnapshot) {
        auto *thread =
            new TZNSortKeysThread(std::move(ASnapshot), column, store.CodePage(), store.Collation(), AOrder);
        Run(thread, [thread] { return thread->Progress(); });
    });
}

void TZNLogSorter::Finished(TZNThread *AThread)
{
    auto *thread = static_cast<TZNSortKeysThread *>(AThread);
    if (ArrivedTooMany(thread->Snapshot().Count(), FModel.Store().Count())) {
        Request(Column(), Order());
        return;
    }
    // A text read again was no longer in the log as it had been: the order
    // shown stays rather than one made of texts that changed midway.
    if (thread->Keys().size() != size_t(thread->Snapshot().Count()))
        return;
    // The records' rows now; those that arrived or changed meanwhile are
    // left for the proxy to place. When none moved, the worker's order is
    // taken as it is.
    std::vector<int> rows;
    bool whole = false;
    {
        const std::optional<TZNRecordStore::TRowsNow> applied =
            FModel.ApplySortKeys(thread->Snapshot(), thread->Column(), thread->Keys());
        if (applied && applied->Same) {
            rows = thread->TakeRows();
            // The worker's order holds each record of the snapshot once.
            whole = rows.size() == size_t(FModel.Store().Count());
        } else if (applied) {
            const std::vector<int> order = thread->TakeRows();
            rows.reserve(order.size());
            for (const int at : order) {
                if (const int row = applied->Row(at); row >= 0)
                    rows.push_back(row);
            }
        }
    }
    // Whatever the worker holds goes before the proxy orders its rows.
    const TLogColumn column = thread->Column();
    thread->ReleaseInputs();
    FProxy.SetPreparedOrder(column, Order(), std::move(rows), whole);
    emit Ready(column, Order());
}
