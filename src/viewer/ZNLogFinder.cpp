/*
 * Keeps a mark per model row (Unknown, Match or NoMatch) for the current pattern. FCount and
 * FUnknown count the matched and untested rows and are kept in step with every mark change.
 * Request compiles the query and starts a worker over a snapshot; Finished maps the snapshot's
 * records to their current rows and takes the results. Rows inserted meanwhile are tested at once
 * when few, or else marked for a later search run after a delay. Changed rows are tested again and
 * a reset starts over. Matches tests any unknown row on the spot, and Step defers itself while a
 * search runs with many rows still unknown.
 */
#include "ZNLogFinder.h"

#include "ZNFindMatchesThread.h"
#include "ZNLogTableModel.h"

#include <QItemSelectionModel>
#include <QTableView>
#include <QTimer>

using namespace Qt::StringLiterals;

TZNLogFinder::TZNLogFinder(TZNLogTableModel &AModel, QTableView *AView,
                           std::function<int(const QModelIndex &)> ASourceRow, QStatusBar *AStatusBar,
                           QObject *AParent)
    : TZNWorkerJob(AStatusBar, u"Поиск"_s, AParent), FModel(AModel), FView(AView), FSourceRow(std::move(ASourceRow)),
      FResearchTimer(new QTimer(this))
{
    FResearchTimer->setSingleShot(true);
    FResearchTimer->setInterval(ResearchDelayMs);
    connect(FResearchTimer, &QTimer::timeout, this, &TZNLogFinder::Search);
    // Model signals keep FMarks indexed by the model's current rows.
    connect(&FModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int AFirst, int ALast) { RowsInserted(AFirst, ALast); });
    connect(&FModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &ATopLeft, const QModelIndex &ABottomRight) {
                RowsChanged(ATopLeft.row(), ABottomRight.row());
            });
    connect(&FModel, &QAbstractItemModel::modelReset, this, &TZNLogFinder::Reset);
}

void TZNLogFinder::Request(const TZNFindQuery &AQuery)
{
    Cancel();
    FResearchTimer->stop();
    FPendingSearch = false;
    FPattern.reset();
    // Marks are sized to the current rows before the pattern is checked, so the counts start
    // consistent; End empties them again if the query is empty or invalid.
    FMarks.assign(size_t(FModel.rowCount()), Unknown);
    FCount = 0;
    FUnknown = FModel.rowCount();
    if (AQuery.Text.isEmpty()) {
        End();
        return;
    }
    TZNFindPattern pattern(AQuery, FModel.Store().CodePage());
    // End emits a plain Changed first; the error text follows as a second Changed.
    if (!pattern.IsValid()) {
        End();
        emit Changed(pattern.ErrorText());
        return;
    }
    FPattern = std::move(pattern);
    Search();
}

void TZNLogFinder::End()
{
    Cancel();
    FResearchTimer->stop();
    FPendingSearch = false;
    FPendingStep.reset();
    FPattern.reset();
    FMarks = {};
    FCount = 0;
    FUnknown = 0;
    emit Changed();
}

void TZNLogFinder::Search()
{
    if (!FPattern)
        return;
    FPendingSearch = false;
    const TZNRecordStore &store = FModel.Store();
    auto *thread = new TZNFindMatchesThread(store.Snapshot(), *FPattern);
    Run(thread, [thread] { return double(thread->Done()) / qMax(1, thread->Snapshot().Count()); });
    emit Changed();
}

void TZNLogFinder::Finished(TZNThread *AThread)
{
    auto *thread = static_cast<TZNFindMatchesThread *>(AThread);
    // CurrentRows gives, for each snapshot record, its row now or a negative value when it no
    // longer exists.
    const std::vector<int> rowOf = FModel.Store().CurrentRows(thread->Snapshot());
    // Every record of the snapshot that is unchanged since is known now; the
    // others (arrived or edited meanwhile) keep what they had.
    std::vector<quint8> found(rowOf.size(), NoMatch);
    for (const int at : thread->Rows())
        found[size_t(at)] = Match;
    for (size_t at = 0; at < rowOf.size(); ++at) {
        const int row = rowOf[at];
        if (row < 0 || size_t(row) >= FMarks.size())
            continue;
        quint8 &mark = FMarks[size_t(row)];
        // Example: a row marked Match that the worker found no longer matching lowers FCount by 1.
        // A row that was Unknown lowers FUnknown by 1 whatever it becomes.
        FCount += (found[at] == Match) - (mark == Match);
        FUnknown -= mark == Unknown;
        mark = found[at];
    }
    if (FPendingSearch) {
        // When few rows are still unknown, they are tested here instead of in another worker pass;
        // the loop stops as soon as FUnknown reaches zero.
        if (FUnknown <= ArrivalsSearchedAtOnce) {
            FPendingSearch = false;
            for (int row = 0; FUnknown > 0 && size_t(row) < FMarks.size(); ++row)
                Matches(row);
        } else {
            FResearchTimer->start();
        }
    }
    emit Changed();
    // std::exchange clears the pending step before it is taken. The step waits again while another
    // search runs with many rows unknown.
    if (FPendingStep && !(FUnknown > ArrivalsSearchedAtOnce && IsSearching()))
        TakeStep(*std::exchange(FPendingStep, std::nullopt));
}

bool TZNLogFinder::Test(int ARow) const
{
    const TZNRecordStore &store = FModel.Store();
    const QList<TLogColumn> &columns = FPattern->Query().Columns;
    // With no columns the pattern is matched against the record's whole original line as bytes.
    if (columns.isEmpty())
        return FPattern->Matches(QByteArrayView(store.OriginalRecord(ARow)));
    // Edited records are matched on their current text, the rest on their raw bytes. A column
    // without a value never matches.
    const bool edited = store.IsEdited(ARow);
    return std::any_of(columns.cbegin(), columns.cend(), [&](TLogColumn AColumn) {
        if (!store.HasValue(ARow, AColumn))
            return false;
        return edited ? FPattern->Matches(store.Text(ARow, AColumn))
                      : FPattern->Matches(QByteArrayView(store.RawText(ARow, AColumn)));
    });
}

bool TZNLogFinder::Matches(int ARow) const
{
    // FMarks, FCount and FUnknown change inside this const method as rows get tested. Rows out of
    // range, such as -1 from FSourceRow, give false.
    if (!FPattern || ARow < 0 || size_t(ARow) >= FMarks.size())
        return false;
    quint8 &mark = FMarks[size_t(ARow)];
    if (mark == Unknown) {
        mark = Test(ARow) ? Match : NoMatch;
        FCount += mark == Match;
        --FUnknown;
    }
    return mark == Match;
}

int TZNLogFinder::ShownCount() const
{
    const QAbstractItemModel *shown = FView->model();
    if (!FPattern || !shown)
        return 0;
    // When the view shows the model itself, FCount is the count of the shown rows.
    if (shown == &FModel)
        return FCount;
    // Only what is known: counting must not search on the window's thread.
    int count = 0;
    for (int row = 0; row < shown->rowCount(); ++row) {
        const int record = FSourceRow(shown->index(row, 0));
        // Unknown rows count as no match here.
        count += record >= 0 && size_t(record) < FMarks.size() && FMarks[size_t(record)] == Match;
    }
    return count;
}

void TZNLogFinder::RowsInserted(int AFirst, int ALast)
{
    if (!FPattern)
        return;
    const int count = ALast - AFirst + 1;
    // Inserting marks shifts the later ones, keeping them aligned with the model's rows.
    FMarks.insert(FMarks.begin() + AFirst, size_t(count), Unknown);
    FUnknown += count;
    if (count <= ArrivalsSearchedAtOnce) {
        for (int row = AFirst; row <= ALast; ++row)
            Matches(row);
    } else {
        // A log being read in: searched again on workers, a while later or
        // when the search under way ends, not once per batch.
        FPendingSearch = true;
        // While a search is running, Finished starts the timer once it sees FPendingSearch.
        if (!IsRunning() && !FResearchTimer->isActive())
            FResearchTimer->start();
    }
    emit Changed();
}

void TZNLogFinder::RowsChanged(int AFirst, int ALast)
{
    if (!FPattern || AFirst < 0)
        return;
    for (int row = AFirst; row <= ALast && size_t(row) < FMarks.size(); ++row) {
        quint8 &mark = FMarks[size_t(row)];
        // Example: a changed row that was Match lowers FCount by 1 and raises FUnknown by 1.
        // Matches then tests it and brings both back into line.
        FCount -= mark == Match;
        FUnknown += mark != Unknown;
        mark = Unknown;
        Matches(row);
    }
    emit Changed();
}

void TZNLogFinder::Reset()
{
    if (!FPattern)
        return;
    Cancel();
    FMarks.assign(size_t(FModel.rowCount()), Unknown);
    FCount = 0;
    FUnknown = FModel.rowCount();
    // An empty model after a reset needs no search; its marks are simply empty.
    FPendingSearch = FUnknown > 0;
    if (FPendingSearch)
        FResearchTimer->start();
    emit Changed();
}

void TZNLogFinder::Step(bool AForward)
{
    if (!FPattern)
        return;
    // Records not searched yet would be searched here, on the window's thread.
    if (FUnknown > ArrivalsSearchedAtOnce && IsSearching()) {
        FPendingStep = AForward;
        return;
    }
    TakeStep(AForward);
}

void TZNLogFinder::TakeStep(bool AForward)
{
    const QAbstractItemModel *shown = FView->model();
    const int count = shown ? shown->rowCount() : 0;
    if (!FPattern || count == 0)
        return;
    const QModelIndex current = FView->currentIndex();
    // Without a current row, a forward step starts at row 0 (-1 + 1) and a backward step at the
    // last row (count - 1).
    const int from = current.isValid() ? current.row() : (AForward ? -1 : count);
    const int column = current.isValid() ? current.column() : 0;
    for (int i = 1; i <= count; ++i) {
        // The second modulo wraps negative values: from row 0 backward with i = 1, (-1 % count +
        // count) % count gives count - 1.
        const int row = ((AForward ? from + i : from - i) % count + count) % count;
        const QModelIndex index = shown->index(row, column);
        if (!Matches(FSourceRow(index)))
            continue;
        // The whole row is selected and the current column is kept; the loop stops at the first
        // match.
        FView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                            | QItemSelectionModel::Rows);
        FView->scrollTo(index);
        break;
    }
    // Rows searched on the way count now.
    emit Changed();
}

QList<std::pair<qsizetype, qsizetype>> TZNLogFinder::Spans(int AColumn, const QString &AText) const
{
    if (!FPattern || AText.isEmpty())
        return {};
    const QList<TLogColumn> &columns = FPattern->Query().Columns;
    // A cell is marked only when its column was searched; an in-line search marks every column.
    if (!columns.isEmpty() && !columns.contains(TLogColumn(AColumn)))
        return {};
    return FPattern->Spans(AText);
}
