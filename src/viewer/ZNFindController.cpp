/*
 * Wires the find bar to the finder and the plain table. Edits to the query restart the search,
 * next and previous step through the matches, and closing the bar ends the search and returns
 * focus to the view. The count in the bar is refreshed by a 150 ms single-shot timer. Finder
 * changes, layout changes of the proxy and ShownModelChanged all start that timer, and an error
 * stops it. "Show only matches" edits a copy of the proxy's criteria and hands it to FSetCriteria.
 * The proxy's FilterChanged sets the check box back from the criteria.
 */
#include "ZNFindController.h"

#include "ZNFindBar.h"
#include "ZNFindHighlight.h"
#include "ZNLogFilterProxy.h"
#include "ZNLogFinder.h"
#include "ZNLogTableModel.h"

#include <QHeaderView>
#include <QTableView>
#include <QTimer>

TZNFindController::TZNFindController(TZNFindBar *ABar, QTableView *AView, TZNLogTableModel &AModel,
                                     TZNLogFilterProxy &AProxy, std::function<int(const QModelIndex &)> ASourceRow,
                                     std::function<void(const TZNFilterCriteria &)> ASetCriteria,
                                     QStatusBar *AStatusBar, QObject *AParent)
    : QObject(AParent), FBar(ABar), FView(AView), FProxy(AProxy), FSetCriteria(std::move(ASetCriteria)),
      FFinder(new TZNLogFinder(AModel, AView, std::move(ASourceRow), AStatusBar, this)), FCountTimer(new QTimer(this))
{
    // The delegate reads the finder's spans, and each Changed repaints the viewport, so the cell
    // marks follow the search.
    FView->setItemDelegate(new TZNFindHighlightDelegate(FFinder, FView));
    connect(FBar, &TZNFindBar::QueryChanged, this, [this] {
        FFinder->Request(Query());
        // With "only matches" checked, the filter is rebuilt from the new pattern. An empty or
        // invalid query leaves the finder inactive, which clears the condition.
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
    connect(FCountTimer, &QTimer::timeout, this, [this] {
        if (FFinder->IsSearching())
            FBar->ShowSearching();
        else if (FFinder->IsActive())
            FBar->ShowCount(FFinder->ShownCount(), FFinder->Count());
        else
            FBar->ShowCount(0, 0);
    });
    connect(FFinder, &TZNLogFinder::Changed, this, [this](const QString &AError) {
        if (!AError.isEmpty()) {
            FCountTimer->stop();
            FBar->ShowError(AError);
        } else if (!FCountTimer->isActive()) {
            FCountTimer->start();
        }
        FView->viewport()->update();
    });
    // Rows filtered or re-sorted change the shown count, so a layout change starts the timer
    // again.
    connect(&FProxy, &QAbstractItemModel::layoutChanged, FCountTimer, qOverload<>(&QTimer::start));
    // Cleared or replaced in the filter box, the condition unchecks the box.
    connect(&FProxy, &TZNLogFilterProxy::FilterChanged, FBar,
            [this] { FBar->SetOnlyMatches(FProxy.Criteria().Found() != nullptr); });
}

void TZNFindController::Step(bool AForward)
{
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
    // Columns stay empty for an in-line search; the finder then tests each record's whole original
    // line.
    TZNFindQuery query{FBar->Text(), FBar->IsRegex(), FBar->MatchCase(), {}};
    if (FBar->InLine())
        return query;
    const QHeaderView *header = FView->horizontalHeader();
    for (int column = 0; column < ZN_LOG_COLUMN_COUNT; ++column) {
        // Only columns visible in the header are searched, and never the bookmark column.
        if (column != BookmarkColumn && !header->isSectionHidden(column))
            query.Columns.append(TLogColumn(column));
    }
    return query;
}

void TZNFindController::ShowOnlyMatches(bool AOnly)
{
    TZNFilterCriteria criteria = FProxy.Criteria();
    // With no active search, turning the option on clears the found condition instead, so the
    // filter never holds a stale pattern.
    if (AOnly && FFinder->IsActive()) {
        criteria.SetFound(FFinder->Pattern()->Query());
        criteria.SetActive(true);
    } else {
        criteria.ClearFound();
    }
    FSetCriteria(criteria);
}
