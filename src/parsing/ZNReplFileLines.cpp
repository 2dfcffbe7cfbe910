/*
 * Reads each raw line into one reused buffer, then decodes it.
 */
#include "ZNReplFileLines.h"

QString TZNReplFileLines::ReadLine()
{
    FReader.ReadLine(FLine);
    return FCodePage.ToUnicode(FLine);
}
