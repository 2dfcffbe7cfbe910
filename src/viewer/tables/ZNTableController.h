#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QAbstractItemModel;
class QModelIndex;
class QRect;
class QStatusBar;
class TZNColumnValues;
class TZNFilterBox;
class TZNFilterCriteria;
class TZNFilterJob;
class TZNFindBar;
class TZNFindController;
class TZNFinder;
class TZNLogTableView;
class TZNShownRowsProxy;
class TZNSortJob;

// One table of the window and what works on it: its rows' model, the proxy
// that sorts and filters them, the sort and the filter done on workers, the
// filter box and the column's drop-down, the find bar, and the rows taken
// from a reader and not yet in the table. The plain table and the
// replication table each have one; the window only wires them to its panes.
class TZNTableController : public QObject
{
    Q_OBJECT
public:
    struct TParts
    {
        QAbstractItemModel *Model;
        TZNShownRowsProxy *Proxy;
        TZNLogTableView *View;
        TZNFilterBox *FilterBox;
        TZNFindBar *FindBar;
        QStatusBar *StatusBar;
        // The column focused when none was: the first one shown, or this.
        int FirstColumn;
    };

    TZNTableController(const TParts &AParts, QObject *AParent = nullptr);

    TZNLogTableView *View() const { return FParts.View; }
    // The model the view shows: the rows' own, or the proxy while the table
    // is sorted or filtered.
    QAbstractItemModel *ShownModel() const;
    // The row of the rows' model of an index of the shown model; -1 for none.
    int SourceRow(const QModelIndex &AShownIndex) const;
    int FocusedRow() const;
    // Focuses a row of the rows' model and brings it into sight; false when
    // the table does not show it (filtered out).
    bool FocusSourceRow(int ASourceRow);

    // A click on a column's header: sorts by it, a second click reverses,
    // Ctrl+click returns to the rows' own order. The order is found on
    // workers and SortBy follows.
    void HeaderClicked(int ALogical);
    // Sorts by a column at once (-1: the rows' own order).
    void SortBy(int AColumn, Qt::SortOrder AOrder);
    TZNSortJob *Sorter() const { return FSorter; }

    // New criteria, tested on workers when the table is big.
    void SetCriteria(const TZNFilterCriteria &ACriteria);
    // The drop-down of a column's filter, once its values are collected.
    void ShowFilterPopup(int AColumn, const QRect &AGlobalSectionRect);
    TZNColumnValues *ColumnValues() const { return FColumnValues; }

    TZNFindController *Find() const { return FFind; }
    TZNFinder *Finder() const;

    // Another log: the rows, those waiting and the work on them go.
    virtual void Clear();
    // Rows taken from a reader wait to be put into the table.
    virtual bool HasPending() const = 0;
    // Puts waiting rows into the table until ADeadline.
    virtual void DrainSlice(QDeadlineTimer ADeadline) = 0;

    // "Записей: N", and the rows the filter lets through when it is on.
    QString CountText() const;

signals:
    // The view shows another model (and so another selection model).
    void ShownModelChanged();
    // The focused row changed, or its values did; -1: no row is focused.
    void FocusedRowChanged(int ASourceRow);
    // The rows, or the rows shown, changed in number.
    void CountChanged();

protected:
    // The derived table's jobs, once it has made them; AWholeRecord and
    // ASearchable tell the columns the find bar searches (TZNFindController).
    void Wire(TZNSortJob *ASorter, TZNFilterJob *AFilterer, TZNFinder *AFinder, QList<int> AWholeRecord,
              std::function<bool(int AColumn)> ASearchable);
    // Collects a column's values for its drop-down (ColumnValues).
    virtual void CollectValues(int AColumn, const QRect &AGlobalSectionRect) = 0;
    // Shows the proxy while the table is filtered or sorted, the rows' model
    // otherwise, keeping the focused row.
    void UpdateShownModel();
    // Focuses the first shown row, in the first column shown.
    void FocusFirstRow();

    TParts FParts;

private:
    void ConnectFocus();

    TZNSortJob *FSorter = nullptr;
    TZNFilterJob *FFilterer = nullptr;
    TZNColumnValues *FColumnValues;
    TZNFindController *FFind = nullptr;
};
