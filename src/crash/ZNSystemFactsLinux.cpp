// System facts from the Linux kernel's and the distribution's own files.
#include "ZNSystemFacts.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <link.h>
#include <sys/utsname.h>

namespace {

QString ReadTextFile(const QString &APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace

TZNSystemFacts TZNSystemFacts::Read()
{
    TZNSystemFacts facts;
    QString osRelease = ReadTextFile(QStringLiteral("/etc/os-release"));
    if (osRelease.isEmpty())
        osRelease = ReadTextFile(QStringLiteral("/usr/lib/os-release"));
    facts.ParseOsRelease(osRelease);
    utsname names{};
    if (uname(&names) == 0) {
        facts.ParseUname(QString::fromLocal8Bit(names.sysname), QString::fromLocal8Bit(names.release),
                         QString::fromLocal8Bit(names.version), QString::fromLocal8Bit(names.machine));
    }
    facts.ParseCpuInfo(ReadTextFile(QStringLiteral("/proc/cpuinfo")));
    facts.ParseMemInfo(ReadTextFile(QStringLiteral("/proc/meminfo")));
    facts.ReadModules();
    return facts;
}

namespace {

int AddModule(dl_phdr_info *AInfo, size_t, void *AData)
{
    auto *modules = static_cast<std::vector<TZNSystemFacts::TModule> *>(AData);
    TZNSystemFacts::TModule module;
    module.FileName = QString::fromLocal8Bit(AInfo->dlpi_name);
    // The lowest loaded segment is where the module begins; its address in
    // the headers is where it was linked to be.
    bool found = false;
    ElfW(Addr) lowest = 0;
    for (int i = 0; i < AInfo->dlpi_phnum; ++i) {
        const ElfW(Phdr) &header = AInfo->dlpi_phdr[i];
        if (header.p_type == PT_LOAD && (!found || header.p_vaddr < lowest)) {
            lowest = header.p_vaddr;
            found = true;
        }
    }
    module.BaseAddress = AInfo->dlpi_addr + lowest;
    // A position-independent module (linked at 0) has no address it wants;
    // only one linked for a fixed address can have been moved.
    module.HasImageBase = found && lowest != 0;
    module.ImageBase = lowest;
    if (module.FileName.isEmpty()) {
        // The program itself; the virtual dynamic object has no file.
        if (modules->empty())
            module.FileName = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        else
            module.FileName = QStringLiteral("[vdso]");
    }
    modules->push_back(module);
    return 0;
}

} // namespace

void TZNSystemFacts::ReadModules()
{
    Modules.clear();
    dl_iterate_phdr(AddModule, &Modules);
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    for (TModule &module : Modules) {
        if (!program.isEmpty() && module.FileName == program) {
            module.FixedVersion = QStringLiteral(ZN_VERSION_STRING ".0").section(QLatin1Char('.'), 0, 3);
            module.FileVersion = QStringLiteral(ZN_VERSION_STRING);
            module.FileDescription = QCoreApplication::applicationName();
        } else {
            ZNVersionFromSoName(QFileInfo(module.FileName).canonicalFilePath(), module.FixedVersion,
                                module.FileVersion);
        }
    }
    ModulesRead = !Modules.empty();
}
