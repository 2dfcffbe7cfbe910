#pragma once

#include "ZNFindMatches.h"

#include <QObject>

#include <functional>

class QTableView;
class QTimer;
class TZNFilterCriteria;
class TZNFindBar;
class TZNFinder;
class TZNShownRowsProxy;

// Find in one table: the bar's query searched by the finder, the count in
// the bar, and "show only matches" put into the table's filter through
// ASetCriteria. The view marks the matches in its cells itself.
class TZNFindController : public QObject
{
    Q_OBJECT
public:
    // AWholeRecord: the columns searched in the whole record, every field
    // shown or not (none: the record's raw line, which holds them all);
    // ASearchable tells those searched, when shown, with "only the columns shown".
    TZNFindController(TZNFindBar *ABar, QTableView *AView, TZNFinder *AFinder, TZNShownRowsProxy &AProxy,
                      QList<int> AWholeRecord, std::function<bool(int AColumn)> ASearchable,
                      std::function<void(const TZNFilterCriteria &)> ASetCriteria, QObject *AParent = nullptr);

    TZNFinder *Finder() const { return FFinder; }
    TZNFindBar *Bar() const { return FBar; }
    // F3 / Shift+F3: a step through the matches, or the bar when nothing is searched.
    void Step(bool AForward);
    // The shown model changed: the count among its rows is due again.
    void ShownModelChanged();

private:
    // The bar's query, in the whole record or in the columns shown.
    TZNFindQuery Query() const;
    void ShowOnlyMatches(bool AOnly);

    TZNFindBar *FBar;
    QTableView *FView;
    TZNFinder *FFinder;
    TZNShownRowsProxy &FProxy;
    QList<int> FWholeRecord;
    std::function<bool(int)> FSearchable;
    std::function<void(const TZNFilterCriteria &)> FSetCriteria;
    QTimer *FCountTimer;
};
