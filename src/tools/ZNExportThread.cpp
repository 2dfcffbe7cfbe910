#include "ZNExportThread.h"

TZNExportThread::TZNExportThread(TZNExportRows ARows, QString AFileName, bool APivot)
    : FRows(std::move(ARows)), FFileName(std::move(AFileName)), FPivot(APivot)
{
    SetReportName(QStringLiteral("TZNExportThread \"%1\"").arg(FFileName));
}

void TZNExportThread::Execute()
{
    FResult = TZNXlsxExport::Write(FRows, FFileName, FPivot, &FDone, &TerminatedFlag());
    // The rows' snapshot goes with the thread's work, not with the object.
    FRows.Next = nullptr;
}
