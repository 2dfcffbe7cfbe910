#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What each system's fatal error handler shares with the reader of its
// reports, which is the same everywhere.
namespace ZNFatalReport {

inline constexpr char Prefix[] = "crash-";
inline constexpr char Mark[] = "ZOVerOzidod crash report";

// This process's modules now, as lines in the form of /proc/self/maps: the
// dead process's frames are named by the same modules loaded here.
QStringList CurrentMaps();

// A report's bytes as text, in the encoding its handler writes file names in.
QString DecodeReport(const QByteArray &AText);

// The digits of a number, written into ABuffer without allocating (the
// handlers run where the heap may be broken); returns where they start.
inline const char *NumberText(unsigned long long AValue, unsigned ABase, char (&ABuffer)[32])
{
    char *p = ABuffer + sizeof ABuffer;
    *--p = 0;
    do {
        *--p = "0123456789abcdef"[AValue % ABase];
        AValue /= ABase;
    } while (AValue);
    return p;
}

} // namespace ZNFatalReport
