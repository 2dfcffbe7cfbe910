/*
 * Ranks the log's records by one column on a worker thread and signals Ready once the model holds
 * the keys. Request cancels any run under way before it starts another. Finished receives that
 * worker and passes its snapshot, column and keys to the model.
 */
#include "ZNLogSorter.h"

#include "ZNLogTableModel.h"
#include "ZNSortKeysThread.h"

using namespace Qt::StringLiterals;

TZNLogSorter::TZNLogSorter(TZNLogTableModel &AModel, QStatusBar *AStatusBar, QObject *AParent)
    : TZNWorkerJob(AStatusBar, u"Сортировка"_s, AParent), FModel(AModel)
{
}

void TZNLogSorter::Request(int AColumn, Qt::SortOrder AOrder)
{
    Cancel();
    const auto column = TLogColumn(AColumn);
    // Ready comes at once, with no worker, for a negative column, the bookmark or original-record
    // column, or fewer than AtOnceBelow records.
    if (AColumn < 0 || column == BookmarkColumn || column == OriginalRecordColumn ||
        FModel.Store().Count() < AtOnceBelow) {
        emit Ready(AColumn, AOrder);
        return;
    }
    FColumn = AColumn;
    FOrder = AOrder;
    const TZNRecordStore &store = FModel.Store();
    auto *thread = new TZNSortKeysThread(store.Snapshot(), column, store.CodePage(), store.Collation());
    // Progress is records done over the snapshot's count; qMax keeps an empty snapshot from
    // dividing by zero.
    Run(thread, [thread] { return double(thread->Done()) / qMax(1, thread->Snapshot().Count()); });
}

void TZNLogSorter::Finished(TZNThread *AThread)
{
    auto *thread = static_cast<TZNSortKeysThread *>(AThread);
    FModel.ApplySortKeys(thread->Snapshot(), thread->Column(), thread->Keys());
    emit Ready(thread->Column(), FOrder);
}
