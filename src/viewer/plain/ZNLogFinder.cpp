/*
 * Plugs the plain table into the shared finder. A query is compiled with the store's code page,
 * and a full search runs a TZNFindMatchesThread over a snapshot of the store's lines. Its matched
 * rows become one flag per record, mapped onto the rows the store holds now. Test checks a single
 * row on the window's thread, either against the record's original line or against the chosen
 * columns' texts.
 */
#include "plain/ZNLogFinder.h"

#include "plain/ZNLogTableModel.h"
#include "ZNFindMatchesThread.h"

TZNLogFinder::TZNLogFinder(TZNLogTableModel &AModel, QTableView *AView,
                           std::function<int(const QModelIndex &)> ASourceRow, QStatusBar *AStatusBar,
                           QObject *AParent)
    : TZNFinder(AModel, AView, std::move(ASourceRow), AStatusBar, AParent), FModel(AModel)
{
}

TZNFindPattern TZNLogFinder::Compile(const TZNFindQuery &AQuery) const
{
    return TZNFindPattern(AQuery, FModel.Store().CodePage());
}

void TZNLogFinder::SearchAll(const TZNFindPattern &APattern)
{
    RunOnSnapshot(FModel.Store(), [this, APattern](TZNLineSnapshot ASnapshot) {
        auto *thread = new TZNFindMatchesThread(std::move(ASnapshot), APattern);
        // Progress is records done over the snapshot's count; qMax keeps an empty snapshot from
        // dividing by zero.
        Run(thread, [thread] { return double(thread->Done()) / qMax(1, thread->Snapshot().Count()); });
    });
}

TZNFinder::TResults TZNLogFinder::Results(TZNThread *AThread)
{
    auto *thread = static_cast<TZNFindMatchesThread *>(AThread);
    // Records that arrived or were edited since map to no row.
    TZNRecordStore::TRowsNow now = FModel.Store().RowsNow(thread->Snapshot());
    TResults results{now.Same, std::move(now.RowOf), {}};
    // One flag per snapshot record, set by the worker's row numbers: a snapshot of 5 with hits at
    // 1 and 3 gives false, true, false, true, false.
    results.Found.assign(size_t(thread->Snapshot().Count()), false);
    for (const int at : thread->Rows())
        results.Found[size_t(at)] = true;
    return results;
}

bool TZNLogFinder::Test(const TZNFindPattern &APattern, int ARow) const
{
    const TZNRecordStore &store = FModel.Store();
    const QList<int> &columns = APattern.Query().Columns;
    if (columns.isEmpty())
        return APattern.Matches(QByteArrayView(store.OriginalRecord(ARow)));
    // Edited rows are matched on their decoded text, where the edit is held; unedited rows are
    // matched on the raw bytes.
    const bool edited = store.IsEdited(ARow);
    return std::any_of(columns.cbegin(), columns.cend(), [&](int ANumber) {
        // A cell without a value shows empty text, which an expression may
        // match: as the workers search.
        const auto column = TLogColumn(ANumber);
        return edited ? APattern.Matches(store.Text(ARow, column))
                      : APattern.Matches(QByteArrayView(store.RawText(ARow, column)));
    });
}
