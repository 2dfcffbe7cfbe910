#pragma once

#include "jobs/ZNFinder.h"

#include <vector>

class TZNReplTableModel;

// Find over the replication table: the rows are searched in the texts their
// cells show, or in their whole events.
class TZNReplFinder : public TZNFinder
{
    Q_OBJECT
public:
    TZNReplFinder(TZNReplTableModel &AModel, QTableView *AView, std::function<int(const QModelIndex &)> ASourceRow,
                  QStatusBar *AStatusBar, QObject *AParent = nullptr);

protected:
    TZNFindPattern Compile(const TZNFindQuery &AQuery) const override;
    void SearchAll(const TZNFindPattern &APattern) override;
    TResults Results(TZNThread *AThread) override;
    bool Test(const TZNFindPattern &APattern, int ARow) const override;

private:
    TZNReplTableModel &FModel;
    // Rows edited while the workers search: what they found there is stale.
    std::vector<int> FEdited;
};
