#pragma once

#include "jobs/ZNFinder.h"

class TZNLogTableModel;

// Find over the plain table: the records are searched in their lines as the
// log holds them, or in the texts of the columns asked for (edits included).
class TZNLogFinder : public TZNFinder
{
    Q_OBJECT
public:
    TZNLogFinder(TZNLogTableModel &AModel, QTableView *AView, std::function<int(const QModelIndex &)> ASourceRow,
                 QStatusBar *AStatusBar, QObject *AParent = nullptr);

protected:
    TZNFindPattern Compile(const TZNFindQuery &AQuery) const override;
    void SearchAll(const TZNFindPattern &APattern) override;
    TResults Results(TZNThread *AThread) override;
    bool Test(const TZNFindPattern &APattern, int ARow) const override;

private:
    TZNLogTableModel &FModel;
};
