#include "ZNStagingFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <cerrno>
#include <filesystem>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

QString RandomPart()
{
    static constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString part;
    for (int i = 0; i < 6; ++i)
        part += QLatin1Char(Letters[QRandomGenerator::global()->bounded(int(sizeof(Letters) - 1))]);
    return part;
}

QString StagingName(const QString &ATarget)
{
    const QFileInfo target(ATarget);
    return target.absolutePath() + u"/.~"_s + target.completeBaseName() + u'-' + RandomPart() + u".xlsx"_s;
}

} // namespace

TZNStagingFile::TZNStagingFile() = default;

TZNStagingFile::~TZNStagingFile()
{
#ifdef Q_OS_UNIX
    if (!FCommitted && !FName.isEmpty())
        ::unlink(QFile::encodeName(FName).constData());
    if (FHandle >= 0)
        ::close(FHandle);
#else
    if (!FCommitted && !FName.isEmpty())
        QFile::remove(FName);
#endif
}

void TZNStagingFile::Fail(int AErrno) { FErrno = AErrno; }

QString TZNStagingFile::ErrorString() const { return FErrno != 0 ? qt_error_string(FErrno) : QString(); }

bool TZNStagingFile::Create(const QString &ATarget)
{
#ifdef Q_OS_UNIX
    const QByteArray folder = QFile::encodeName(QFileInfo(ATarget).absolutePath());
#ifdef O_TMPFILE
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
#endif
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
#else
    QTemporaryFile file(QFileInfo(ATarget).absolutePath() + u"/.~"_s + QFileInfo(ATarget).completeBaseName() + u"-XXXXXX.xlsx"_s);
    if (!file.open()) {
        Fail(EACCES);
        return false;
    }
    file.setAutoRemove(false);
    FName = file.fileName();
    return true;
#endif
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
#ifdef Q_OS_UNIX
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
#else
    QFile::setPermissions(FName, APermissions);
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(FName).toStdString()),
                            std::filesystem::path(target.toStdString()), error);
    if (error) {
        Fail(error.value());
        return false;
    }
    FCommitted = true;
    return true;
#endif
}

bool TZNStagingFile::CopyFrom(const TZNStagingFile &AOther, const std::atomic<bool> *ACancel)
{
    QFile from(AOther.Path());
    QFile to(Path());
    if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Fail(EACCES);
        return false;
    }
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (ACancel && ACancel->load())
            return false;
        const qint64 read = from.read(block.data(), block.size());
        if (read < 0) {
            Fail(EIO);
            return false;
        }
        if (read == 0)
            break;
        if (to.write(block.constData(), read) != read) {
            Fail(errno != 0 ? errno : EIO);
            return false;
        }
    }
    if (!to.flush()) {
        Fail(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool TZNStagingFile::IsStagingName(const QString &AFileName)
{
    // Also the names that libzip gave its own temporaries beside ours.
    static const QRegularExpression pattern(u"^\\.~.+-[A-Za-z0-9]{6}\\.xlsx(\\.[A-Za-z0-9]{6})?$"_s);
    return pattern.match(AFileName).hasMatch();
}

int TZNStagingFile::RemoveStale(const QString &AFolder)
{
    int removed = 0;
    const QDir folder(AFolder);
    for (const QFileInfo &info : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!IsStagingName(info.fileName()) || info.isSymLink())
            continue;
        // A file just made may not be locked yet.
        if (info.lastModified().secsTo(QDateTime::currentDateTime()) < 2)
            continue;
#ifdef Q_OS_UNIX
        const QByteArray name = QFile::encodeName(info.absoluteFilePath());
        const int handle = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (handle < 0)
            continue;
        // A running export holds its file locked.
        if (::flock(handle, LOCK_EX | LOCK_NB) == 0 && ::unlink(name.constData()) == 0)
            ++removed;
        ::close(handle);
#else
        // A file in use cannot be removed here.
        if (QFile::remove(info.absoluteFilePath()))
            ++removed;
#endif
    }
    return removed;
}
