// Fatal exceptions on Windows: the unhandled exception filter writes the
// report with kernel32 calls on buffers prepared beforehand, as the heap may
// be what failed; the memory layout is the list of loaded modules, written
// in the form of /proc/self/maps so that the reader is the same.
#include "ZNFatalSignal.h"

#include "ZNFatalSignalReport.h"
#include "ZNStackList.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <windows.h>
#include <psapi.h>

namespace {

constexpr DWORD MaxPath = 4096;
constexpr DWORD MaxModules = 1024;

// Everything the filter needs is prepared here: it does not allocate.
wchar_t gDirectory[MaxPath];
wchar_t gReportPath[MaxPath + 64];
HMODULE gModules[MaxModules];
wchar_t gModulePath[MaxPath];
char gModulePathUtf8[MaxPath * 3];
DWORD64 gFrames[TZNStackList::MaxFrames];
LPTOP_LEVEL_EXCEPTION_FILTER gPrevious = nullptr;
volatile LONG gWritingThread = 0;

const char *ExceptionName(DWORD ACode)
{
    switch (ACode) {
    case EXCEPTION_ACCESS_VIOLATION: return "EXCEPTION_ACCESS_VIOLATION";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
    case EXCEPTION_BREAKPOINT: return "EXCEPTION_BREAKPOINT";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "EXCEPTION_DATATYPE_MISALIGNMENT";
    case EXCEPTION_FLT_DENORMAL_OPERAND: return "EXCEPTION_FLT_DENORMAL_OPERAND";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
    case EXCEPTION_FLT_INEXACT_RESULT: return "EXCEPTION_FLT_INEXACT_RESULT";
    case EXCEPTION_FLT_INVALID_OPERATION: return "EXCEPTION_FLT_INVALID_OPERATION";
    case EXCEPTION_FLT_OVERFLOW: return "EXCEPTION_FLT_OVERFLOW";
    case EXCEPTION_FLT_STACK_CHECK: return "EXCEPTION_FLT_STACK_CHECK";
    case EXCEPTION_FLT_UNDERFLOW: return "EXCEPTION_FLT_UNDERFLOW";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "EXCEPTION_ILLEGAL_INSTRUCTION";
    case EXCEPTION_IN_PAGE_ERROR: return "EXCEPTION_IN_PAGE_ERROR";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
    case EXCEPTION_INT_OVERFLOW: return "EXCEPTION_INT_OVERFLOW";
    case EXCEPTION_INVALID_DISPOSITION: return "EXCEPTION_INVALID_DISPOSITION";
    case EXCEPTION_NONCONTINUABLE_EXCEPTION: return "EXCEPTION_NONCONTINUABLE_EXCEPTION";
    case EXCEPTION_PRIV_INSTRUCTION: return "EXCEPTION_PRIV_INSTRUCTION";
    case EXCEPTION_SINGLE_STEP: return "EXCEPTION_SINGLE_STEP";
    case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW";
    default: return "exception";
    }
}

struct TWriter
{
    HANDLE File;
    void Bytes(const char *AData, std::size_t ALength) const
    {
        while (ALength > 0) {
            DWORD written = 0;
            if (!WriteFile(File, AData, DWORD(ALength), &written, nullptr) || written == 0)
                return;
            AData += written;
            ALength -= written;
        }
    }
    void Text(const char *AText) const { Bytes(AText, std::strlen(AText)); }
    void Number(unsigned long long AValue, unsigned ABase) const
    {
        char digits[32];
        Text(ZNFatalReport::NumberText(AValue, ABase, digits));
    }
    void Signed(long long AValue) const
    {
        if (AValue < 0)
            Text("-");
        Number(AValue < 0 ? 0ull - static_cast<unsigned long long>(AValue) : static_cast<unsigned long long>(AValue),
               10);
    }
};

void AppendText(std::size_t &ALength, const wchar_t *AText)
{
    while (*AText)
        gReportPath[ALength++] = *AText++;
}

// Zero-filled to twelve digits, so that names sort by time.
void AppendNumber(std::size_t &ALength, unsigned long long AValue)
{
    wchar_t digits[24];
    int n = 0;
    do {
        digits[n++] = wchar_t(L'0' + AValue % 10);
        AValue /= 10;
    } while (AValue);
    while (n < 12)
        digits[n++] = L'0';
    while (n)
        gReportPath[ALength++] = digits[--n];
}

// The faulting thread's return addresses, starting at the fault.
std::size_t FramesOf(const CONTEXT &AContext)
{
#if defined(_M_X64) || defined(__x86_64__)
    // Unwound from the exception's context by the modules' unwind tables:
    // a capture from here would start in the filter and the dispatcher.
    // The stack's bounds keep a damaged stack from faulting the filter.
    const auto *tib = reinterpret_cast<const NT_TIB *>(NtCurrentTeb());
    const auto stackLow = reinterpret_cast<DWORD64>(tib->StackLimit);
    const auto stackHigh = reinterpret_cast<DWORD64>(tib->StackBase);
    CONTEXT context = AContext;
    std::size_t count = 0;
    while (count < TZNStackList::MaxFrames && context.Rip && context.Rsp >= stackLow && context.Rsp < stackHigh) {
        gFrames[count++] = context.Rip;
        DWORD64 imageBase = 0;
        const PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        if (function) {
            void *handlerData = nullptr;
            DWORD64 establisherFrame = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                             &establisherFrame, nullptr);
        } else {
            // A leaf routine keeps its return address on top of the stack.
            if (context.Rsp + sizeof(DWORD64) > stackHigh)
                break;
            context.Rip = *reinterpret_cast<const DWORD64 *>(context.Rsp);
            context.Rsp += sizeof(DWORD64);
        }
    }
    return count;
#else
    // Elsewhere the capture starts here, the filter's own frames included.
    void *frames[TZNStackList::MaxFrames];
    const std::size_t count = RtlCaptureStackBackTrace(0, TZNStackList::MaxFrames, frames, nullptr);
    for (std::size_t i = 0; i < count; ++i)
        gFrames[i] = reinterpret_cast<DWORD64>(frames[i]);
    return count;
#endif
}

// One line per module, as /proc/self/maps has them: the reader needs the
// range and the file. Separators are turned to '/', the text to UTF-8.
void WriteModules(const TWriter &AOut)
{
    const HANDLE process = GetCurrentProcess();
    DWORD needed = 0;
    if (!EnumProcessModules(process, gModules, sizeof gModules, &needed))
        return;
    const DWORD count = needed / sizeof(HMODULE) < MaxModules ? needed / sizeof(HMODULE) : MaxModules;
    for (DWORD i = 0; i < count; ++i) {
        MODULEINFO info{};
        if (!GetModuleInformation(process, gModules[i], &info, sizeof info))
            continue;
        const DWORD length = GetModuleFileNameW(gModules[i], gModulePath, MaxPath);
        if (length == 0 || length >= MaxPath)
            continue;
        for (DWORD c = 0; c < length; ++c) {
            if (gModulePath[c] == L'\\')
                gModulePath[c] = L'/';
        }
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, gModulePath, int(length), gModulePathUtf8,
                                              int(sizeof gModulePathUtf8), nullptr, nullptr);
        if (bytes <= 0)
            continue;
        const auto base = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
        AOut.Number(base, 16);
        AOut.Text("-");
        AOut.Number(base + info.SizeOfImage, 16);
        AOut.Text(" r-xp 00000000 00:00 0 ");
        AOut.Bytes(gModulePathUtf8, std::size_t(bytes));
        AOut.Text("\n");
    }
}

LONG WINAPI FatalFilter(EXCEPTION_POINTERS *AInfo)
{
    // One report: a second faulting thread waits for the first to end the
    // process; a fault in the filter itself goes on as if there were none.
    const LONG self = LONG(GetCurrentThreadId());
    const LONG writing = InterlockedCompareExchange(&gWritingThread, self, 0);
    if (writing == self)
        return EXCEPTION_CONTINUE_SEARCH;
    if (writing != 0) {
        Sleep(INFINITE);
        return EXCEPTION_CONTINUE_SEARCH;
    }

    const EXCEPTION_RECORD *record = AInfo ? AInfo->ExceptionRecord : nullptr;
    const std::size_t count = AInfo && AInfo->ContextRecord ? FramesOf(*AInfo->ContextRecord) : 0;

    FILETIME fileTime{};
    GetSystemTimeAsFileTime(&fileTime);
    // From 100 ns steps since 1601 to seconds since 1970.
    const unsigned long long ticks = (static_cast<unsigned long long>(fileTime.dwHighDateTime) << 32)
                                     | fileTime.dwLowDateTime;
    const unsigned long long seconds = ticks / 10000000ull - 11644473600ull;

    // crash-<seconds>-<pid>.txt: the oldest sorts first.
    std::size_t length = 0;
    AppendText(length, gDirectory);
    AppendText(length, L"\\");
    for (const char *p = ZNFatalReport::Prefix; *p; ++p)
        gReportPath[length++] = wchar_t(*p);
    AppendNumber(length, seconds);
    gReportPath[length++] = L'-';
    AppendNumber(length, GetCurrentProcessId());
    AppendText(length, L".txt");
    gReportPath[length] = L'\0';

    const HANDLE file = gDirectory[0] ? CreateFileW(gReportPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr)
                                      : INVALID_HANDLE_VALUE;
    if (file != INVALID_HANDLE_VALUE) {
        const TWriter out{file};
        const DWORD code = record ? record->ExceptionCode : 0;
        out.Text(ZNFatalReport::Mark);
        out.Text("\nVersion: " ZN_VERSION_STRING "\nSignal: ");
        // The code as the system's signed status value, which the reader takes as a number.
        out.Signed(static_cast<LONG>(code));
        out.Text(" ");
        out.Text(ExceptionName(code));
        out.Text("\nTime: ");
        out.Number(seconds, 10);
        out.Text("\nThread: ");
        out.Number(GetCurrentThreadId(), 10);
        out.Text("\nFault address: 0x");
        // An access's fault has the address it touched, as a signal's has;
        // other exceptions the instruction's.
        std::uintptr_t fault = record ? reinterpret_cast<std::uintptr_t>(record->ExceptionAddress) : 0;
        if (record && (code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_IN_PAGE_ERROR)
            && record->NumberParameters >= 2)
            fault = std::uintptr_t(record->ExceptionInformation[1]);
        out.Number(fault, 16);
        out.Text("\nFrames:\n");
        for (std::size_t i = 0; i < count && gFrames[i]; ++i) {
            out.Text("0x");
            out.Number(gFrames[i], 16);
            out.Text("\n");
        }
        out.Text("Maps:\n");
        WriteModules(out);
        CloseHandle(file);
    }
    // What would have happened without us: the runtime's filter, if it had
    // one, else the system's own handling, which ends the process.
    return gPrevious ? gPrevious(AInfo) : EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

QString TZNFatalSignal::DefaultDirectory()
{
    // Before the application object exists, so not by the application's name.
    QString base = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/zoverozidod");
}

bool TZNFatalSignal::Install(const QString &ADirectory)
{
    if (!QDir().mkpath(ADirectory))
        return false;
    const QString directory = QDir::toNativeSeparators(ADirectory);
    if (std::size_t(directory.size()) >= MaxPath)
        return false;
    gDirectory[directory.toWCharArray(gDirectory)] = L'\0';

    // Room for the filter when this thread's stack has overflowed.
    ULONG guarantee = 64 * 1024;
    SetThreadStackGuarantee(&guarantee);

    const LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(FatalFilter);
    if (previous != FatalFilter)
        gPrevious = previous;
    return true;
}

QStringList ZNFatalReport::CurrentMaps()
{
    // Not the filter's buffers: a thread may fault meanwhile.
    QStringList lines;
    const HANDLE process = GetCurrentProcess();
    std::vector<HMODULE> modules(MaxModules);
    DWORD needed = 0;
    if (!EnumProcessModules(process, modules.data(), DWORD(modules.size() * sizeof(HMODULE)), &needed))
        return lines;
    modules.resize(std::min<std::size_t>(needed / sizeof(HMODULE), modules.size()));
    std::vector<wchar_t> path(MaxPath);
    for (HMODULE module : modules) {
        MODULEINFO info{};
        if (!GetModuleInformation(process, module, &info, sizeof info))
            continue;
        const DWORD length = GetModuleFileNameW(module, path.data(), MaxPath);
        if (length == 0 || length >= MaxPath)
            continue;
        const auto base = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
        lines << QStringLiteral("%1-%2 r-xp 00000000 00:00 0 %3")
                     .arg(qulonglong(base), 0, 16)
                     .arg(qulonglong(base + info.SizeOfImage), 0, 16)
                     .arg(QDir::fromNativeSeparators(QString::fromWCharArray(path.data(), int(length))));
    }
    return lines;
}

QString ZNFatalReport::DecodeReport(const QByteArray &AText)
{
    // The filter writes file names as UTF-8.
    return QString::fromUtf8(AText);
}
