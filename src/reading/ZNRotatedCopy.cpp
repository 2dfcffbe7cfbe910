#include "ZNRotatedCopy.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

bool Holds(const TZNLogFile &AFile, QByteArrayView ABytes, qint64 AAt)
{
    const qint64 size = AFile.Size();
    if (ABytes.isEmpty() || size < AAt)
        return false;
    QByteArray bytes(ABytes.size(), Qt::Uninitialized);
    return AFile.ReadAt(AAt - bytes.size(), bytes.data(), bytes.size()) == bytes.size() && bytes == ABytes;
}

} // namespace

bool TZNRotatedCopy::IsCopyName(const QString &ALogName, const QString &ACandidate)
{
    // A counter, a date or a time (digits and separators), or a word that
    // says old, after a separator: never a compressed copy's extension.
    static const QString suffix = QStringLiteral("[-._](?:\\d[\\d._-]*|old\\d*|bak\\d*)");
    const qsizetype dot = ALogName.lastIndexOf(u'.');
    QString pattern = QRegularExpression::escape(ALogName) + suffix;
    if (dot > 0) {
        // The extension again behind the counter (app.log.1.log), or the
        // counter before the extension (app.1.log).
        const QString extension = QRegularExpression::escape(ALogName.mid(dot));
        pattern += QStringLiteral("(?:") + extension + QStringLiteral(")?|") +
                   QRegularExpression::escape(ALogName.left(dot)) + suffix + extension;
    }
    // Windows and network shares do not tell case: neither does the name.
    const QRegularExpression expression(QRegularExpression::anchoredPattern(pattern),
                                        QRegularExpression::CaseInsensitiveOption);
    return expression.match(ACandidate).hasMatch();
}

TZNLogFile TZNRotatedCopy::Find(const QString &ALogFileName, QByteArrayView ABytesBefore, qint64 AAt)
{
    const QFileInfo log(ALogFileName);
    QList<QFileInfo> names{log};
    const QFileInfo target(log.canonicalFilePath());
    if (!log.canonicalFilePath().isEmpty() && target.absoluteFilePath() != log.absoluteFilePath())
        names.append(target);
    std::vector<QFileInfo> candidates;
    for (const QFileInfo &name : std::as_const(names)) {
        QDirIterator entries(name.absolutePath(), QDir::Files | QDir::Hidden | QDir::System);
        while (entries.hasNext()) {
            const QFileInfo entry = entries.nextFileInfo();
            if (IsCopyName(name.fileName(), entry.fileName()))
                candidates.push_back(entry);
        }
    }
    // The copy was made just now: the newest is the likeliest.
    std::sort(candidates.begin(), candidates.end(), [](const QFileInfo &A, const QFileInfo &B) {
        return A.lastModified() > B.lastModified();
    });
    if (candidates.size() > size_t(MaxCandidates))
        candidates.resize(size_t(MaxCandidates));
    for (const QFileInfo &candidate : candidates) {
        TZNLogFile copy;
        if (copy.Open(candidate.filePath()) == TZNLogFile::TOpenResult::Opened && Holds(copy, ABytesBefore, AAt))
            return copy;
    }
    return {};
}
