/*
 * Keeps one mark per model row (unknown, match or no match), with FCount holding the matches and
 * FUnknown the unknown marks; every method that changes a mark updates both counts to agree.
 * Request compiles the query and starts a worker search. Finished copies the worker's results into
 * the marks. Matches tests a single row on the window's thread when its mark is unknown. The
 * model's signals keep the marks aligned with the rows, and Step moves the view to the next or
 * previous match.
 */
#include "jobs/ZNFinder.h"

#include "ZNMemoryRelease.h"
#include "ZNThread.h"

#include <QItemSelectionModel>
#include <QTableView>
#include <QTimer>

using namespace Qt::StringLiterals;

TZNFinder::TZNFinder(QAbstractItemModel &AModel, QTableView *AView, std::function<int(const QModelIndex &)> ASourceRow,
                     QStatusBar *AStatusBar, QObject *AParent)
    : TZNWorkerJob(AStatusBar, u"Поиск"_s, AParent), FModel(AModel), FView(AView), FSourceRow(std::move(ASourceRow)),
      FResearchTimer(new QTimer(this))
{
    FResearchTimer->setSingleShot(true);
    FResearchTimer->setInterval(ResearchDelayMs);
    connect(FResearchTimer, &QTimer::timeout, this, &TZNFinder::Search);
    connect(&FModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int AFirst, int ALast) { RowsInserted(AFirst, ALast); });
    connect(&FModel, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int AFirst, int ALast) { RowsRemoved(AFirst, ALast); });
    connect(&FModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &ATopLeft, const QModelIndex &ABottomRight) {
                RowsChanged(ATopLeft.row(), ABottomRight.row());
            });
    connect(&FModel, &QAbstractItemModel::modelReset, this, &TZNFinder::Reset);
}

void TZNFinder::Request(const TZNFindQuery &AQuery)
{
    Cancel();
    FResearchTimer->stop();
    FPendingSearch = false;
    FPattern.reset();
    // Every row starts out unknown. An empty query ends the search; an invalid one ends it and
    // reports the pattern's error text through Changed.
    FMarks.assign(size_t(FModel.rowCount()), Unknown);
    FCount = 0;
    FUnknown = FModel.rowCount();
    if (AQuery.Text.isEmpty()) {
        End();
        return;
    }
    TZNFindPattern pattern = Compile(AQuery);
    if (!pattern.IsValid()) {
        End();
        emit Changed(pattern.ErrorText());
        return;
    }
    FPattern = std::move(pattern);
    Search();
}

void TZNFinder::End()
{
    Cancel();
    FResearchTimer->stop();
    FPendingSearch = false;
    FPendingStep.reset();
    FPattern.reset();
    ZNFreeContainer(FMarks);
    FCount = 0;
    FUnknown = 0;
    emit Changed();
}

void TZNFinder::Search()
{
    if (!FPattern)
        return;
    FPendingSearch = false;
    SearchAll(*FPattern);
    emit Changed();
}

void TZNFinder::Finished(TZNThread *AThread)
{
    // Every row searched that is unchanged since is known now; the others
    // (arrived or edited meanwhile) keep what they had.
    const TResults results = Results(AThread);
    for (size_t at = 0; at < results.Found.size(); ++at) {
        const int row = results.Row(at);
        // A row outside the marks, for example one removed meanwhile, is skipped. The counts
        // follow each mark change: Match to NoMatch adds 0 - 1 to FCount, and Unknown to Match
        // adds 1 to FCount and takes 1 from FUnknown.
        if (row < 0 || size_t(row) >= FMarks.size())
            continue;
        quint8 &mark = FMarks[size_t(row)];
        const quint8 found = results.Found[at] ? Match : NoMatch;
        FCount += (found == Match) - (mark == Match);
        FUnknown -= mark == Unknown;
        mark = found;
    }
    // When arrivals are waiting and few rows are left unknown, those rows are tested here on the
    // window's thread. The loop stops as soon as FUnknown reaches zero. With more unknown rows,
    // the timer starts a worker search after the delay.
    if (FPendingSearch) {
        if (FUnknown <= ArrivalsSearchedAtOnce) {
            FPendingSearch = false;
            for (int row = 0; FUnknown > 0 && size_t(row) < FMarks.size(); ++row)
                Matches(row);
        } else {
            FResearchTimer->start();
        }
    }
    emit Changed();
    // A step put off by Step runs now, unless many rows are still unknown and a search is still
    // running. std::exchange clears FPendingStep before TakeStep, so the step runs only once.
    if (FPendingStep && !(FUnknown > ArrivalsSearchedAtOnce && IsSearching()))
        TakeStep(*std::exchange(FPendingStep, std::nullopt));
}

bool TZNFinder::Matches(int ARow) const
{
    // Tests lazily. A marked row returns its mark untested, and an unknown row is tested once and
    // counted. An out-of-range row, or no pattern at all, gives false.
    if (!FPattern || ARow < 0 || size_t(ARow) >= FMarks.size())
        return false;
    quint8 &mark = FMarks[size_t(ARow)];
    if (mark == Unknown) {
        mark = Test(*FPattern, ARow) ? Match : NoMatch;
        FCount += mark == Match;
        --FUnknown;
    }
    return mark == Match;
}

int TZNFinder::ShownCount() const
{
    const QAbstractItemModel *shown = FView->model();
    if (!FPattern || !shown)
        return 0;
    // When the view shows the model itself, the running count is exact. Through a proxy, only
    // shown rows already known to match are counted.
    if (shown == &FModel)
        return FCount;
    // Only what is known: counting must not search on the window's thread.
    int count = 0;
    for (int row = 0; row < shown->rowCount(); ++row) {
        const int record = FSourceRow(shown->index(row, 0));
        count += record >= 0 && size_t(record) < FMarks.size() && FMarks[size_t(record)] == Match;
    }
    return count;
}

void TZNFinder::RowsInserted(int AFirst, int ALast)
{
    if (!FPattern)
        return;
    const int count = ALast - AFirst + 1;
    // The marks are inserted at the same positions as the model rows, so indexes stay aligned. For
    // example, rows 10..14 give count 5, with five unknown marks from index 10.
    FMarks.insert(FMarks.begin() + AFirst, size_t(count), Unknown);
    FUnknown += count;
    if (count <= ArrivalsSearchedAtOnce) {
        for (int row = AFirst; row <= ALast; ++row)
            Matches(row);
    } else {
        // A log being read in: searched again on workers, a while later or
        // when the search under way ends, not once per batch.
        FPendingSearch = true;
        // A running search picks up the pending work in Finished. An active timer is not
        // restarted, so a steady stream of batches cannot keep pushing the search back.
        if (!IsRunning() && !FResearchTimer->isActive())
            FResearchTimer->start();
    }
    emit Changed();
}

void TZNFinder::RowsRemoved(int AFirst, int ALast)
{
    // The removed marks are counted out of FCount and FUnknown before they are erased.
    if (!FPattern || size_t(ALast) >= FMarks.size())
        return;
    for (int row = AFirst; row <= ALast; ++row) {
        const quint8 mark = FMarks[size_t(row)];
        FCount -= mark == Match;
        FUnknown -= mark == Unknown;
    }
    FMarks.erase(FMarks.begin() + AFirst, FMarks.begin() + ALast + 1);
    emit Changed();
}

void TZNFinder::RowsChanged(int AFirst, int ALast)
{
    if (!FPattern || AFirst < 0)
        return;
    // Each changed row's old mark is counted out of FCount and back into FUnknown, and the row is
    // tested again at once on the window's thread.
    for (int row = AFirst; row <= ALast && size_t(row) < FMarks.size(); ++row) {
        quint8 &mark = FMarks[size_t(row)];
        FCount -= mark == Match;
        FUnknown += mark != Unknown;
        mark = Unknown;
        Matches(row);
    }
    emit Changed();
}

void TZNFinder::Reset()
{
    if (!FPattern)
        return;
    // A reset makes every mark stale. The worker is cancelled, and all rows are searched again
    // after the delay unless the model is empty.
    Cancel();
    FMarks.assign(size_t(FModel.rowCount()), Unknown);
    FCount = 0;
    FUnknown = FModel.rowCount();
    FPendingSearch = FUnknown > 0;
    if (FPendingSearch)
        FResearchTimer->start();
    emit Changed();
}

void TZNFinder::Step(bool AForward)
{
    if (!FPattern)
        return;
    // Records not searched yet would be searched here, on the window's thread.
    if (FUnknown > ArrivalsSearchedAtOnce && IsSearching()) {
        // Only the latest direction is kept; Finished takes it once the search allows.
        FPendingStep = AForward;
        return;
    }
    TakeStep(AForward);
}

void TZNFinder::TakeStep(bool AForward)
{
    const QAbstractItemModel *shown = FView->model();
    const int count = shown ? shown->rowCount() : 0;
    if (!FPattern || count == 0)
        return;
    const QModelIndex current = FView->currentIndex();
    // Without a current index the search starts just outside the table: at -1 going forward, so
    // row 0 is tried first, and at count going backward, so the last row is.
    const int from = current.isValid() ? current.row() : (AForward ? -1 : count);
    const int column = current.isValid() ? current.column() : 0;
    for (int i = 1; i <= count; ++i) {
        // Wraps around. With count 5, going backward from row 3, i = 4 gives (3 - 4) % 5 = -1,
        // then (-1 + 5) % 5 = 4. Each shown row is tried once, ending with the current row itself.
        const int row = ((AForward ? from + i : from - i) % count + count) % count;
        const QModelIndex index = shown->index(row, column);
        if (!Matches(FSourceRow(index)))
            continue;
        FView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                            | QItemSelectionModel::Rows);
        FView->scrollTo(index);
        break;
    }
    // Rows searched on the way count now.
    emit Changed();
}

QList<std::pair<qsizetype, qsizetype>> TZNFinder::Spans(int AColumn, const QString &AText) const
{
    if (!FPattern || AText.isEmpty())
        return {};
    const QList<int> &columns = FPattern->Query().Columns;
    // Only columns in the query's column list get spans; an empty list means every column.
    if (!columns.isEmpty() && !columns.contains(AColumn))
        return {};
    return FPattern->Spans(AText);
}
