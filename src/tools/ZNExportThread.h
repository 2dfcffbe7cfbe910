#pragma once

#include "ZNThread.h"
#include "ZNXlsxExport.h"

// Writes a workbook off the window's thread; Terminate cancels it. The result
// is read in the end notification.
class TZNExportThread : public TZNThread
{
    Q_OBJECT
public:
    TZNExportThread(TZNExportRows ARows, QString AFileName, bool APivot);

    qint64 Done() const { return FControl.Done.load(std::memory_order_relaxed); }
    TZNExportStage Stage() const { return FControl.Stage.load(std::memory_order_relaxed); }
    qint64 Count() const { return FRows.Count; }
    const QString &FileName() const { return FFileName; }
    // Valid once the thread has ended.
    const TZNExportResult &Result() const { return FResult; }

protected:
    void Execute() override;

private:
    TZNExportRows FRows;
    QString FFileName;
    bool FPivot;
    TZNExportControl FControl;
    TZNExportResult FResult;
};
