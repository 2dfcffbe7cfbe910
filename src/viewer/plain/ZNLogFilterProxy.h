#pragma once

#include "jobs/ZNShownRowsProxy.h"

#include <optional>
#include <vector>

class TZNLogTableModel;

// What the plain table shows of its records while it is filtered or sorted
// (see TZNShownRowsProxy): sorted textually by a column, filtered by the
// records' marks where a worker tested them, by their texts elsewhere.
class TZNLogFilterProxy : public TZNShownRowsProxy
{
    Q_OBJECT
public:
    // Arrivals in one batch from this many on are tested together.
    static constexpr int ArrivalsTestedTogether = 64;

    explicit TZNLogFilterProxy(TZNLogTableModel *ASource, QObject *AParent = nullptr);
    // The rows that passed the criteria about to be set, found as their
    // marks were applied: the next pass over the rows takes them instead of
    // walking the marks, unless a record has changed since.
    void SetPassingRows(std::vector<int> ARows);

protected:
    bool Accepts(int ARow) const override;
    void ForEachPassing(int ACount, const std::function<void(int ARow)> &APass) const override;
    int Compare(int ARow1, int ARow2) const override;
    void PrepareSort() override;
    void PrepareArrivals(int AFirst, int ALast) override;
    void CriteriaChanged(bool AMarksReady) override;

private:
    TZNLogTableModel *FSource;
    mutable std::optional<std::vector<int>> FPassing;
    // The store's count of changes when FPassing was found.
    quint64 FPassingAt = 0;
};
