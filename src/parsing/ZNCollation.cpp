#include "ZNCollation.h"

#include "ZNPrimaryWeights.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <span>
#include <thread>

namespace {

// Merges the sorted ranges A1 and A2 into AOut on AThreads threads, each
// taking a share of the output; equal items of A1 go first. ALessOf(t)
// gives thread t's comparison.
template <class TItem, class TLessOf>
void ParallelMerge(std::span<const TItem> A1, std::span<const TItem> A2, TItem *AOut, int AThreads, TLessOf ALessOf)
{
    // How many of A1 come among the first APlace items of the output.
    const auto firstOf1 = [&](size_t APlace, auto &ALess) {
        size_t low = APlace > A2.size() ? APlace - A2.size() : 0;
        size_t high = qMin(APlace, A1.size());
        while (low < high) {
            const size_t middle = low + (high - low) / 2;
            const auto before = std::lower_bound(A2.begin(), A2.end(), A1[middle], ALess) - A2.begin();
            if (middle + size_t(before) < APlace)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    const size_t total = A1.size() + A2.size();
    const auto mergeShare = [&](int AShare) {
        auto less = ALessOf(AShare);
        const size_t from = total * size_t(AShare) / size_t(AThreads);
        const size_t to = total * size_t(AShare + 1) / size_t(AThreads);
        const size_t from1 = firstOf1(from, less);
        const size_t to1 = firstOf1(to, less);
        std::merge(A1.begin() + ptrdiff_t(from1), A1.begin() + ptrdiff_t(to1), A2.begin() + ptrdiff_t(from - from1),
                   A2.begin() + ptrdiff_t(to - to1), AOut + from, less);
    };
    std::vector<std::jthread> helpers;
    for (int share = 1; share < AThreads; ++share)
        helpers.emplace_back(mergeShare, share);
    mergeShare(0);
}

} // namespace

TZNCollation TZNCollation::System()
{
    const QLocale system = QLocale::system();
    return TZNCollation(system.language() == QLocale::C ? QLocale(QLocale::Russian, QLocale::Russia) : system);
}

TZNCollation::TZNCollation(const QLocale &ALocale) : FCollator(ALocale)
{
    FCollator.setCaseSensitivity(Qt::CaseSensitive);
}

std::shared_ptr<const TZNPrimaryWeights> TZNCollation::PrimaryWeights() const
{
    return TZNPrimaryWeights::For(FCollator);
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
    // Texts compared as they are, from their first difference on: a full
    // sort key would weigh every character of every text, and texts of a
    // log mostly differ early. The shares sorted on the threads are merged.
    const size_t count = size_t(ATexts.size());
    const int threads = qBound(1, AThreads, int(qMax<size_t>(1, count / 1024)));
    const auto shareStart = [&](int AShare) { return ptrdiff_t(count * size_t(AShare) / size_t(threads)); };
    // A collator of its own per helper thread: one is not to be shared.
    std::vector<QCollator> collators{FCollator};
    for (int share = 1; share < threads; ++share) {
        QCollator &collator = collators.emplace_back(FCollator.locale());
        collator.setCaseSensitivity(FCollator.caseSensitivity());
        collator.setNumericMode(FCollator.numericMode());
        collator.setIgnorePunctuation(FCollator.ignorePunctuation());
    }
    // Most texts of a log differ first in a plain letter, digit or sign:
    // those are weighed without the collator.
    const std::shared_ptr<const TZNPrimaryWeights> weights = count >= 1024 ? TZNPrimaryWeights::For(FCollator) : nullptr;
    std::vector<TZNPrimaryKey> keys(count);
    std::vector<std::vector<quint8>> pools(static_cast<size_t>(threads));
    const auto lessOf = [&](int AShare) {
        return [&collator = collators[size_t(AShare)], &ATexts](const TZNPrimaryKey &A1, const TZNPrimaryKey &A2) {
            if (const int byWeights = ZNComparePrimaryKeys(A1, A2))
                return byWeights < 0;
            const QString &text1 = ATexts[qsizetype(A1.Index)];
            const QString &text2 = ATexts[qsizetype(A2.Index)];
            const int byCollation = collator.compare(text1, text2);
            return byCollation != 0 ? byCollation < 0 : text1 < text2;
        };
    };
    const auto sortShare = [&](int AShare) {
        const std::span<TZNPrimaryKey> share(keys.begin() + shareStart(AShare), keys.begin() + shareStart(AShare + 1));
        for (size_t i = 0; i < share.size(); ++i)
            share[i].Index = quint32(size_t(shareStart(AShare)) + i);
        if (weights)
            ZNMakePrimaryKeys(*weights, ATexts, share, pools[size_t(AShare)]);
        std::sort(share.begin(), share.end(), lessOf(AShare));
        if (ARanked)
            ARanked->fetch_add(qint64(share.size()));
    };
    {
        std::vector<std::jthread> helpers;
        for (int share = 1; share < threads; ++share)
            helpers.emplace_back(sortShare, share);
        sortShare(0);
    }
    // The sorted shares merged pairwise, each merge on every thread.
    std::vector<ptrdiff_t> runs;
    for (int share = 0; share <= threads; ++share)
        runs.push_back(shareStart(share));
    std::vector<TZNPrimaryKey> merged(count);
    while (runs.size() > 2) {
        std::vector<ptrdiff_t> mergedRuns{0};
        for (size_t run = 0; run + 1 < runs.size(); run += 2) {
            const ptrdiff_t end = run + 2 < runs.size() ? runs[run + 2] : runs[run + 1];
            ParallelMerge(std::span<const TZNPrimaryKey>(keys.data() + runs[run], keys.data() + runs[run + 1]),
                          std::span<const TZNPrimaryKey>(keys.data() + runs[run + 1], keys.data() + end),
                          merged.data() + runs[run], threads, lessOf);
            mergedRuns.push_back(end);
        }
        keys.swap(merged);
        runs = std::move(mergedRuns);
    }
    std::vector<quint32> ranks(count);
    quint32 rank = 0;
    for (size_t place = 0; place < count; ++place) {
        if (place > 0 && ATexts[qsizetype(keys[place - 1].Index)] != ATexts[qsizetype(keys[place].Index)])
            ++rank;
        ranks[keys[place].Index] = rank;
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
