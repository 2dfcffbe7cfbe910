#pragma once

#include "jobs/ZNLogFilter.h"
#include "ZNCollation.h"

#include "jobs/ZNShownRowsProxy.h"

#include <vector>

class TZNReplTableModel;

// A typed replication value as a sort key: cells without a readable value
// (an invalid QVariant) come first.
double ZNReplSortKey(const QVariant &AValue);

// What the replication table shows while it is filtered or sorted (see
// TZNShownRowsProxy): rows that meet the filter box's criteria (on the texts
// the cells show), sorted by the typed values of a clicked column.
class TZNReplFilterProxy : public TZNShownRowsProxy
{
    Q_OBJECT
public:
    explicit TZNReplFilterProxy(TZNReplTableModel *ASource, QObject *AParent = nullptr);

    // Keys of a sort by AColumn found off the window's thread, one per row
    // from the first: ranks of a text column's texts, or a typed column's
    // values (see ZNReplSortKey).
    void TakeSortKeys(int AColumn, std::vector<quint32> ARanks, std::vector<double> AKeys);
    // Results of the criteria about to be set, found off the window's thread
    // (see TZNReplFilterer), one per row from the first: 1 passes, 2 not.
    void TakeFilterMarks(std::vector<quint8> AMarks) { FFilterMarks = std::move(AMarks); }

protected:
    bool Accepts(int ARow) const override;
    int Compare(int ARow1, int ARow2) const override;
    void PrepareSort() override;
    void CriteriaChanged(bool AMarksReady) override;

private:
    // A typed column's values as numbers, read once per row: a sort reads
    // each value many times. Cells without a readable value come first.
    double SortKey(int ASourceRow) const;
    QString SortText(int ASourceRow) const;
    void PrepareSortRanks() const;
    void ForgetKeys();

    TZNReplTableModel *FSource;
    mutable std::vector<double> FSortKeys;   // for the sort column, rows in order
    mutable std::vector<quint32> FSortRanks; // places of a text column's texts in the collation
    // The column the keys are of.
    mutable int FKeysColumn = -1;
    TZNCollation FCollation = TZNCollation::System();
    // Rows tested off the window's thread; 0: not tested (changed since).
    std::vector<quint8> FFilterMarks;
};
