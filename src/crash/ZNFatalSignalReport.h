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

} // namespace ZNFatalReport
