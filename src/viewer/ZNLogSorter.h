#pragma once

#include "ZNLogColumns.h"

#include <QObject>
#include <QPointer>

class QStatusBar;
class QTimer;
class TZNLogTableModel;
class TZNSortKeysThread;
class TZNThread;

// Prepares a sort of the plain table by a column: the records' keys are
// found on worker threads, with the progress in the status bar, while the
// window goes on; a request while one is under way replaces it. Ready says
// when the table can be sorted with cheap comparisons. Small tables are
// prepared at once.
class TZNLogSorter : public QObject
{
    Q_OBJECT
public:
    // Fewer records than this are ranked on the window's thread.
    static constexpr int AtOnceBelow = 100000;

    TZNLogSorter(TZNLogTableModel &AModel, QStatusBar *AStatusBar, QObject *AParent = nullptr);
    ~TZNLogSorter() override;

    void Request(int AColumn, Qt::SortOrder AOrder);
    void Cancel();
    bool IsPreparing() const { return !FThread.isNull(); }
    // The sort being prepared.
    int Column() const { return FColumn; }
    Qt::SortOrder Order() const { return FOrder; }

signals:
    void Ready(int AColumn, Qt::SortOrder AOrder);

private:
    void Ended(TZNThread *AThread);
    void ShowProgress();

    TZNLogTableModel &FModel;
    QStatusBar *FStatusBar;
    QTimer *FProgressTimer;
    QPointer<TZNSortKeysThread> FThread;
    int FColumn = -1;
    Qt::SortOrder FOrder = Qt::AscendingOrder;
};
