/*
 * Picks the order a header click asks for; a sort still being prepared counts as the one set, so a
 * second click on its column turns it descending.
 */
#include "jobs/ZNSortJob.h"

using namespace Qt::StringLiterals;

TZNSortJob::TZNSortJob(QStatusBar *AStatusBar, QObject *AParent) : TZNWorkerJob(AStatusBar, u"Сортировка"_s, AParent)
{
}

Qt::SortOrder TZNSortJob::OrderForClick(int AColumn, int ASetColumn, Qt::SortOrder ASetOrder) const
{
    const int column = IsPreparing() ? FColumn : ASetColumn;
    const Qt::SortOrder order = IsPreparing() ? FOrder : ASetOrder;
    return column == AColumn && order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
}
