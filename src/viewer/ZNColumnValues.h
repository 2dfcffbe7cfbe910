#pragma once

#include "ZNLogColumns.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>

class TZNDistinctValuesThread;
class TZNRecordStore;
class TZNThread;

// Collects the distinct values of a plain-table column for its filter
// drop-down on a worker thread, so that the window stays responsive over a
// log of millions of records. A new request cancels the one under way; a
// wait cursor shows meanwhile.
class TZNColumnValues : public QObject
{
    Q_OBJECT
public:
    explicit TZNColumnValues(QObject *AParent = nullptr) : QObject(AParent) {}
    ~TZNColumnValues() override;

    // ASectionRect: where the drop-down is to appear (global coordinates).
    void Collect(const TZNRecordStore &AStore, TLogColumn AColumn, const QRect &ASectionRect);
    void Cancel();
    bool IsCollecting() const { return !FThread.isNull(); }

signals:
    void Ready(int AColumn, const QStringList &AValues, const QRect &ASectionRect);

private:
    void Ended(TZNThread *AThread);

    QPointer<TZNDistinctValuesThread> FThread;
    QRect FSectionRect;
};
