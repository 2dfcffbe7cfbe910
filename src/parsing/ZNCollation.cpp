#include "ZNCollation.h"

#include <algorithm>
#include <numeric>
#include <thread>

TZNCollation TZNCollation::System()
{
    const QLocale system = QLocale::system();
    return TZNCollation(system.language() == QLocale::C ? QLocale(QLocale::Russian, QLocale::Russia) : system);
}

TZNCollation::TZNCollation(const QLocale &ALocale) : FCollator(ALocale)
{
    FCollator.setCaseSensitivity(Qt::CaseSensitive);
}

int TZNCollation::Compare(QStringView A1, QStringView A2) const
{
    const int byCollation = FCollator.compare(A1, A2);
    if (byCollation != 0)
        return byCollation < 0 ? -1 : 1;
    const int byCharacters = A1.compare(A2);
    return (byCharacters > 0) - (byCharacters < 0);
}

std::vector<quint32> TZNCollation::Ranks(const QStringList &ATexts, int AThreads,
                                         std::atomic<qint64> *ARanked) const
{
    // Texts compared as they are: a comparison stops at the first
    // difference, where a sort key would weigh every character of every
    // text, and texts of a log mostly differ early.
    const size_t count = size_t(ATexts.size());
    const int threads = qBound(1, AThreads, int(qMax<size_t>(1, count / 1024)));
    std::vector<quint32> order(count);
    std::iota(order.begin(), order.end(), 0);
    const auto compare = [&ATexts](const QCollator &ACollator, quint32 A1, quint32 A2) {
        const QString &text1 = ATexts[qsizetype(A1)];
        const QString &text2 = ATexts[qsizetype(A2)];
        const int byCollation = ACollator.compare(text1, text2);
        return byCollation != 0 ? byCollation : text1.compare(text2);
    };
    const auto sortPart = [&](const QCollator &ACollator, int APart) {
        std::sort(order.begin() + ptrdiff_t(count * APart / threads),
                  order.begin() + ptrdiff_t(count * (APart + 1) / threads),
                  [&](quint32 A1, quint32 A2) { return compare(ACollator, A1, A2) < 0; });
        if (ARanked)
            ARanked->fetch_add(qint64(count * (APart + 1) / threads - count * APart / threads));
    };
    {
        // A collator of its own per thread: one is not to be shared.
        std::vector<std::jthread> helpers;
        for (int part = 1; part < threads; ++part) {
            helpers.emplace_back([&, part] {
                QCollator collator(FCollator.locale());
                collator.setCaseSensitivity(FCollator.caseSensitivity());
                collator.setNumericMode(FCollator.numericMode());
                collator.setIgnorePunctuation(FCollator.ignorePunctuation());
                sortPart(collator, part);
            });
        }
        sortPart(FCollator, 0);
    }
    const auto less = [&](quint32 A1, quint32 A2) { return compare(FCollator, A1, A2) < 0; };
    for (int part = 1; part < threads; ++part)
        std::inplace_merge(order.begin(), order.begin() + ptrdiff_t(count * part / threads),
                           order.begin() + ptrdiff_t(count * (part + 1) / threads), less);
    std::vector<quint32> ranks(order.size());
    quint32 rank = 0;
    for (size_t place = 0; place < order.size(); ++place) {
        if (place > 0 && compare(FCollator, order[place - 1], order[place]) != 0)
            ++rank;
        ranks[order[place]] = rank;
    }
    return ranks;
}

void TZNCollation::Sort(QStringList &ATexts) const
{
    const std::vector<quint32> ranks = Ranks(ATexts);
    std::vector<quint32> order(ranks.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](quint32 A1, quint32 A2) { return ranks[A1] < ranks[A2]; });
    QStringList sorted;
    sorted.reserve(ATexts.size());
    for (const quint32 index : order)
        sorted.append(std::move(ATexts[qsizetype(index)]));
    ATexts = std::move(sorted);
}
