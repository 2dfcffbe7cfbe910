/*
 * Connects the find bar, the finder and the table's filter proxy, which the controller only
 * reaches through ASetCriteria. The bar's signals drive the finder: a new query goes to Request,
 * next and previous go to Step, and closing calls End and gives focus back to the table. The
 * finder's Changed signal and the proxy's layout changes restart a single-shot timer, whose
 * timeout writes the searching state or the match count into the bar. "Show only matches" is kept
 * in both directions: the bar's box sets or clears the found condition in the filter, and a filter
 * changed elsewhere sets the box.
 */
#include "tables/ZNFindController.h"

#include "jobs/ZNFinder.h"
#include "jobs/ZNLogFilter.h"
#include "jobs/ZNShownRowsProxy.h"
#include "tables/ZNFindBar.h"

#include <QHeaderView>
#include <QTableView>
#include <QTimer>

TZNFindController::TZNFindController(TZNFindBar *ABar, QTableView *AView, TZNFinder *AFinder,
                                     TZNShownRowsProxy &AProxy, QList<int> AWholeRecord,
                                     std::function<bool(int AColumn)> ASearchable,
                                     std::function<void(const TZNFilterCriteria &)> ASetCriteria, QObject *AParent)
    : QObject(AParent), FBar(ABar), FView(AView), FFinder(AFinder), FProxy(AProxy),
      FWholeRecord(std::move(AWholeRecord)), FSearchable(std::move(ASearchable)),
      FSetCriteria(std::move(ASetCriteria)), FCountTimer(new QTimer(this))
{
    // The finder becomes a Qt child of the controller, so it is deleted with it.
    FFinder->setParent(this);
    connect(FBar, &TZNFindBar::QueryChanged, this, [this] {
        // ShowOnlyMatches reads the finder's Pattern, so it runs after Request; with the box
        // checked, the filter then follows the new text instead of the old one.
        FFinder->Request(Query());
        if (FBar->OnlyMatches())
            ShowOnlyMatches(true);
    });
    connect(FBar, &TZNFindBar::NextRequested, this, [this] { FFinder->Step(true); });
    connect(FBar, &TZNFindBar::PreviousRequested, this, [this] { FFinder->Step(false); });
    connect(FBar, &TZNFindBar::OnlyMatchesToggled, this, &TZNFindController::ShowOnlyMatches);
    connect(FBar, &TZNFindBar::Closed, this, [this] {
        FFinder->End();
        FView->setFocus();
    });
    // The count among the rows shown takes a pass over them: once per
    // burst of changes, not once per arriving record.
    FCountTimer->setSingleShot(true);
    FCountTimer->setInterval(150);
    // Three outcomes: a search still running, an active search with its counts, or no search,
    // shown as 0 of 0.
    connect(FCountTimer, &QTimer::timeout, this, [this] {
        if (FFinder->IsSearching())
            FBar->ShowSearching();
        else if (FFinder->IsActive())
            FBar->ShowCount(FFinder->ShownCount(), FFinder->Count());
        else
            FBar->ShowCount(0, 0);
    });
    connect(FFinder, &TZNFinder::Changed, this, [this](const QString &AError) {
        // An error stops a pending count so that its timeout cannot overwrite the message.
        if (!AError.isEmpty()) {
            FCountTimer->stop();
            FBar->ShowError(AError);
        } else if (!FCountTimer->isActive()) {
            // Started only when idle: restarting on every Changed would keep postponing the count
            // while records arrive, so a burst gets one count at most 150 ms after it begins.
            FCountTimer->start();
        }
        // The highlight delegate reads the finder while painting, so the cells are repainted to
        // match its new state.
        FView->viewport()->update();
    });
    // QTimer::start on a running timer restarts it, so a row reorder postpones the count by
    // another 150 ms.
    connect(&FProxy, &QAbstractItemModel::layoutChanged, FCountTimer, qOverload<>(&QTimer::start));
    // Cleared or replaced in the filter box, the condition unchecks the box.
    connect(&FProxy, &TZNShownRowsProxy::FilterChanged, FBar,
            [this] { FBar->SetOnlyMatches(FProxy.Criteria().Found() != nullptr); });
}

void TZNFindController::Step(bool AForward)
{
    // With no active search there is nothing to step through, so the key opens the bar instead.
    if (FFinder->IsActive())
        FFinder->Step(AForward);
    else
        FBar->Open();
}

void TZNFindController::ShownModelChanged()
{
    FCountTimer->start();
}

TZNFindQuery TZNFindController::Query() const
{
    // Columns starts empty and is filled by one of the two branches below.
    TZNFindQuery query{FBar->Text(), FBar->IsRegex(), FBar->MatchCase(), {}};
    if (!FBar->ShownColumnsOnly()) {
        query.Columns = FWholeRecord;
        return query;
    }
    const QHeaderView *header = FView->horizontalHeader();
    // Walks logical columns. Example: five columns, column 2 hidden and column 4 not searchable,
    // gives Columns {0, 1, 3}.
    for (int column = 0; column < header->count(); ++column) {
        if (FSearchable(column) && !header->isSectionHidden(column))
            query.Columns.append(column);
    }
    return query;
}

void TZNFindController::ShowOnlyMatches(bool AOnly)
{
    TZNFilterCriteria criteria = FProxy.Criteria();
    // Without an active search the found condition is cleared rather than set from a pattern that
    // does not exist.
    if (AOnly && FFinder->IsActive()) {
        criteria.SetFound(FFinder->Pattern()->Query());
        criteria.SetActive(true);
    } else {
        criteria.ClearFound();
    }
    // The criteria start as a copy of the proxy's current ones, so other filter conditions pass
    // through unchanged.
    FSetCriteria(criteria);
}
