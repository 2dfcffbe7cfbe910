#include "ZNStagingFile.h"

#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

TZNStagingFile::~TZNStagingFile()
{
    if (!FCommitted && !FName.isEmpty())
        ::unlink(QFile::encodeName(FName).constData());
    if (FHandle >= 0)
        ::close(FHandle);
}

bool TZNStagingFile::Create(const QString &ATarget)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(ATarget).absolutePath());
    FHandle = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (FHandle >= 0) {
        FUnnamed = true;
        // Locked as the named ones are, for the moment it has a name on its way into place.
        ::flock(FHandle, LOCK_EX | LOCK_NB);
        return true;
    }
    // Only a file system without unnamed files falls back; other reasons
    // (no folder, no right to write) hold for a named file too.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        Fail(errno);
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = StagingName(ATarget);
        FHandle = ::open(QFile::encodeName(name).constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
        if (FHandle >= 0) {
            FName = name;
            // Held while the export runs: RemoveStale leaves a locked file alone.
            ::flock(FHandle, LOCK_EX | LOCK_NB);
            return true;
        }
        if (errno != EEXIST) {
            Fail(errno);
            return false;
        }
    }
    Fail(EEXIST);
    return false;
}

QString TZNStagingFile::Path() const
{
    if (FUnnamed)
        return u"/proc/self/fd/%1"_s.arg(FHandle);
    return FName;
}

int TZNStagingFile::Handle() const { return FHandle; }

bool TZNStagingFile::Commit(const QString &ATarget, QFile::Permissions APermissions)
{
    const QByteArray target = QFile::encodeName(ATarget);
    mode_t mode = 0;
    const std::pair<QFile::Permission, mode_t> bits[] = {
        {QFile::ReadOwner, S_IRUSR}, {QFile::WriteOwner, S_IWUSR}, {QFile::ExeOwner, S_IXUSR},
        {QFile::ReadGroup, S_IRGRP}, {QFile::WriteGroup, S_IWGRP}, {QFile::ExeGroup, S_IXGRP},
        {QFile::ReadOther, S_IROTH}, {QFile::WriteOther, S_IWOTH}, {QFile::ExeOther, S_IXOTH},
    };
    for (const auto &[permission, bit] : bits) {
        if (APermissions.testFlag(permission))
            mode |= bit;
    }
    ::fchmod(FHandle, mode);
    if (::fsync(FHandle) != 0) {
        Fail(errno);
        return false;
    }
    QString from = FName;
    if (FUnnamed) {
        // An unnamed file can be linked only to a name not yet taken: it gets
        // one of its own beside the target and then takes the target's.
        const QByteArray self = QFile::encodeName(Path());
        for (int attempt = 0; from.isEmpty() && attempt < 100; ++attempt) {
            const QString name = StagingName(ATarget);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, QFile::encodeName(name).constData(), AT_SYMLINK_FOLLOW) == 0)
                from = name;
            else if (errno != EEXIST) {
                Fail(errno);
                return false;
            }
        }
        if (from.isEmpty()) {
            Fail(EEXIST);
            return false;
        }
    }
    if (::rename(QFile::encodeName(from).constData(), target.constData()) != 0) {
        Fail(errno);
        ::unlink(QFile::encodeName(from).constData());
        FName.clear();
        return false;
    }
    FCommitted = true;
    return true;
}

bool TZNStagingFile::RemoveIfUnused(const QString &AFileName)
{
    const QByteArray name = QFile::encodeName(AFileName);
    const int handle = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (handle < 0)
        return false;
    // A running export holds its file locked.
    const bool removed = ::flock(handle, LOCK_EX | LOCK_NB) == 0 && ::unlink(name.constData()) == 0;
    ::close(handle);
    return removed;
}
