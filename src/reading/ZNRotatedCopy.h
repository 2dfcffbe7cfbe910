#pragma once

#include "ZNLogFile.h"

#include <QByteArrayView>
#include <QString>

// Where a log rotated by copy and truncate left what had not been read of it:
// the copy beside it, named as logrotate and the product's own rotation name
// copies (app.log.1, app.log.0, app.log-20240131, app.1.log, app.log.1.log,
// app.log_old, ...).
class TZNRotatedCopy
{
public:
    // Copies looked at, newest first: a folder of many old logs is not read through.
    static constexpr int MaxCandidates = 16;

    // Whether ACandidate, a file name without its folder, is one that a
    // rotation gives a copy of the log named ALogName.
    static bool IsCopyName(const QString &ALogName, const QString &ACandidate);
    // Opens the copy of the log ALogFileName that holds ABytesBefore just
    // before AAt (the bytes read last, up to where the log was read), looked
    // for in the folder of the name and in that of the file it links to.
    // Closed when none does.
    static TZNLogFile Find(const QString &ALogFileName, QByteArrayView ABytesBefore, qint64 AAt);
};
