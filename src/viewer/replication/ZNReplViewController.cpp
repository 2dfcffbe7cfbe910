#include "replication/ZNReplViewController.h"

#include "replication/ZNReplFilterer.h"
#include "replication/ZNReplFilterProxy.h"
#include "replication/ZNReplFinder.h"
#include "replication/ZNReplSorter.h"
#include "replication/ZNReplTableModel.h"
#include "replication/ZNReplTableView.h"
#include "tables/ZNColumnValues.h"

namespace {

class TReplValuesThread : public TZNThread
{
public:
    TReplValuesThread(TZNReplRows ARows, int AColumn) : FRows(std::move(ARows)), FColumn(AColumn) {}
    const QStringList &Values() const { return FValues; }

protected:
    void Execute() override
    {
        FValues = ZNReplDistinctValues(FRows, FColumn, TZNCollation::System(), &TerminatedFlag(),
                                       QThread::idealThreadCount());
    }

private:
    TZNReplRows FRows;
    int FColumn;
    QStringList FValues;
};

} // namespace

TZNReplViewController::TZNReplViewController(TZNReplTableModel *AModel, TZNReplFilterProxy *AProxy,
                                             TZNReplTableView *AView, TZNFilterBox *AFilterBox,
                                             TZNFindBar *AFindBar, QStatusBar *AStatusBar, QObject *AParent)
    : TZNTableController({AModel, AProxy, AView, AFilterBox, AFindBar, AStatusBar, replRecord}, AParent),
      FModel(AModel), FProxy(AProxy), FReplSorter(new TZNReplSorter(*AModel, *AProxy, AStatusBar, this)),
      FFilterer(new TZNReplFilterer(*AModel, *AProxy, AStatusBar, this))
{
    auto *finder = new TZNReplFinder(*AModel, AView,
                                     [this](const QModelIndex &AIndex) { return SourceRow(AIndex); }, AStatusBar);
    AView->SetFinder(finder);
    // The whole record: the event as the log holds it, and every value as
    // its cell shows it, since some are not in the event's text as shown
    // (the kind of reception, a duration or a date in the regional form).
    QList<int> wholeRecord;
    for (int column = 0; column < ZN_REPL_PARAM_COUNT; ++column)
        wholeRecord.append(column);
    Wire(FReplSorter, FFilterer, finder, wholeRecord, [](int) { return true; });
}

void TZNReplViewController::CollectValues(int AColumn, const QRect &AGlobalSectionRect)
{
    // The rows are taken apart on a worker.
    auto *thread = new TReplValuesThread(ZNReplRowsOf(*FModel), AColumn);
    ColumnValues()->Collect(thread, AColumn, [thread] { return thread->Values(); }, AGlobalSectionRect);
}

void TZNReplViewController::Clear()
{
    TZNTableController::Clear();
    FPending.clear();
    FModel->Clear();
}

void TZNReplViewController::DrainSlice(QDeadlineTimer ADeadline)
{
    if (FPending.empty())
        return;
    do
        FModel->Append(FPending, DrainRunLength);
    while (!FPending.empty() && !ADeadline.hasExpired());
    emit CountChanged();
    if (!View()->currentIndex().isValid())
        FocusFirstRow();
}
