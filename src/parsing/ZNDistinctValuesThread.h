#pragma once

#include "ZNDistinctValues.h"
#include "ZNThread.h"

// Collects a column's distinct values (see ZNDistinctValues) off the
// window's thread; Terminate cancels it. The values are read in the end
// notification.
class TZNDistinctValuesThread : public TZNThread
{
    Q_OBJECT
public:
    TZNDistinctValuesThread(TZNLineSnapshot ASnapshot, TLogColumn AColumn, TZNCodePage ACodePage,
                            TZNCollation ACollation)
        : FSnapshot(std::move(ASnapshot)), FColumn(AColumn), FCodePage(std::move(ACodePage)),
          FCollation(std::move(ACollation))
    {
    }

    TLogColumn Column() const { return FColumn; }
    // Valid once the thread has ended without being told to stop.
    const QStringList &Values() const { return FValues; }

protected:
    void Execute() override
    {
        FValues = ZNDistinctValues(FSnapshot, FColumn, FCodePage, FCollation, &TerminatedFlag(),
                                   QThread::idealThreadCount());
        // The files are let go here, not on the window's thread.
        FSnapshot = {};
    }

private:
    TZNLineSnapshot FSnapshot;
    TLogColumn FColumn;
    TZNCodePage FCodePage;
    TZNCollation FCollation;
    QStringList FValues;
};
