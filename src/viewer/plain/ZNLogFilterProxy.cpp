#include "plain/ZNLogFilterProxy.h"

#include "plain/ZNFilterMatches.h"
#include "plain/ZNLogTableModel.h"


TZNLogFilterProxy::TZNLogFilterProxy(TZNLogTableModel *ASource, QObject *AParent)
    : TZNShownRowsProxy(ASource, AParent), FSource(ASource)
{
}

bool TZNLogFilterProxy::Accepts(int ARow) const
{
    const TZNRecordStore &store = FSource->Store();
    // Tested already, off the window's thread.
    if (const int mark = store.FilterMark(ARow))
        return mark == 1;
    return Criteria().Matches([&](int AColumn) {
        const auto column =
            AColumn == TZNFilterCriteria::WholeLine ? OriginalRecordColumn : static_cast<TLogColumn>(AColumn);
        return std::make_pair(store.Text(ARow, column), store.HasValue(ARow, column));
    });
}

void TZNLogFilterProxy::SetPassingRows(std::vector<int> ARows)
{
    FPassing = std::move(ARows);
    FPassingAt = FSource->Store().Changes();
}

void TZNLogFilterProxy::ForEachPassing(int ACount, const std::function<void(int ARow)> &APass) const
{
    if (const std::optional<std::vector<int>> passing = std::exchange(FPassing, std::nullopt);
        passing && FPassingAt == FSource->Store().Changes() && ACount == FSource->Store().Count()) {
        for (const int row : *passing)
            APass(row);
        return;
    }
    // The marks of tens of millions of records in one walk; only the records
    // not tested off the window's thread are read.
    FSource->Store().ForEachFilterMark(0, ACount, [&](int ARow, int AMark) {
        if (AMark ? AMark == 1 : Accepts(ARow))
            APass(ARow);
    });
}

int TZNLogFilterProxy::Compare(int ARow1, int ARow2) const
{
    const auto column = static_cast<TLogColumn>(SortColumnSet());
    if (column == BookmarkColumn)
        return int(FSource->Bookmark(ARow1)) - int(FSource->Bookmark(ARow2));
    return FSource->Store().Compare(ARow1, ARow2, column);
}

void TZNLogFilterProxy::PrepareSort()
{
    FSource->PrepareSort(SortColumnSet());
}

void TZNLogFilterProxy::PrepareArrivals(int AFirst, int ALast)
{
    // A log being read in: its lines are read in long runs and tested as the
    // workers test them, not read and taken apart one by one.
    if (ALast - AFirst + 1 < ArrivalsTestedTogether)
        return;
    const TZNRecordStore &store = FSource->Store();
    FSource->SetFilterMarks(AFirst, ZNFilterMatches(store.Snapshot(AFirst, ALast + 1), Criteria(), store.CodePage()));
}

void TZNLogFilterProxy::CriteriaChanged(bool AMarksReady)
{
    if (!AMarksReady) {
        FPassing.reset();
        FSource->ClearFilterMarks();
    }
}
