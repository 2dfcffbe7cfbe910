#pragma once

#include "ZNFindMatches.h"

#include <QObject>

#include <functional>

class QStatusBar;
class QTableView;
class QTimer;
class TZNFilterCriteria;
class TZNFindBar;
class TZNLogFilterProxy;
class TZNLogFinder;
class TZNLogTableModel;

// Find in the plain table: the bar's query searched by the finder, the
// matches marked in the view's cells, the count in the bar, and "show only
// matches" put into the filter through ASetCriteria.
class TZNFindController : public QObject
{
    Q_OBJECT
public:
    TZNFindController(TZNFindBar *ABar, QTableView *AView, TZNLogTableModel &AModel, TZNLogFilterProxy &AProxy,
                      std::function<int(const QModelIndex &)> ASourceRow,
                      std::function<void(const TZNFilterCriteria &)> ASetCriteria, QStatusBar *AStatusBar,
                      QObject *AParent = nullptr);

    TZNLogFinder *Finder() const { return FFinder; }
    // F3 / Shift+F3: a step through the matches, or the bar when nothing is searched.
    void Step(bool AForward);
    // The shown model changed: the count among its rows is due again.
    void ShownModelChanged();

private:
    // The bar's query, in the columns shown or the whole line.
    TZNFindQuery Query() const;
    void ShowOnlyMatches(bool AOnly);

    TZNFindBar *FBar;
    QTableView *FView;
    TZNLogFilterProxy &FProxy;
    std::function<void(const TZNFilterCriteria &)> FSetCriteria;
    TZNLogFinder *FFinder;
    QTimer *FCountTimer;
};
