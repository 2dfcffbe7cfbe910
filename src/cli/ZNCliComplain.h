#pragma once

#include <QString>

#include <cstdio>

// Says on stderr, in the tool's one form, what is wrong with a log.
inline void ZNCliComplain(const QString &ALog, const QString &AText)
{
    std::fprintf(stderr, "zoverozidod-cli: %s: %s\n", qPrintable(ALog), qPrintable(AText));
}
