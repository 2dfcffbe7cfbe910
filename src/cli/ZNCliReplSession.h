#pragma once

#include "ZNCodePage.h"
#include "ZNRegionalSettings.h"
#include "ZNReplLogParser.h"

#include <QString>

#include <functional>

// One run of the command-line tool over a replication log: the file is read
// once from its start, as the window reads it, and every row goes to the
// caller in file order as soon as it is parsed.
class TZNCliReplSession
{
public:
    using TRowHandler = std::function<void(const TZNReplRecord &)>;

    TZNCliReplSession(const QString &AFileName, TZNCodePage ACodePage, const TZNRegionalSettings &ASettings);

    // Reads the whole log. Returns why it could not be read to its end (the
    // rows before that have been handed over), or an empty text.
    QString Run(const TRowHandler &AOnRow);
    qint64 Rows() const { return FRows; }

private:
    QString FFileName;
    TZNCodePage FCodePage;
    TZNRegionalSettings FSettings;
    qint64 FRows = 0;
};
