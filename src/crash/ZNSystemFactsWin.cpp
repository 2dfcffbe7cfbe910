// System facts from the Windows API. The version comes through QSysInfo and
// the shared uname parsing; the processor's features are given the Linux
// kernel's names, so that the report's marks read the same on both systems.
#include "ZNSystemFacts.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <cstddef>
#include <cstring>
#include <cwchar>
#include <string>

#include <windows.h>
#include <psapi.h>

#if defined(_M_X64) || defined(_M_IX86) || defined(__x86_64__) || defined(__i386__)
#define ZN_HAS_CPUID
#ifdef _MSC_VER
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

// Older SDKs do not name the newer features yet.
#ifndef PF_SSSE3_INSTRUCTIONS_AVAILABLE
#define PF_SSSE3_INSTRUCTIONS_AVAILABLE 36
#endif
#ifndef PF_SSE4_1_INSTRUCTIONS_AVAILABLE
#define PF_SSE4_1_INSTRUCTIONS_AVAILABLE 37
#endif
#ifndef PF_SSE4_2_INSTRUCTIONS_AVAILABLE
#define PF_SSE4_2_INSTRUCTIONS_AVAILABLE 38
#endif

namespace {

#ifdef ZN_HAS_CPUID
// One CPUID leaf as eax, ebx, ecx, edx; false when the processor has no such leaf.
bool Cpuid(unsigned ALeaf, unsigned (&ARegisters)[4])
{
#ifdef _MSC_VER
    int registers[4];
    // Leaf 0 reports the highest base leaf in eax, and leaf 0x80000000 the highest extended one;
    // masking the top bit picks the range ALeaf is in, so 0x80000003 is checked against the
    // extended maximum.
    __cpuid(registers, int(ALeaf & 0x80000000u));
    if (unsigned(registers[0]) < ALeaf)
        return false;
    __cpuid(registers, int(ALeaf));
    for (int i = 0; i < 4; ++i)
        ARegisters[i] = unsigned(registers[i]);
    return true;
#else
    return __get_cpuid(ALeaf, &ARegisters[0], &ARegisters[1], &ARegisters[2], &ARegisters[3]) != 0;
#endif
}

QString CpuidVendor()
{
    unsigned registers[4];
    if (!Cpuid(0, registers))
        return {};
    // The vendor's twelve letters are in ebx, edx, ecx.
    char vendor[12];
    std::memcpy(vendor, &registers[1], 4);
    std::memcpy(vendor + 4, &registers[3], 4);
    std::memcpy(vendor + 8, &registers[2], 4);
    // Trimming drops any padding blanks; an unsupported leaf 0 gives an empty string, which Read
    // takes as the cue to ask the registry instead.
    return QString::fromLatin1(vendor, sizeof vendor).trimmed();
}

QString CpuidBrand()
{
    // Leaves 0x80000002 to 0x80000004 give 16 bytes each, 48 in all; the 49th byte stays zero, so
    // fromLatin1 finds an end even when the name fills all 48.
    char brand[49] = {};
    for (unsigned i = 0; i < 3; ++i) {
        unsigned registers[4];
        if (!Cpuid(0x80000002u + i, registers))
            return {};
        std::memcpy(brand + 16 * i, registers, 16);
    }
    return QString::fromLatin1(brand).trimmed();
}
#endif

const wchar_t ProcessorKey[] = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";

QString ProcessorString(const wchar_t *AName)
{
    wchar_t value[256];
    // RegGetValueW takes the buffer size in bytes, not characters; a value that does not fit, or
    // is not a string, fails the call and yields an empty string.
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, ProcessorKey, AName, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return {};
    return QString::fromWCharArray(value).trimmed();
}

int ProcessorMHz()
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, ProcessorKey, L"~MHz", RRF_RT_REG_DWORD, nullptr, &value, &size)
        != ERROR_SUCCESS)
        return 0;
    return int(value);
}

QStringList ProcessorFlags()
{
    struct TFeature
    {
        DWORD Feature;
        const char *Flag;
    };
    static const TFeature features[] = {
        {PF_MMX_INSTRUCTIONS_AVAILABLE, "mmx"},         {PF_XMMI_INSTRUCTIONS_AVAILABLE, "sse"},
        {PF_XMMI64_INSTRUCTIONS_AVAILABLE, "sse2"},     {PF_SSE3_INSTRUCTIONS_AVAILABLE, "pni"},
        {PF_SSSE3_INSTRUCTIONS_AVAILABLE, "ssse3"},     {PF_SSE4_1_INSTRUCTIONS_AVAILABLE, "sse4_1"},
        {PF_SSE4_2_INSTRUCTIONS_AVAILABLE, "sse4_2"},   {PF_3DNOW_INSTRUCTIONS_AVAILABLE, "3dnow"},
        {PF_NX_ENABLED, "nx"},
    };
    QStringList flags;
    for (const TFeature &feature : features) {
        // Each table row is asked for separately, so the list keeps the table's order and holds
        // only the features the system confirms.
        if (IsProcessorFeaturePresent(feature.Feature))
            flags << QLatin1String(feature.Flag);
    }
    // A 64-bit process, or a 32-bit one on a 64-bit system, runs on a
    // processor with long mode.
    BOOL wow64 = FALSE;
    // IsWow64Process is reached only in a 32-bit build because the size check short-circuits; if
    // that call fails, no lm mark is added.
    if (sizeof(void *) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64))
        flags << QStringLiteral("lm");
    return flags;
}

QString ModulePath(HANDLE AProcess, HMODULE AModule)
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameExW(AProcess, AModule, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        // A cut-off name fills the buffer entirely.
        if (length < path.size() - 1 || path.size() >= 32768)
            return QString::fromWCharArray(path.data(), int(length));
        path.resize(path.size() * 2);
    }
}

// The address the module was linked for, from its file's headers: in memory
// the loader has already put the actual address there.
bool LinkedImageBase(const QString &APath, std::uintptr_t &ABase)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the first 4096 bytes are read, and every offset below is checked against what was read,
    // so headers lying further in make the function return false.
    const QByteArray head = file.read(4096);
    IMAGE_DOS_HEADER dos;
    if (std::size_t(head.size()) < sizeof dos)
        return false;
    std::memcpy(&dos, head.constData(), sizeof dos);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0)
        return false;
    const std::size_t nt = std::size_t(dos.e_lfanew);
    // The optional header follows the four-byte PE signature and the file header; with e_lfanew
    // 0x80 it starts at 0x98, and its magic word is its first field.
    const std::size_t optional = nt + sizeof(DWORD) + sizeof(IMAGE_FILE_HEADER);
    DWORD signature = 0;
    WORD magic = 0;
    if (std::size_t(head.size()) < optional + sizeof magic)
        return false;
    std::memcpy(&signature, head.constData() + nt, sizeof signature);
    std::memcpy(&magic, head.constData() + optional, sizeof magic);
    if (signature != IMAGE_NT_SIGNATURE)
        return false;
    // PE32+ and PE32 headers keep ImageBase at different offsets and widths, 8 bytes at offset 24
    // against 4 bytes at offset 28, so each layout has its own branch; any other magic fails.
    if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
        ULONGLONG base = 0;
        const std::size_t at = optional + offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase);
        if (std::size_t(head.size()) < at + sizeof base)
            return false;
        std::memcpy(&base, head.constData() + at, sizeof base);
        ABase = std::uintptr_t(base);
        return true;
    }
    if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        DWORD base = 0;
        const std::size_t at = optional + offsetof(IMAGE_OPTIONAL_HEADER32, ImageBase);
        if (std::size_t(head.size()) < at + sizeof base)
            return false;
        std::memcpy(&base, head.constData() + at, sizeof base);
        ABase = std::uintptr_t(base);
        return true;
    }
    return false;
}

QString VersionString(const void *AData, const QString &AName)
{
    void *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(AData, reinterpret_cast<LPCWSTR>(AName.utf16()), &value, &length) || !value || !length)
        return {};
    const auto *text = static_cast<const wchar_t *>(value);
    // For string values the length is in characters, and wcsnlen stops at the first null within
    // it, so a trailing terminator is not copied into the result.
    return QString::fromWCharArray(text, int(wcsnlen(text, length))).trimmed();
}

// The version resource: the four numbers, and the texts in the first
// language the file lists.
void ReadVersion(const QString &APath, TZNSystemFacts::TModule &AModule)
{
    const std::wstring path = APath.toStdWString();
    DWORD ignored = 0;
    // A size of zero means no version resource or an unreadable file; AModule then keeps whatever
    // it held.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0)
        return;
    std::string data(size, '\0');
    if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data()))
        return;
    void *value = nullptr;
    UINT length = 0;
    // Each 32-bit half of the fixed version holds two 16-bit parts, so dwFileVersionMS 0x000A0002
    // with dwFileVersionLS 0x00030004 reads as 10.2.3.4.
    if (VerQueryValueW(data.data(), L"\\", &value, &length) && value && length >= sizeof(VS_FIXEDFILEINFO)) {
        const auto *fixed = static_cast<const VS_FIXEDFILEINFO *>(value);
        AModule.FixedVersion = QStringLiteral("%1.%2.%3.%4")
                                   .arg(HIWORD(fixed->dwFileVersionMS))
                                   .arg(LOWORD(fixed->dwFileVersionMS))
                                   .arg(HIWORD(fixed->dwFileVersionLS))
                                   .arg(LOWORD(fixed->dwFileVersionLS));
    }
    // Only the first language and code page pair is used, each written as four lowercase hex
    // digits, so 0x0409 and 0x04B0 make the prefix \StringFileInfo\040904b0\.
    if (VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) && value
        && length >= 2 * sizeof(WORD)) {
        WORD translation[2];
        std::memcpy(translation, value, sizeof translation);
        const QString prefix = QStringLiteral("\\StringFileInfo\\%1%2\\")
                                   .arg(translation[0], 4, 16, QLatin1Char('0'))
                                   .arg(translation[1], 4, 16, QLatin1Char('0'));
        AModule.FileVersion = VersionString(data.data(), prefix + QStringLiteral("FileVersion"));
        AModule.FileDescription = VersionString(data.data(), prefix + QStringLiteral("FileDescription"));
    }
}

} // namespace

TZNSystemFacts TZNSystemFacts::Read()
{
    TZNSystemFacts facts;
    facts.OsName = QSysInfo::prettyProductName();
    // "10.0.22631": version 10.0, build 22631.
    facts.ParseUname(QStringLiteral("Windows NT"), QSysInfo::kernelVersion(), QString(),
                     QSysInfo::currentCpuArchitecture());

#ifdef ZN_HAS_CPUID
    // CPUID is asked first; on other processors, or when a leaf is missing and a string comes back
    // empty, the registry entries of the first processor fill the gap.
    facts.CpuVendor = CpuidVendor();
    facts.CpuName = CpuidBrand();
#endif
    if (facts.CpuVendor.isEmpty())
        facts.CpuVendor = ProcessorString(L"VendorIdentifier");
    if (facts.CpuName.isEmpty())
        facts.CpuName = ProcessorString(L"ProcessorNameString");
    facts.CpuMHz = ProcessorMHz();
    facts.CpuFlags = ProcessorFlags();
    // The Pentium's division erratum is the one the system reports.
    facts.FdivBug = IsProcessorFeaturePresent(PF_FLOATING_POINT_PRECISION_ERRATA);

    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (GlobalMemoryStatusEx(&memory)) {
        facts.MemoryTotal = memory.ullTotalPhys;
        // Physical memory a program can still have, standby pages included.
        facts.MemoryFree = memory.ullAvailPhys;
    }
    facts.ReadModules();
    return facts;
}

void TZNSystemFacts::ReadModules()
{
    Modules.clear();
    const HANDLE process = GetCurrentProcess();
    // EnumProcessModules reports in needed the bytes the whole list takes; when that fits, the
    // vector shrinks to the real count, otherwise it grows to that count plus 16 and the call
    // repeats, so 300 modules need a second call with room for 316.
    std::vector<HMODULE> handles(256);
    for (;;) {
        DWORD needed = 0;
        if (!EnumProcessModules(process, handles.data(), DWORD(handles.size() * sizeof(HMODULE)), &needed)) {
            // A failed enumeration leaves no handles, so no modules are listed and ModulesRead
            // ends false.
            handles.clear();
            break;
        }
        if (needed <= handles.size() * sizeof(HMODULE)) {
            handles.resize(needed / sizeof(HMODULE));
            break;
        }
        // Modules may be loaded meanwhile: room for a few more.
        handles.resize(needed / sizeof(HMODULE) + 16);
    }
    const HMODULE program = GetModuleHandleW(nullptr);
    for (HMODULE handle : handles) {
        TModule module;
        MODULEINFO info{};
        // A module whose information cannot be read is left out of the list.
        if (!GetModuleInformation(process, handle, &info, sizeof info))
            continue;
        module.BaseAddress = reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll);
        module.FileName = ModulePath(process, handle);
        // An empty path makes the header read fail, leaving HasImageBase false.
        module.HasImageBase = LinkedImageBase(module.FileName, module.ImageBase);
        ReadVersion(module.FileName, module);
        if (handle == program && module.FixedVersion.isEmpty()) {
            // Built without a version resource: the program's own version.
            module.FixedVersion = QStringLiteral(ZN_VERSION_STRING ".0").section(QLatin1Char('.'), 0, 3);
            module.FileVersion = QStringLiteral(ZN_VERSION_STRING);
            module.FileDescription = QCoreApplication::applicationName();
        }
        Modules.push_back(module);
    }
    // ModulesRead is true only when at least one module made it into the list.
    ModulesRead = !Modules.empty();
}
