/*
 * Ties one log table's view, its sorting and filtering proxy, the filter box, the header
 * drop-downs and the find controller together. Header clicks and filter choices go to worker jobs
 * through Request. Their results come back as SortBy and as the proxy's FilterChanged.
 * UpdateShownModel then switches the view between the rows' own model and the proxy, keeping the
 * focused source row and hooking the new selection model. The derived class must call Wire before
 * sorting, filtering, Clear or Finder are used, since those members start null.
 */
#include "tables/ZNTableController.h"

#include "jobs/ZNFilterJob.h"
#include "jobs/ZNLogFilter.h"
#include "jobs/ZNShownRowsProxy.h"
#include "jobs/ZNSortJob.h"
#include "tables/ZNColumnValues.h"
#include "tables/ZNFilterBox.h"
#include "tables/ZNFilterPopup.h"
#include "tables/ZNFindController.h"
#include "tables/ZNLogTableView.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>

using namespace Qt::StringLiterals;

TZNTableController::TZNTableController(const TParts &AParts, QObject *AParent)
    : QObject(AParent), FParts(AParts), FColumnValues(new TZNColumnValues(this))
{
    TZNShownRowsProxy *proxy = FParts.Proxy;
    TZNFilterBox *box = FParts.FilterBox;
    // The header marks a column as filtered only while the criteria are active and hold a filter
    // for that column.
    FParts.View->FilterHeader()->SetFiltered(
        [proxy](int ALogical) { return proxy->IsFiltering() && proxy->Criteria().ForColumn(ALogical); });
    connect(FParts.View->FilterHeader(), &TZNFilterHeader::FilterButtonClicked, this,
            &TZNTableController::ShowFilterPopup);
    connect(FParts.View->horizontalHeader(), &QHeaderView::sectionClicked, this, &TZNTableController::HeaderClicked);
    connect(FColumnValues, &TZNColumnValues::Ready, this,
            [this, proxy](int AColumn, const QStringList &AValues, const QRect &ASectionRect) {
                // The drop-down starts from the column's current filter, belongs to the window and
                // is deleted when closed.
                auto *popup = new TZNFilterPopup(AColumn, AValues, proxy->Criteria().ForColumn(AColumn),
                                                 FParts.View->window());
                popup->setAttribute(Qt::WA_DeleteOnClose);
                connect(popup, &TZNFilterPopup::FilterChosen, this,
                        [this, proxy](int AChosenColumn, std::optional<TZNColumnFilter> AFilter) {
                            TZNFilterCriteria criteria = proxy->Criteria();
                            if (AFilter) {
                                criteria.SetColumnFilter(*AFilter);
                                criteria.SetActive(true);
                            } else {
                                criteria.ClearColumn(AChosenColumn);
                            }
                            SetCriteria(criteria);
                        });
                popup->PopupBelow(ASectionRect);
            });
    connect(proxy, &TZNShownRowsProxy::FilterChanged, this, [this, proxy, box] {
        // The model is swapped first, so the focus check below sees the view's new model.
        UpdateShownModel();
        // The focused row filtered out: the first row shown takes its place,
        // so that the panes never show a row the table does not.
        if (!FParts.View->currentIndex().isValid()) {
            if (ShownModel()->rowCount() > 0)
                FocusFirstRow();
            else
                emit FocusedRowChanged(-1);
        }
        emit CountChanged();
        const TZNFilterCriteria &criteria = proxy->Criteria();
        QAbstractItemModel *model = FParts.Model;
        // The box shows the criteria as text, with columns named by the rows' model's captions.
        box->SetFilter(criteria.Text([model](int AColumn) {
                           return model->headerData(AColumn, Qt::Horizontal).toString();
                       }),
                       criteria.IsActive());
        // Repaints the header so the filter buttons show the new criteria.
        FParts.View->horizontalHeader()->viewport()->update();
    });
    // Toggling keeps the criteria and only switches them on or off.
    connect(box, &TZNFilterBox::ActiveToggled, this, [this, proxy](bool AActive) {
        TZNFilterCriteria criteria = proxy->Criteria();
        criteria.SetActive(AActive);
        SetCriteria(criteria);
    });
    // Default-built criteria drop every column filter.
    connect(box, &TZNFilterBox::ClearRequested, this, [this] { SetCriteria({}); });
    // Hooks the selection model the view has now; UpdateShownModel hooks each later one.
    ConnectFocus();
}

void TZNTableController::Wire(TZNSortJob *ASorter, TZNFilterJob *AFilterer, TZNFinder *AFinder,
                             QList<int> AWholeRecord, std::function<bool(int AColumn)> ASearchable)
{
    FSorter = ASorter;
    FFilterer = AFilterer;
    connect(FSorter, &TZNSortJob::Ready, this, &TZNTableController::SortBy);
    FFind = new TZNFindController(FParts.FindBar, FParts.View, AFinder, *FParts.Proxy, std::move(AWholeRecord),
                                  std::move(ASearchable),
                                  [this](const TZNFilterCriteria &ACriteria) { SetCriteria(ACriteria); }, this);
    // The find controller follows each swap between the rows' model and the proxy.
    connect(this, &TZNTableController::ShownModelChanged, FFind, &TZNFindController::ShownModelChanged);
}

void TZNTableController::Clear()
{
    // Stops the workers' pending work so no late result lands on the next log.
    FSorter->Cancel();
    FFilterer->Cancel();
    FColumnValues->Cancel();
}

void TZNTableController::SetCriteria(const TZNFilterCriteria &ACriteria)
{
    FFilterer->Request(ACriteria);
}

TZNFinder *TZNTableController::Finder() const
{
    return FFind->Finder();
}

QAbstractItemModel *TZNTableController::ShownModel() const
{
    return FParts.View->model();
}

int TZNTableController::SourceRow(const QModelIndex &AShownIndex) const
{
    if (!AShownIndex.isValid())
        return -1;
    // An index of the proxy is mapped back; one of the rows' model is its own row. For example,
    // proxy row 0 showing source row 7 gives 7.
    return AShownIndex.model() == FParts.Proxy ? FParts.Proxy->mapToSource(AShownIndex).row() : AShownIndex.row();
}

int TZNTableController::FocusedRow() const
{
    return SourceRow(FParts.View->currentIndex());
}

void TZNTableController::HeaderClicked(int ALogical)
{
    if (QApplication::keyboardModifiers() & Qt::ControlModifier) {
        // Cancelling first keeps a sort still under way from reapplying an order after the rows'
        // own order is set.
        FSorter->Cancel();
        SortBy(-1, Qt::AscendingOrder);
        return;
    }
    // The job picks the order from the proxy's current sort column and order, then answers through
    // Ready, which calls SortBy.
    FSorter->Request(ALogical, FSorter->OrderForClick(ALogical, FParts.Proxy->SortColumnSet(),
                                                      FParts.Proxy->SortOrderSet()));
}

void TZNTableController::SortBy(int AColumn, Qt::SortOrder AOrder)
{
    QHeaderView *header = FParts.View->horizontalHeader();
    FParts.Proxy->SetSort(AColumn, AOrder);
    // Column -1 hides the indicator and leaves its last position alone.
    if (AColumn >= 0)
        header->setSortIndicator(AColumn, AOrder);
    header->setSortIndicatorShown(AColumn >= 0);
    // Unsorting may leave the proxy unneeded, so the view may go back to the rows' model.
    UpdateShownModel();
    // The focused row moved with the new order: keep it in sight.
    if (FParts.View->currentIndex().isValid())
        FParts.View->scrollTo(FParts.View->currentIndex());
}

void TZNTableController::ShowFilterPopup(int AColumn, const QRect &AGlobalSectionRect)
{
    // The values come from a worker; the drop-down opens when they are in.
    CollectValues(AColumn, AGlobalSectionRect);
}

void TZNTableController::UpdateShownModel()
{
    QAbstractItemModel *model = FParts.Model;
    TZNShownRowsProxy *proxy = FParts.Proxy;
    TZNLogTableView *view = FParts.View;
    QAbstractItemModel *wanted = proxy->IsNeeded() ? static_cast<QAbstractItemModel *>(proxy) : model;
    // Nothing changes when the view already shows the wanted model, so focus and selection stay as
    // they are.
    if (ShownModel() == wanted)
        return;
    // The focus is read as a source row before the swap, because indexes of the old model mean
    // nothing to the new one.
    const QModelIndex current = view->currentIndex();
    const int sourceRow = SourceRow(current);
    const int column = current.isValid() ? current.column() : FParts.FirstColumn;
    // Attach comes before setModel, and Detach after the view has let go of the proxy.
    if (wanted == proxy)
        proxy->Attach();
    QItemSelectionModel *oldSelection = view->selectionModel();
    view->setModel(wanted);
    // setModel gives the view a new selection model and leaves the old one to the caller.
    delete oldSelection;
    ConnectFocus();
    if (wanted == model)
        proxy->Detach();
    // Focus is restored only if the row is still shown; a filtered-out row maps to an invalid
    // index.
    if (sourceRow >= 0) {
        const QModelIndex source = model->index(sourceRow, column);
        const QModelIndex shown = wanted == proxy ? proxy->mapFromSource(source) : source;
        if (shown.isValid()) {
            view->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect
                                                               | QItemSelectionModel::Rows);
            view->scrollTo(shown);
        }
    }
    emit ShownModelChanged();
}

bool TZNTableController::FocusSourceRow(int ASourceRow)
{
    QAbstractItemModel *shown = ShownModel();
    // Rows outside the rows' model are refused before any mapping.
    if (ASourceRow < 0 || ASourceRow >= FParts.Model->rowCount())
        return false;
    const QModelIndex current = FParts.View->currentIndex();
    const int column = current.isValid() ? current.column() : FParts.FirstColumn;
    const QModelIndex source = FParts.Model->index(ASourceRow, column);
    const QModelIndex index = shown == FParts.Model ? source : FParts.Proxy->mapFromSource(source);
    if (!index.isValid())
        return false;
    FParts.View->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    FParts.View->scrollTo(index);
    return true;
}

void TZNTableController::FocusFirstRow()
{
    QAbstractItemModel *shown = ShownModel();
    if (shown->rowCount() == 0)
        return;
    // The section at the header's left edge gives the column; with no section there (-1),
    // FirstColumn is used.
    const int firstColumn = FParts.View->horizontalHeader()->logicalIndexAt(0);
    FParts.View->selectionModel()->setCurrentIndex(shown->index(0, firstColumn >= 0 ? firstColumn : FParts.FirstColumn),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TZNTableController::ConnectFocus()
{
    // Each model change brings a new selection model.
    connect(FParts.View->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &ACurrent) {
                const int row = SourceRow(ACurrent);
                // Rows of -1 are not sent; the FilterChanged handler reports the loss of focus
                // itself.
                if (row >= 0)
                    emit FocusedRowChanged(row);
            });
}

QString TZNTableController::CountText() const
{
    const int total = FParts.Model->rowCount();
    // With 1000 rows and 37 let through, this gives "Записей: 1000, с учетом фильтра: 37".
    if (FParts.Proxy->IsFiltering())
        return u"Записей: %1, с учетом фильтра: %2"_s.arg(total).arg(FParts.Proxy->rowCount());
    return u"Записей: %1"_s.arg(total);
}
