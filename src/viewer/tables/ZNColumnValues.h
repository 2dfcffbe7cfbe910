#pragma once

#include "ZNLogColumns.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <functional>

class TZNRecordStore;
class TZNSnapshotTaker;
class TZNThread;

// Collects the distinct values of a column for its filter drop-down on a
// worker thread, so that the window stays responsive over a
// log of millions of records. A new request cancels the one under way; a
// wait cursor shows meanwhile.
class TZNColumnValues : public QObject
{
    Q_OBJECT
public:
    explicit TZNColumnValues(QObject *AParent = nullptr);
    ~TZNColumnValues() override;

    // ASectionRect: where the drop-down is to appear (global coordinates).
    void Collect(const TZNRecordStore &AStore, TLogColumn AColumn, const QRect &ASectionRect);
    // The same for any table: AThread collects AColumn's values, which
    // AValues reads once it has ended. AThread is freed when it ends.
    void Collect(TZNThread *AThread, int AColumn, std::function<QStringList()> AValues, const QRect &ASectionRect);
    void Cancel();
    bool IsCollecting() const;

signals:
    void Ready(int AColumn, const QStringList &AValues, const QRect &ASectionRect);

private:
    void Ended(TZNThread *AThread);

    // Takes the plain table's snapshot; the worker starts once it has it.
    TZNSnapshotTaker *FTaker;
    QPointer<TZNThread> FThread;
    int FColumn = -1;
    std::function<QStringList()> FValues;
    QRect FSectionRect;
};
