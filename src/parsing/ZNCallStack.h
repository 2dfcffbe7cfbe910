#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The text conventions of a record's call stack and additional information.
// A stack is a run of frames, each behind " <- " (native) or "   at " (.NET);
// the additional information gives parameter values of some routines on it.

// Strips blanks and control characters (everything up to U+0020) at both ends.
QString TrimBlanksAndControls(QStringView AText);
// The lines of a text broken at CR LF, a lone CR or a lone LF. A final line
// break adds no line; an empty text has none.
QStringList SplitTextLines(const QString &AText);
// The frames of a stack column's text, one per row of the stack list.
QStringList StackFrames(const QString &ARawStack);
// The entries of an additional-information column's text, one per line.
QStringList AdditionalInfoLines(const QString &AAdditionalInfo);

// The parameters that one line of the additional information gives for a
// routine; attached to every stack row that names the routine.
class TStackAdditionalInfo;
using TStackAdditionalInfoList = std::vector<std::unique_ptr<TStackAdditionalInfo>>;

class TStackAdditionalInfo
{
public:
    // Creates the annotation and hands it to AOwner.
    static TStackAdditionalInfo *Create(TStackAdditionalInfoList &AOwner, const QString &ARoutineName,
                                        const QString &AParams);

    const QString &RoutineName() const { return FRoutineName; }
    const QString &Params() const { return FParams; }

private:
    TStackAdditionalInfo(const QString &ARoutineName, const QString &AParams)
        : FRoutineName(ARoutineName), FParams(AParams) {}

    QString FRoutineName; // as cut from the line; may end in blanks
    QString FParams;      // from the line's first "(" to its end
};

// For each frame, the annotation the additional-information lines attach to
// it (the last line whose routine name the frame contains), or null. The
// annotations made go to AOwner.
std::vector<const TStackAdditionalInfo *> AnnotateFrames(const QStringList &AFrames, const QStringList &AInfoLines,
                                                         TStackAdditionalInfoList &AOwner);
