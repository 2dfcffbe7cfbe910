/*
 * Implements TZNStagingFile on Windows as a named hidden temporary beside the target. The file is
 * created empty; the libraries then open it by Path. Commit moves it over the target, and the
 * destructor deletes it otherwise. No handle is kept open, so Handle reports -1. RemoveIfUnused
 * relies on deletion failing while another process has the file open.
 */
#include "ZNStagingFile.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

#include <windows.h>

namespace {

// Maps Win32 errors to errno values for Fail and ErrorString; any error not listed becomes EIO.
int ErrnoOf(DWORD AError)
{
    switch (AError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    default:
        return EIO;
    }
}

std::wstring Native(const QString &AName) { return QDir::toNativeSeparators(AName).toStdWString(); }

} // namespace

TZNStagingFile::~TZNStagingFile()
{
    if (!FCommitted && !FName.isEmpty())
        ::DeleteFileW(Native(FName).c_str());
}

bool TZNStagingFile::Create(const QString &ATarget)
{
    // CREATE_NEW fails on an existing name, so a clash retries with a fresh random part. After 100
    // clashes, Create fails with EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = StagingName(ATarget);
        const HANDLE file = ::CreateFileW(Native(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file);
            FName = name;
            return true;
        }
        if (const DWORD error = ::GetLastError(); error != ERROR_FILE_EXISTS) {
            Fail(ErrnoOf(error));
            return false;
        }
    }
    Fail(EEXIST);
    return false;
}

QString TZNStagingFile::Path() const
{
    // libxlsxwriter built with MinGW opens names in the system's code page,
    // libzip takes them as UTF-8: a short name of ASCII letters suits both.
    bool ascii = true;
    for (const QChar c : FName)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return FName;
    const std::wstring name = Native(FName);
    std::wstring shortName(MAX_PATH, L'\0');
    // On success this returns the length without the terminator. When the buffer is too small it
    // returns the size needed, terminator included, and the second call uses that size.
    DWORD length = ::GetShortPathNameW(name.c_str(), shortName.data(), DWORD(shortName.size()));
    if (length > shortName.size()) {
        shortName.resize(length);
        length = ::GetShortPathNameW(name.c_str(), shortName.data(), DWORD(shortName.size()));
    }
    // No short names on this volume: the program's code page is UTF-8 (its
    // manifest says so), which serves where the system honours it.
    if (length == 0 || length > shortName.size())
        return FName;
    // Trims the buffer to the returned length, dropping the padding NULs.
    shortName.resize(length);
    return QDir::fromNativeSeparators(QString::fromStdWString(shortName));
}

int TZNStagingFile::Handle() const { return -1; }

bool TZNStagingFile::Commit(const QString &ATarget, QFile::Permissions APermissions)
{
    QFile::setPermissions(FName, APermissions);
    // MOVEFILE_REPLACE_EXISTING replaces the target in one step. MOVEFILE_WRITE_THROUGH returns
    // only once the move has reached the disk.
    if (!::MoveFileExW(Native(FName).c_str(), Native(ATarget).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Fail(ErrnoOf(::GetLastError()));
        return false;
    }
    FCommitted = true;
    return true;
}

bool TZNStagingFile::RemoveIfUnused(const QString &AFileName)
{
    // A file some export has open stays.
    return ::DeleteFileW(Native(AFileName).c_str()) != 0;
}
