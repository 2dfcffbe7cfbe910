#include "ZNCliStdout.h"

void ZNCliBinaryStdout()
{
    // Already so: POSIX streams have no text mode.
}
