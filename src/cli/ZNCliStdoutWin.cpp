#include "ZNCliStdout.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

void ZNCliBinaryStdout()
{
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The messages are UTF-8 (the program's code page, by its manifest):
    // the console is told so.
    SetConsoleOutputCP(CP_UTF8);
}
