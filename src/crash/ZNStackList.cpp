#include "ZNStackList.h"

#include <QFileInfo>

#include <boost/stacktrace/frame.hpp>
#include <boost/stacktrace/safe_dump_to.hpp>

#include <iterator>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The file name of the module that holds an address, or empty.
QString ModuleOf(std::uintptr_t AAddress)
{
#ifdef _WIN32
    // No reference is taken: the module is only named, not kept.
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(AAddress), &module))
        return {};
    wchar_t path[4096];
    const DWORD length = GetModuleFileNameW(module, path, DWORD(std::size(path)));
    if (length == 0 || length >= std::size(path))
        return {};
    return QFileInfo(QString::fromWCharArray(path, int(length))).fileName();
#else
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(AAddress), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
    return {};
#endif
}

} // namespace

TZNStackList TZNStackList::TakeNow(int ASkip)
{
    void *frames[MaxFrames];
    // safe_dump_to counts itself among the frames it skips.
    const std::size_t count = boost::stacktrace::safe_dump_to(std::size_t(ASkip) + 1, frames, sizeof frames);
    return FromAddresses(frames, count, QDateTime::currentDateTime());
}

TZNStackList TZNStackList::FromAddresses(const void *const *AFrames, std::size_t ACount, const QDateTime &ATime)
{
    TZNStackList result;
    result.FTime = ATime;
    result.FFrames.reserve(ACount);
    for (std::size_t i = 0; i < ACount; ++i) {
        if (!AFrames[i])
            break;
        result.FFrames.push_back(reinterpret_cast<std::uintptr_t>(AFrames[i]));
    }
    return result;
}

QString TZNStackList::FrameLine(std::uintptr_t AAddress)
{
    // A return address points after its call, which may already be the next
    // routine when the call never returns: the call itself is named.
    const std::uintptr_t call = AAddress > 0 ? AAddress - 1 : AAddress;
    const boost::stacktrace::frame frame(reinterpret_cast<boost::stacktrace::frame::native_frame_ptr_t>(call));
    const QString module = ModuleOf(call);
    QString line = QStringLiteral("[%1] %2").arg(AAddress, 16, 16, QLatin1Char('0')).arg(module);
    const std::string name = frame.name();
    if (!name.empty())
        line += QLatin1Char(' ') + QString::fromStdString(name);
    const std::string file = frame.source_file();
    if (!file.empty()) {
        line += QStringLiteral(" (%1:%2)").arg(QFileInfo(QString::fromStdString(file)).fileName())
                    .arg(frame.source_line());
    }
    return line;
}

QStringList TZNStackList::Lines() const
{
    QStringList lines;
    lines.reserve(int(FFrames.size()));
    for (std::uintptr_t address : FFrames)
        lines << FrameLine(address);
    return lines;
}
