#include "ZNStackList.h"

#include <QFileInfo>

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
    const TFrameNames names = Describe(call);
    QString line = QStringLiteral("[%1] %2").arg(AAddress, 16, 16, QLatin1Char('0')).arg(names.Module);
    if (!names.Routine.isEmpty())
        line += QLatin1Char(' ') + names.Routine;
    if (!names.SourceFile.isEmpty())
        line += QStringLiteral(" (%1:%2)").arg(QFileInfo(names.SourceFile).fileName()).arg(names.SourceLine);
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
