#pragma once

#include <QByteArray>

// No line is kept longer than this: a log of gigabytes without a line end (a
// sparse file, a dump of binary data) must not need gigabytes of memory. A
// longer line keeps its first bytes and says that it was cut.
inline constexpr qint64 ZN_MAX_LINE_LENGTH = qint64(64) << 20;

// Put behind the kept bytes of a cut line. ASCII, so that it reads the same
// in every 8-bit code page.
inline QByteArray ZNCutLineNote(qint64 AKept, qint64 ATotal)
{
    return " [line cut at " + QByteArray::number(AKept) + " of " + QByteArray::number(ATotal) + " bytes]";
}
