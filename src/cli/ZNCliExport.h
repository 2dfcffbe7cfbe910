#pragma once

#include "ZNCodePage.h"
#include "ZNRegionalSettings.h"

#include <QString>

// Writes a whole log to a workbook as the window exports it with the columns
// each table shows at first: the plain log newest first, a replication log in
// file order with its pivot table. Returns the exit status; says why on
// failure.
int RunExport(const QString &ALog, const QString &AWorkbook, const TZNCodePage &ACodePage,
              const TZNRegionalSettings &ASettings);
