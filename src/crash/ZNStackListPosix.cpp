/*
 * Takes and names call stacks on POSIX systems. Boost.Stacktrace dumps the raw addresses cheaply.
 * Each address is named only later, by dladdr for the module and by a Boost frame for the routine
 * and source line.
 */
#include "ZNStackList.h"

#include <QFileInfo>

#include <boost/stacktrace/frame.hpp>
#include <boost/stacktrace/safe_dump_to.hpp>

#include <dlfcn.h>

TZNStackList TZNStackList::TakeNow(int ASkip)
{
    void *frames[MaxFrames];
    // safe_dump_to counts this function among the frames it skips.
    const std::size_t count = boost::stacktrace::safe_dump_to(std::size_t(ASkip) + 1, frames, sizeof frames);
    return FromAddresses(frames, count, QDateTime::currentDateTime());
}

TZNStackList::TFrameNames TZNStackList::Describe(std::uintptr_t AAddress)
{
    TFrameNames names;
    Dl_info info{};
    // Only the file's name is kept; an address outside any loaded object leaves Module empty.
    if (dladdr(reinterpret_cast<void *>(AAddress), &info) && info.dli_fname)
        names.Module = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).fileName();
    const boost::stacktrace::frame frame(reinterpret_cast<boost::stacktrace::frame::native_frame_ptr_t>(AAddress));
    names.Routine = QString::fromStdString(frame.name());
    names.SourceFile = QString::fromStdString(frame.source_file());
    names.SourceLine = unsigned(frame.source_line());
    return names;
}
