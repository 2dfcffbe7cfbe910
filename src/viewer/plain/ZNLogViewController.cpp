#include "plain/ZNLogViewController.h"

#include "plain/ZNLogFilterer.h"
#include "plain/ZNLogFilterProxy.h"
#include "plain/ZNLogFinder.h"
#include "plain/ZNLogSorter.h"
#include "plain/ZNLogTableModel.h"
#include "tables/ZNColumnValues.h"
#include "tables/ZNFindHighlight.h"
#include "tables/ZNLogTableView.h"
#include "ZNReadStringsFromEndThread.h"

#include <QStatusBar>

using namespace Qt::StringLiterals;

TZNLogViewController::TZNLogViewController(TZNLogTableModel *AModel, TZNLogFilterProxy *AProxy,
                                           TZNLogTableView *AView, TZNFilterBox *AFilterBox, TZNFindBar *AFindBar,
                                           QStatusBar *AStatusBar, QObject *AParent)
    : TZNTableController({AModel, AProxy, AView, AFilterBox, AFindBar, AStatusBar, DateColumn}, AParent),
      FModel(AModel), FProxy(AProxy), FLogSorter(new TZNLogSorter(*AModel, *AProxy, AStatusBar, this)),
      FFilterer(new TZNLogFilterer(*AModel, *AProxy, AStatusBar, this))
{
    auto *finder = new TZNLogFinder(*AModel, AView, [this](const QModelIndex &AIndex) { return SourceRow(AIndex); },
                                    AStatusBar);
    AView->setItemDelegate(new TZNFindHighlightDelegate(finder, AView));
    // The whole record is its line as the log holds it: every field is in it.
    Wire(FLogSorter, FFilterer, finder, {}, [](int AColumn) { return AColumn != BookmarkColumn; });
    connect(FModel, &TZNLogTableModel::RecordsLost, this, [AStatusBar] {
        if (AStatusBar)
            AStatusBar->showMessage(u"Лог обрезан, а копии с его последними записями рядом с ним нет: "
                                    u"записи, добавленные перед ротацией, могли потеряться"_s);
    });
    // The focused record grew (the log's unfinished last line): the panes follow.
    connect(FModel, &TZNLogTableModel::RecordReplaced, this, [this](int ARow) {
        if (FocusedRow() == ARow)
            emit FocusedRowChanged(ARow);
    });
}

void TZNLogViewController::CollectValues(int AColumn, const QRect &AGlobalSectionRect)
{
    ColumnValues()->Collect(FModel->Store(), TLogColumn(AColumn), AGlobalSectionRect);
}

void TZNLogViewController::Clear()
{
    TZNTableController::Clear();
    FReader = nullptr;
    FDrain.Clear();
    FModel->Clear();
}

void TZNLogViewController::Take(TZNReadStringsFromEndThread &AReader, bool ANewRecords)
{
    if (ANewRecords || FDrain.PendingCount() < MaxPendingLines)
        FDrain.Take(AReader, ANewRecords);
}

void TZNLogViewController::DrainSlice(QDeadlineTimer ADeadline)
{
    if (!FDrain.HasPending())
        return;
    TZNLogTableView *view = View();
    const bool newestFocused = IsNewestOrNoneFocused();
    const int rowsBefore = FModel->rowCount();
    const int focusedRowBefore = view->currentIndex().row();
    do {
        FDrain.InsertInto(*FModel, ADeadline, DrainRunLength);
        // A reader held back by its full queue goes on once the table has
        // caught up; its lines fill the rest of this slice.
        if (FReader && FDrain.PendingCount() < MaxPendingLines / 2)
            FDrain.Take(*FReader, false);
    } while (FDrain.HasPending() && !ADeadline.hasExpired());
    emit CountChanged();
    // A user watching the newest record keeps watching the newest; one who
    // focused an older record keeps it, where it stands on the screen.
    if (FModel->rowCount() != rowsBefore) {
        if (newestFocused)
            FocusFirstRow();
        else
            view->KeepFocusedRowInPlace(focusedRowBefore);
    }
}

bool TZNLogViewController::IsNewestOrNoneFocused() const
{
    const QModelIndex current = View()->currentIndex();
    return !current.isValid() || current.row() == 0;
}
