#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// What the error report says of the computer and of the process: the system,
// the processor, memory, the display and the loaded modules. Each part is read
// from the system's own sources; the parsing is separate so that it can be
// tried on any text.
struct TZNSystemFacts
{
    // System: the distribution's name, the kernel's name and machine, its
    // version, and the kernel's full release text. On Windows: the product's
    // name, "Windows NT" and the machine, the NT version and build, and the
    // version with its service pack.
    QString OsName;
    QString ProductType;
    int MajorVersion = 0;
    int MinorVersion = 0;
    unsigned Build = 0;
    QString ReleaseText;

    QString CpuVendor;
    QString CpuName;
    int CpuMHz = 0;
    QStringList CpuFlags; // as the Linux kernel spells them, on Windows too
    bool FdivBug = false;

    std::uint64_t MemoryTotal = 0; // bytes
    std::uint64_t MemoryFree = 0;  // bytes

    int DisplayWidth = 0;
    int DisplayHeight = 0;
    int DisplayDepth = 0;

    struct TModule
    {
        QString FileName;
        std::uintptr_t BaseAddress = 0;
        bool HasImageBase = false;
        std::uintptr_t ImageBase = 0; // the address the module was linked for
        // Version: four numbers, the version text and a description; empty
        // when the module carries none.
        QString FixedVersion;
        QString FileVersion;
        QString FileDescription;
    };
    std::vector<TModule> Modules; // unsorted
    bool ModulesRead = false;

    // Everything but the display, which the window's side fills in.
    static TZNSystemFacts Read();

    void ParseOsRelease(const QString &AText);
    void ParseUname(const QString &ASysName, const QString &ARelease, const QString &AVersion, const QString &AMachine);
    void ParseCpuInfo(const QString &AText);
    void ParseMemInfo(const QString &AText);
    void ReadModules();

    // The processor's marks in the report's order, each with its leading blank.
    QString ProcessorMarks() const;
};

// The four-number version and version text a shared object's file name
// carries ("libfoo.so.1.2.3" gives "1.2.3.0" and "1.2.3"), or empty texts.
void ZNVersionFromSoName(const QString &AFileName, QString &AFixedVersion, QString &AFileVersion);
