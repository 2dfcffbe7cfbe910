/*
 * Holds the platform-independent parts of TZNStagingFile: naming the hidden temporaries,
 * recognising them, copying one staging file into another, and sweeping leftovers. StagingName and
 * IsStagingName must agree on the pattern, because RemoveStale considers only names IsStagingName
 * accepts. The per-platform RemoveIfUnused then decides whether a matching file is still held.
 */
#include "ZNStagingFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>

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

} // namespace

TZNStagingFile::TZNStagingFile() = default;

QString TZNStagingFile::StagingName(const QString &ATarget)
{
    const QFileInfo target(ATarget);
    // For /data/Report.v2.xlsx the name looks like /data/.~Report.v2-Ab3x9Z.xlsx, since
    // completeBaseName drops only the last suffix.
    return target.absolutePath() + u"/.~"_s + target.completeBaseName() + u'-' + RandomPart() + u".xlsx"_s;
}

void TZNStagingFile::Fail(int AErrno) { FErrno = AErrno; }

// Empty when no failure has been recorded.
QString TZNStagingFile::ErrorString() const { return FErrno != 0 ? qt_error_string(FErrno) : QString(); }

bool TZNStagingFile::CopyFrom(const TZNStagingFile &AOther, const std::atomic<bool> *ACancel)
{
    QFile from(AOther.Path());
    QFile to(Path());
    // A failure to open either file is reported as EACCES, whatever its cause.
    if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Fail(EACCES);
        return false;
    }
    // One 1 MiB buffer is reused for every block.
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        // Cancellation is checked before each block and returns false without recording an errno,
        // so Errno keeps its earlier value.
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
            // errno is read right after the failed write; if it is 0, EIO is used instead.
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
        // A link with a matching name is left alone, so the sweep never removes anything through
        // it.
        if (!IsStagingName(info.fileName()) || info.isSymLink())
            continue;
        // A file just made may not be locked yet.
        if (info.lastModified().secsTo(QDateTime::currentDateTime()) < 2)
            continue;
        if (RemoveIfUnused(info.absoluteFilePath()))
            ++removed;
    }
    return removed;
}
