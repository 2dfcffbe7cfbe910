#pragma once

#include "ZNLogFilter.h"

#include <QObject>
#include <QPointer>

class QStatusBar;
class QTimer;
class TZNFilterMatchesThread;
class TZNLogFilterProxy;
class TZNLogTableModel;
class TZNThread;

// Puts new criteria on the plain table: the records are tested on worker
// threads, with the progress in the status bar, and the table switches to
// the result in one step; records that arrive meanwhile are tested as they
// are shown. A request while one is under way replaces it. Small tables, and
// criteria that pass everything, take effect at once.
class TZNLogFilterer : public QObject
{
    Q_OBJECT
public:
    static constexpr int AtOnceBelow = 100000;

    TZNLogFilterer(TZNLogTableModel &AModel, TZNLogFilterProxy &AProxy, QStatusBar *AStatusBar,
                   QObject *AParent = nullptr);
    ~TZNLogFilterer() override;

    void Request(const TZNFilterCriteria &ACriteria);
    void Cancel();
    bool IsTesting() const { return !FThread.isNull(); }

private:
    void Ended(TZNThread *AThread);
    void ShowProgress();

    TZNLogTableModel &FModel;
    TZNLogFilterProxy &FProxy;
    QStatusBar *FStatusBar;
    QTimer *FProgressTimer;
    QPointer<TZNFilterMatchesThread> FThread;
};
