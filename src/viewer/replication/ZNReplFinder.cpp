/*
 * Runs find over the replication table by reusing the filter's worker, so find and "show only
 * matches" agree on which rows match. SearchAll takes a snapshot of the rows and starts a
 * TZNReplFilterThread whose criteria hold only the search. Results turns that worker's per-row
 * marks into found flags keyed by row number. Test checks a single row on the window thread. While
 * a search runs, rows edited through the model's dataChanged signal are collected, and Results
 * gives them -1 in RowOf instead of their own number.
 */
#include "replication/ZNReplFinder.h"

#include "replication/ZNReplFilterer.h"
#include "replication/ZNReplTableModel.h"

TZNReplFinder::TZNReplFinder(TZNReplTableModel &AModel, QTableView *AView,
                             std::function<int(const QModelIndex &)> ASourceRow, QStatusBar *AStatusBar,
                             QObject *AParent)
    : TZNFinder(AModel, AView, std::move(ASourceRow), AStatusBar, AParent), FModel(AModel)
{
    // Rows are recorded only while a search runs; an edit reported for rows 5 to 7 adds 5, 6 and
    // 7.
    connect(&FModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &ATopLeft, const QModelIndex &ABottomRight) {
                if (IsRunning()) {
                    for (int row = ATopLeft.row(); row <= ABottomRight.row(); ++row)
                        FEdited.push_back(row);
                }
            });
}

TZNFindPattern TZNReplFinder::Compile(const TZNFindQuery &AQuery) const
{
    // The texts are searched decoded: the code page plays no part.
    return TZNFindPattern(AQuery, TZNCodePage::Windows1251());
}

void TZNReplFinder::SearchAll(const TZNFindPattern &APattern)
{
    // Edits recorded during an earlier search are dropped, so only edits made after this snapshot
    // count.
    FEdited.clear();
    // The search is the filter's condition of "show only matches", so that
    // both find the same rows.
    TZNFilterCriteria criteria;
    criteria.SetFound(APattern.Query());
    // The snapshot holds the rows as they stand now; rows appended later are not in it and are not
    // searched by the worker.
    auto *thread = new TZNReplFilterThread(ZNReplRowsOf(FModel), criteria);
    // Progress is the number of rows tested over the row count; qMax keeps an empty table from
    // dividing by zero.
    Run(thread, [thread] { return double(thread->Done()) / qMax(1, thread->Count()); });
}

TZNFinder::TResults TZNReplFinder::Results(TZNThread *AThread)
{
    // SearchAll is where this finder starts its threads, and it starts only TZNReplFilterThread.
    auto *thread = static_cast<TZNReplFilterThread *>(AThread);
    const std::vector<quint8> &marks = thread->Marks();
    // Rows are only ever appended: those searched keep their numbers.
    TResults results;
    results.RowOf.resize(marks.size());
    results.Found.resize(marks.size());
    // A mark of 1 means the row passed the criteria, and any other mark means it did not; each
    // searched row maps to its own number.
    for (size_t row = 0; row < marks.size(); ++row) {
        results.RowOf[row] = int(row);
        results.Found[row] = marks[row] == 1;
    }
    // std::exchange reads FEdited and leaves it empty for the next search. With 10 rows searched,
    // an edit to row 3 sets RowOf[3] to -1, while an edit to row 12 is skipped because that row
    // was never searched.
    for (const int row : std::exchange(FEdited, {})) {
        if (size_t(row) < marks.size())
            results.RowOf[size_t(row)] = -1;
    }
    return results;
}

bool TZNReplFinder::Test(const TZNFindPattern &APattern, int ARow) const
{
    // With no columns chosen, the whole event is searched.
    const QList<int> &columns = APattern.Query().Columns;
    if (columns.isEmpty())
        return APattern.Matches(FModel.Text(ARow, replOriginalRecordColumn));
    // A row matches when any chosen column matches. Columns other than the whole event are matched
    // on their display text, so a number is searched in the regional form its cell shows.
    return std::any_of(columns.cbegin(), columns.cend(), [&](int AColumn) {
        // The whole event, as the filter's workers search it.
        if (AColumn == replOriginalRecordColumn)
            return APattern.Matches(FModel.Text(ARow, AColumn));
        return APattern.Matches(TZNReplTableModel::ReplDisplayText(FModel.Settings(), AColumn,
                                                                  FModel.Text(ARow, AColumn)));
    });
}
