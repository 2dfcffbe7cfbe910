/*
 * Opens a workbook package through libzip, reading it from one file and writing the changed
 * archive into a descriptor the caller already holds open. A source callback answers libzip's
 * commands: reads come from the input file with pread, writes go to the output descriptor with
 * pwrite, and each side keeps its own offset. Open builds that state, wraps it in a source and
 * opens the archive on it. After that, the source frees the state through its FREE command.
 */
#include "ZNWorkbookPackage.h"

#include <QFile>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// A package read from one file and written into another one that is already
// open: the written package never needs a name of its own.
struct TFileIntoFile
{
    // In is closed when the source is freed; Out stays open for the caller, who owns it.
    int In = -1;  // owned
    int Out = -1; // not owned
    // Offsets that pread and pwrite use directly, so neither descriptor's file position is moved.
    zip_uint64_t InAt = 0;
    zip_uint64_t OutAt = 0;
    zip_error_t Error;
};

zip_int64_t FileIntoFile(void *AState, void *AData, zip_uint64_t ALength, zip_source_cmd_t ACommand)
{
    auto &s = *static_cast<TFileIntoFile *>(AState);
    const auto fail = [&](int ACode) {
        zip_error_set(&s.Error, ACode, errno);
        return zip_int64_t(-1);
    };
    switch (ACommand) {
    case ZIP_SOURCE_SUPPORTS:
        // Listing the write commands makes libzip treat the source as writable, so Commit sends
        // the package's bytes here.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_WRITE,
                                              ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_OPEN:
        s.InAt = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // At end of file pread returns 0, which libzip reads as the end of data.
        const ssize_t read = ::pread(s.In, AData, size_t(ALength), off_t(s.InAt));
        if (read < 0)
            return fail(ZIP_ER_READ);
        s.InAt += zip_uint64_t(read);
        return read;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        struct stat info;
        if (::fstat(s.In, &info) != 0)
            return fail(ZIP_ER_READ);
        auto *stat = static_cast<zip_stat_t *>(AData);
        zip_stat_init(stat);
        stat->size = zip_uint64_t(info.st_size);
        stat->mtime = info.st_mtime;
        stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s.Error, AData, ALength);
    case ZIP_SOURCE_FREE:
        ::close(s.In);
        zip_error_fini(&s.Error);
        delete &s;
        return 0;
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_SEEK_WRITE: {
        const bool write = ACommand == ZIP_SOURCE_SEEK_WRITE;
        struct stat info;
        if (::fstat(write ? s.Out : s.In, &info) != 0)
            return fail(ZIP_ER_SEEK);
        zip_uint64_t &at = write ? s.OutAt : s.InAt;
        // Bounded by the current size of the seeked file, so each side seeks against its own file.
        const zip_int64_t to = zip_source_seek_compute_offset(at, zip_uint64_t(info.st_size), AData, ALength, &s.Error);
        if (to < 0)
            return -1;
        at = zip_uint64_t(to);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return zip_int64_t(s.InAt);
    case ZIP_SOURCE_TELL_WRITE:
        return zip_int64_t(s.OutAt);
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
        // Both begin and rollback empty the output, so a fresh or abandoned write leaves nothing
        // behind.
        s.OutAt = 0;
        if (::ftruncate(s.Out, 0) != 0)
            return fail(ZIP_ER_WRITE);
        return 0;
    case ZIP_SOURCE_WRITE: {
        zip_uint64_t done = 0;
        // Retries partial writes and EINTR, so either all ALength bytes land at OutAt or the
        // command fails.
        while (done < ALength) {
            const ssize_t written = ::pwrite(s.Out, static_cast<const char *>(AData) + done, size_t(ALength - done), off_t(s.OutAt));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                return fail(ZIP_ER_WRITE);
            }
            done += zip_uint64_t(written);
            s.OutAt += zip_uint64_t(written);
        }
        return zip_int64_t(done);
    }
    // The bytes are already in the output descriptor, so committing has nothing to move.
    case ZIP_SOURCE_COMMIT_WRITE:
    case ZIP_SOURCE_REMOVE:
        return 0;
    default:
        zip_error_set(&s.Error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

bool TZNWorkbookPackage::Open(const QString &AFileName, int AOutput)
{
    auto *state = new TFileIntoFile;
    zip_error_init(&state->Error);
    state->Out = AOutput;
    state->In = ::open(QFile::encodeName(AFileName).constData(), O_RDONLY | O_CLOEXEC);
    zip_error_t error;
    zip_error_init(&error);
    // A source is made only when the input opened, so the error text comes from errno in one case
    // and from libzip in the other.
    zip_source_t *source = state->In >= 0 ? zip_source_function_create(FileIntoFile, state, &error) : nullptr;
    if (!source) {
        FError = state->In < 0 ? qt_error_string(errno) : QString::fromUtf8(zip_error_strerror(&error));
        if (state->In >= 0)
            ::close(state->In);
        zip_error_fini(&state->Error);
        delete state;
        zip_error_fini(&error);
        return false;
    }
    FZip = zip_open_from_source(source, 0, &error);
    if (!FZip) {
        FError = QString::fromUtf8(zip_error_strerror(&error));
        // On a failed open the source is still this code's to free; freeing it runs FREE, which
        // closes In and deletes the state.
        zip_source_free(source);
    }
    zip_error_fini(&error);
    return FZip != nullptr;
}
