#include "ZNExportThread.h"

TZNExportThread::TZNExportThread(TZNExportRows ARows, QString AFileName, bool APivot)
    : FRows(std::move(ARows)), FFileName(std::move(AFileName)), FPivot(APivot)
{
    SetReportName(QStringLiteral("TZNExportThread \"%1\"").arg(FFileName));
}

void TZNExportThread::Execute()
{
    FControl.Cancel = &TerminatedFlag();
    FResult = TZNXlsxExport::Write(FRows, FFileName, FPivot, &FControl);
    // The rows' snapshot goes with the thread's work, not with the object.
    FRows.Next = nullptr;
}
