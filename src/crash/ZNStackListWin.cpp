#include "ZNStackList.h"

#include <QFileInfo>

#include <windows.h>
#include <dbghelp.h>

#include <iterator>
#include <mutex>

namespace {

// DbgHelp is single-threaded: every call goes through this lock, and the
// symbols are loaded once, on the first stack named.
std::mutex gSymbolsLock;
bool gSymbolsReady = false;

void EnsureSymbols()
{
    if (gSymbolsReady)
        return;
    SymSetOptions(SymGetOptions() | SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
    gSymbolsReady = SymInitializeW(GetCurrentProcess(), nullptr, TRUE) != FALSE;
}

} // namespace

TZNStackList TZNStackList::TakeNow(int ASkip)
{
    void *frames[MaxFrames];
    // This function's own frame is skipped too.
    const std::size_t count = RtlCaptureStackBackTrace(DWORD(ASkip + 1), MaxFrames, frames, nullptr);
    return FromAddresses(frames, count, QDateTime::currentDateTime());
}

TZNStackList::TFrameNames TZNStackList::Describe(std::uintptr_t AAddress)
{
    TFrameNames names;
    // No reference is taken: the module is only named, not kept.
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(AAddress), &module)) {
        wchar_t path[4096];
        const DWORD length = GetModuleFileNameW(module, path, DWORD(std::size(path)));
        if (length > 0 && length < std::size(path))
            names.Module = QFileInfo(QString::fromWCharArray(path, int(length))).fileName();
    }

    // Names come from what DbgHelp can read: exports and PDB files; a
    // MinGW build's own routines carry DWARF, which it cannot.
    const std::lock_guard lock(gSymbolsLock);
    EnsureSymbols();
    if (!gSymbolsReady)
        return names;
    alignas(SYMBOL_INFOW) unsigned char buffer[sizeof(SYMBOL_INFOW) + MAX_SYM_NAME * sizeof(wchar_t)] = {};
    auto *symbol = reinterpret_cast<SYMBOL_INFOW *>(buffer);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
    symbol->MaxNameLen = MAX_SYM_NAME;
    DWORD64 displacement = 0;
    if (SymFromAddrW(GetCurrentProcess(), AAddress, &displacement, symbol))
        names.Routine = QString::fromWCharArray(symbol->Name, int(symbol->NameLen));
    IMAGEHLP_LINEW64 line{};
    line.SizeOfStruct = sizeof line;
    DWORD lineDisplacement = 0;
    if (SymGetLineFromAddrW64(GetCurrentProcess(), AAddress, &lineDisplacement, &line) && line.FileName) {
        names.SourceFile = QString::fromWCharArray(line.FileName);
        names.SourceLine = unsigned(line.LineNumber);
    }
    return names;
}
