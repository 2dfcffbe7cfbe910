/*
 * Opens a log read-only while other programs keep writing, renaming or deleting it, through a
 * Windows handle or a POSIX descriptor, and sorts each failure into a TOpenResult. Open also
 * records the file's identity: volume or device, file index, and on Linux the birth time.
 * IdentityOf takes the same identity by name, so a caller can compare the two to tell when a name
 * now denotes another file. ReadAt loops until the asked count or the end of file. Source wraps a
 * Duplicate of the open file in a TZNLineSource once per opening, and Close drops it together with
 * the handle.
 */
#include "ZNLogFile.h"

#include "ZNLineSource.h"

#include <QFile>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(Q_OS_LINUX)
namespace {

// The birth time by statx, where the file system records one.
quint64 BirthOf(int ADirectory, const char *APath, int AFlags)
{
    struct statx info{};
    // Zero when statx fails or the file system keeps no birth time, so both sides of a comparison
    // then carry 0 and only device and index decide.
    if (::statx(ADirectory, APath, AFlags, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME))
        return 0;
    // For example, 2 seconds and 5 nanoseconds give 2000000005.
    return quint64(info.stx_btime.tv_sec) * 1000000000u + info.stx_btime.tv_nsec;
}

} // namespace
#endif

#ifdef Q_OS_WIN

namespace {

TZNFileIdentity IdentityOfHandle(HANDLE AHandle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(AHandle, &info))
        return {};
    // The 64-bit index is built from its high and low halves.
    return {info.dwVolumeSerialNumber,
            (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

} // namespace

TZNLogFile::TOpenResult TZNLogFile::Open(const QString &AFileName)
{
    Close();
    // Attributes are checked first, so a missing name and a folder are told apart before
    // CreateFileW is tried.
    const DWORD attributes = GetFileAttributesW(reinterpret_cast<LPCWSTR>(AFileName.utf16()));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return TOpenResult::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return TOpenResult::NotAFile;
    // The writing program may rotate, rename or delete its log while it is shown.
    HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(AFileName.utf16()), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        FLastError = int(GetLastError());
        return FLastError == ERROR_ACCESS_DENIED ? TOpenResult::Denied : TOpenResult::Failed;
    }
    // Only disk files pass; a pipe or a character device yields NotRegular.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return TOpenResult::NotRegular;
    }
    FHandle = handle;
    FIdentity = IdentityOfHandle(handle);
    return TOpenResult::Opened;
}

TZNLogFile TZNLogFile::Duplicate() const
{
    TZNLogFile copy;
    HANDLE handle = nullptr;
    if (FHandle && DuplicateHandle(GetCurrentProcess(), FHandle, GetCurrentProcess(), &handle, 0, FALSE,
                                   DUPLICATE_SAME_ACCESS)) {
        copy.FHandle = handle;
        copy.FIdentity = FIdentity;
    }
    return copy;
}

void TZNLogFile::Close()
{
    // Dropped before the handle closes; a source already handed out keeps its own duplicated
    // handle.
    FSource.reset();
    if (FHandle)
        CloseHandle(FHandle);
    FHandle = nullptr;
    FIdentity = {};
}

bool TZNLogFile::IsOpen() const { return FHandle != nullptr; }

qint64 TZNLogFile::Size() const
{
    LARGE_INTEGER size{};
    if (!FHandle || !GetFileSizeEx(FHandle, &size))
        return -1;
    return size.QuadPart;
}

qint64 TZNLogFile::ReadAt(qint64 APosition, char *ABuffer, qint64 ALength) const
{
    qint64 done = 0;
    while (done < ALength) {
        OVERLAPPED at{};
        const quint64 position = quint64(APosition + done);
        at.Offset = DWORD(position);
        at.OffsetHigh = DWORD(position >> 32);
        DWORD got = 0;
        // ReadFile counts in a DWORD, so each call takes at most 1 GiB; 3 GiB asked is read in
        // three calls.
        const DWORD want = DWORD(qMin<qint64>(ALength - done, 1 << 30));
        if (!ReadFile(FHandle, ABuffer + done, want, &got, &at))
            return GetLastError() == ERROR_HANDLE_EOF ? done : -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

std::optional<TZNFileIdentity> TZNLogFile::IdentityOf(const QString &AFileName)
{
    // Access 0 only queries, and backup semantics lets a folder be opened too, so a folder under
    // the name still has an identity.
    HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(AFileName.utf16()), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const TZNFileIdentity identity = IdentityOfHandle(handle);
    CloseHandle(handle);
    return identity;
}

#else

TZNLogFile::TOpenResult TZNLogFile::Open(const QString &AFileName)
{
    Close();
    const QByteArray name = QFile::encodeName(AFileName);
    if (name.isEmpty())
        return TOpenResult::Missing;
    // Without O_NONBLOCK, opening a FIFO waits for a writer, perhaps for ever.
    const int descriptor = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        FLastError = errno;
        switch (FLastError) {
        case ENOENT:
        case ENOTDIR:
            return TOpenResult::Missing;
        case EACCES:
        case EPERM:
            return TOpenResult::Denied;
        default:
            return TOpenResult::Failed;
        }
    }
    struct stat info{};
    if (::fstat(descriptor, &info) != 0) {
        FLastError = errno;
        ::close(descriptor);
        return TOpenResult::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return S_ISDIR(info.st_mode) ? TOpenResult::NotAFile : TOpenResult::NotRegular;
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    FDescriptor = descriptor;
    FIdentity = {quint64(info.st_dev), quint64(info.st_ino), 0};
#if defined(Q_OS_LINUX)
    // AT_EMPTY_PATH with an empty path asks about the descriptor itself, so the birth is that of
    // the file opened, not of whatever the name denotes by now.
    FIdentity.Birth = BirthOf(descriptor, "", AT_EMPTY_PATH);
#endif
    return TOpenResult::Opened;
}

TZNLogFile TZNLogFile::Duplicate() const
{
    TZNLogFile copy;
    if (FDescriptor >= 0) {
        // The copy is close-on-exec like the original; on failure -1 leaves it closed.
        copy.FDescriptor = ::fcntl(FDescriptor, F_DUPFD_CLOEXEC, 0);
        if (copy.FDescriptor >= 0)
            copy.FIdentity = FIdentity;
    }
    return copy;
}

void TZNLogFile::Close()
{
    FSource.reset();
    if (FDescriptor >= 0)
        ::close(FDescriptor);
    FDescriptor = -1;
    FIdentity = {};
}

bool TZNLogFile::IsOpen() const { return FDescriptor >= 0; }

qint64 TZNLogFile::Size() const
{
    struct stat info{};
    if (FDescriptor < 0 || ::fstat(FDescriptor, &info) != 0)
        return -1;
    return qint64(info.st_size);
}

qint64 TZNLogFile::ReadAt(qint64 APosition, char *ABuffer, qint64 ALength) const
{
    qint64 done = 0;
    while (done < ALength) {
        // pread takes its own offset and leaves the descriptor's untouched, so several threads may
        // read at once.
        const ssize_t got = ::pread(FDescriptor, ABuffer + done, size_t(ALength - done),
                                    off_t(APosition + done));
        if (got < 0) {
            // Interrupted by a signal before any byte: retried.
            if (errno == EINTR)
                continue;
            return -1;
        }
        // Zero bytes means the end of file, so the count returned is short.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

std::optional<TZNFileIdentity> TZNLogFile::IdentityOf(const QString &AFileName)
{
    struct stat info{};
    const QByteArray name = QFile::encodeName(AFileName);
    if (name.isEmpty() || ::stat(name.constData(), &info) != 0)
        return std::nullopt;
    TZNFileIdentity identity{quint64(info.st_dev), quint64(info.st_ino), 0};
#if defined(Q_OS_LINUX)
    // Flags 0 follow links, like stat above, so both parts of the identity describe the same file.
    identity.Birth = BirthOf(AT_FDCWD, name.constData(), 0);
#endif
    return identity;
}

#endif

QString TZNLogFile::ProblemWith(const QString &AFileName)
{
    TZNLogFile file;
    switch (file.Open(AFileName)) {
    case TOpenResult::Opened:
        return {};
    case TOpenResult::Missing:
        return QStringLiteral("no such file");
    case TOpenResult::NotAFile:
        return QStringLiteral("is a folder");
    case TOpenResult::NotRegular:
        return QStringLiteral("not a regular file");
    case TOpenResult::Denied:
        return QStringLiteral("permission denied");
    case TOpenResult::Failed:
        break;
    }
    // The system's own reason: a loop of links, a name too long, ...
    QString reason = file.FLastError ? qt_error_string(file.FLastError) : QString();
    if (reason.isEmpty())
        return QStringLiteral("cannot be opened");
    // "Too many open files" becomes "too many open files"; "I/O error" keeps its capital, since
    // its second character is not lower case.
    if (reason.size() > 1 && reason.at(0).isUpper() && reason.at(1).isLower())
        reason[0] = reason.at(0).toLower();
    return QStringLiteral("cannot be opened: ") + reason;
}

std::shared_ptr<const TZNLineSource> TZNLogFile::Source() const
{
    // Made once per opening and cached in the mutable field; Close clears it, so a reopened file
    // gets a new source.
    if (!FSource && IsOpen()) {
        TZNLogFile copy = Duplicate();
        if (copy.IsOpen())
            FSource = std::make_shared<const TZNLineSource>(std::move(copy));
    }
    return FSource;
}
