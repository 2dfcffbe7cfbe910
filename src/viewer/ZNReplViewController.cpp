/*
 * Connects the replication table's model, proxy and view to the shared table controller, and adds
 * a sorter, a filterer and a finder made for this model. Rows waiting to be shown are kept in
 * FPending. DrainSlice moves them into the model in runs until a deadline.
 */
#include "ZNReplViewController.h"

#include "ZNColumnValues.h"
#include "ZNReplFilterProxy.h"
#include "ZNReplFilterer.h"
#include "ZNReplFinder.h"
#include "ZNReplSorter.h"
#include "ZNReplTableModel.h"
#include "ZNReplTableView.h"

TZNReplViewController::TZNReplViewController(TZNReplTableModel *AModel, TZNReplFilterProxy *AProxy,
                                             TZNReplTableView *AView, TZNFilterBox *AFilterBox,
                                             TZNFindBar *AFindBar, QStatusBar *AStatusBar, QObject *AParent)
    : TZNTableController({AModel, AProxy, AView, AFilterBox, AFindBar, AStatusBar, replRecord}, AParent),
      FModel(AModel), FProxy(AProxy), FReplSorter(new TZNReplSorter(*AModel, *AProxy, AStatusBar, this)),
      FFilterer(new TZNReplFilterer(*AModel, *AProxy, AStatusBar, this))
{
    // The finder turns view indexes into source rows through the controller.
    auto *finder = new TZNReplFinder(*AModel, AView,
                                     [this](const QModelIndex &AIndex) { return SourceRow(AIndex); }, AStatusBar);
    AView->SetFinder(finder);
    // The predicate accepts every column.
    Wire(FReplSorter, FFilterer, finder, [](int) { return true; });
}

void TZNReplViewController::CollectValues(int AColumn, const QRect &AGlobalSectionRect)
{
    // The rows are taken apart on a worker.
    ColumnValues()->Collect(*FModel, AColumn, AGlobalSectionRect);
}

void TZNReplViewController::Clear()
{
    TZNTableController::Clear();
    // Pending rows are dropped before the model is cleared, so rows from the old log are not
    // appended afterwards.
    FPending.clear();
    FModel->Clear();
}

void TZNReplViewController::DrainSlice(QDeadlineTimer ADeadline)
{
    if (FPending.empty())
        return;
    // The do-while appends at least one run even when the deadline has already passed, so each
    // slice makes progress.
    do
        FModel->Append(FPending, DrainRunLength);
    while (!FPending.empty() && !ADeadline.hasExpired());
    emit CountChanged();
    // Focus goes to the first row once rows arrive and nothing is current.
    if (!View()->currentIndex().isValid())
        FocusFirstRow();
}
