#include "ZNCallStack.h"

using namespace Qt::StringLiterals;

QString TrimBlanksAndControls(QStringView AText)
{
    qsizetype first = 0;
    qsizetype last = AText.size();
    while (first < last && AText.at(first).unicode() <= u' ')
        ++first;
    while (last > first && AText.at(last - 1).unicode() <= u' ')
        --last;
    return AText.mid(first, last - first).toString();
}

QStringList SplitTextLines(const QString &AText)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = AText.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = AText.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(AText.mid(start, i - start));
        if (c == u'\r' && i + 1 < size && AText.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(AText.mid(start));
    return lines;
}

QStringList StackFrames(const QString &ARawStack)
{
    // The stored column lost the blank in front of its first delimiter; put
    // it back so that the first frame splits off like the others.
    QString text = u' ' + ARawStack;
    text.replace(u" <- "_s, u"\r\n"_s);
    text = u' ' + TrimBlanksAndControls(text);
    text.replace(u"   at "_s, u"\r\n"_s);
    return SplitTextLines(TrimBlanksAndControls(text));
}

QStringList AdditionalInfoLines(const QString &AAdditionalInfo)
{
    QString text = u' ' + AAdditionalInfo;
    text.remove(u" <- ADDITIONAL INFO: "_s);
    text.replace(u" <- "_s, u"\r\n"_s);
    return SplitTextLines(TrimBlanksAndControls(text));
}

TStackAdditionalInfo *TStackAdditionalInfo::Create(TStackAdditionalInfoList &AOwner, const QString &ARoutineName,
                                                   const QString &AParams)
{
    AOwner.push_back(std::unique_ptr<TStackAdditionalInfo>(new TStackAdditionalInfo(ARoutineName, AParams)));
    return AOwner.back().get();
}

std::vector<const TStackAdditionalInfo *> AnnotateFrames(const QStringList &AFrames, const QStringList &AInfoLines,
                                                         TStackAdditionalInfoList &AOwner)
{
    std::vector<const TStackAdditionalInfo *> annotations(size_t(AFrames.size()), nullptr);
    for (const QString &line : AInfoLines) {
        const qsizetype paren = line.indexOf(u'(');
        if (paren <= 0)
            continue; // no parameters, or no routine to find them a frame
        const QString routine = line.left(paren);
        const QString params = line.mid(paren);
        // Matching is by substring: a routine may be a part of longer names,
        // and a recursive one stands on several rows.
        for (qsizetype row = 0; row < AFrames.size(); ++row)
            if (AFrames.at(row).contains(routine))
                annotations[size_t(row)] = TStackAdditionalInfo::Create(AOwner, routine, params);
    }
    return annotations;
}
