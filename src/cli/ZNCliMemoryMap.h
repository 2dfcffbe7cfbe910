#pragma once

#include <QString>

// zoverozidod-cli memmap: the K-th memory report of a log, newest first, as
// JSON lines of runs of chunks and, on request, as a PNG of the lower 2 GB.
// Returns the exit status; messages go to standard error.
int RunMemoryMap(const QString &ALog, int AIndex, const QString &APngFile);
