#pragma once

#include "ZNLogColumns.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <functional>

class TZNRecordStore;
class TZNReplTableModel;
class TZNThread;

// Collects the distinct values of a column for its filter drop-down on a
// worker thread, so that the window stays responsive over a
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
    // The same for a column of the replication table.
    void Collect(const TZNReplTableModel &AModel, int AColumn, const QRect &ASectionRect);
    void Cancel();
    bool IsCollecting() const { return !FThread.isNull(); }

signals:
    void Ready(int AColumn, const QStringList &AValues, const QRect &ASectionRect);

private:
    // AValues reads AThread's result once it has ended.
    void Start(TZNThread *AThread, int AColumn, std::function<QStringList()> AValues, const QRect &ASectionRect);
    void Ended(TZNThread *AThread);

    QPointer<TZNThread> FThread;
    int FColumn = -1;
    std::function<QStringList()> FValues;
    QRect FSectionRect;
};
