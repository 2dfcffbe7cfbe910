#include "ZNSortKeys.h"

#include "ZNTextSet.h"

#include <limits>
#include <thread>
#include <utility>

namespace {

// Distinct texts of one share of the records, numbered from 0 in the order met.
struct TPart
{
    int First = 0;
    int End = 0;
    TZNTextSet Texts;
};

void Collect(const TZNLineSnapshot &ASnapshot, TLogColumn AColumn, TPart &APart, std::vector<TZNSortKey> &AKeys,
             std::vector<quint32> &AIdOfRow, const std::atomic<bool> *ACancel, std::atomic<qint64> *ADone)
{
    ASnapshot.ForEachLine(
        APart.First, APart.End,
        [&](int ARow, QByteArrayView ALine) {
            if (ASnapshot.IsEdited(ARow) && ASnapshot.Edit(ARow, AColumn))
                return;
            const TZNSpan span = ASnapshot.Parser().Column(ALine.data(), ALine.size(), AColumn);
            TZNSortKey &key = AKeys[size_t(ARow)];
            QByteArrayView text;
            if (span.HasValue()) {
                if (span.Offset + span.Length >= std::numeric_limits<quint32>::max())
                    return;
                key.Offset = quint32(span.Offset);
                key.Length = quint32(span.Length);
                text = ALine.sliced(span.Offset, span.Length);
            }
            AIdOfRow[size_t(ARow)] = APart.Texts.Add(text) + 1;
        },
        ACancel, ADone);
}

} // namespace

std::vector<TZNSortKey> ZNSortKeys(const TZNLineSnapshot &ASnapshot, TLogColumn AColumn, const TZNCodePage &ACodePage,
                                   const TZNCollation &ACollation, const std::atomic<bool> *ACancel,
                                   TZNSortProgress *AProgress, int AThreads)
{
    std::atomic<qint64> *ADone = AProgress ? &AProgress->Read : nullptr;
    const int count = ASnapshot.Count();
    std::vector<TZNSortKey> keys(static_cast<size_t>(count));
    // A text's number in its share plus 1; 0 for a record not ranked.
    std::vector<quint32> idOfRow(static_cast<size_t>(count), 0);
    const int threads = qBound(1, AThreads, qMax(1, count / 4096));
    std::vector<TPart> parts(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        parts[size_t(t)].First = int(qint64(count) * t / threads);
        parts[size_t(t)].End = int(qint64(count) * (t + 1) / threads);
    }
    {
        std::vector<std::jthread> helpers;
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(
                [&, t] { Collect(ASnapshot, AColumn, parts[size_t(t)], keys, idOfRow, ACancel, ADone); });
        Collect(ASnapshot, AColumn, parts[0], keys, idOfRow, ACancel, ADone);
    }
    if (ACancel && ACancel->load())
        return {};

    // One numbering of the distinct texts of all shares, the first share's
    // as it stands. The last share's new texts need no lookup after them,
    // so they stay where they are.
    TZNTextSet &all = parts[0].Texts;
    std::vector<QByteArrayView> distinct;
    distinct.reserve(size_t(all.Size()));
    for (quint32 id = 0; id < quint32(all.Size()); ++id)
        distinct.push_back(all.Text(id));
    for (size_t p = 1; p < parts.size(); ++p) {
        const TZNTextSet &texts = parts[p].Texts;
        const bool last = p + 1 == parts.size();
        std::vector<quint32> globalOf(size_t(texts.Size()) + 1, 0);
        for (quint32 local = 0; local < quint32(texts.Size()); ++local) {
            quint32 global = all.Find(texts.Text(local), texts.Hash(local));
            if (global == TZNTextSet::NotFound) {
                global = quint32(distinct.size());
                distinct.push_back(last ? texts.Text(local) : all.Text(all.Add(texts.Text(local), texts.Hash(local))));
            }
            globalOf[local + 1] = global + 1;
        }
        for (int row = parts[p].First; row < parts[p].End; ++row)
            idOfRow[size_t(row)] = globalOf[idOfRow[size_t(row)]];
    }
    // Each distinct text decoded once, on the threads.
    QStringList texts(qsizetype(distinct.size()));
    {
        QString *decoded = texts.data();
        const auto decode = [&](int AShare) {
            const size_t from = distinct.size() * size_t(AShare) / size_t(threads);
            const size_t to = distinct.size() * size_t(AShare + 1) / size_t(threads);
            for (size_t id = from; id < to; ++id)
                decoded[id] = ACodePage.ToUnicode(distinct[id]);
        };
        std::vector<std::jthread> helpers;
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(decode, t);
        decode(0);
    }
    distinct = {};
    parts.clear();
    if (AProgress)
        AProgress->Texts = texts.size();
    const std::vector<quint32> rankOfId = ACollation.Ranks(texts, threads, AProgress ? &AProgress->Ranked : nullptr);
    for (size_t row = 0; row < keys.size(); ++row) {
        if (const quint32 id = idOfRow[row])
            keys[row].Rank = rankOfId[id - 1] + 1;
    }
    return keys;
}

std::vector<int> ZNSortOrder(const std::vector<TZNSortKey> &AKeys, Qt::SortOrder AOrder)
{
    // Ranks are dense, so a counting sort does it in two passes, stably.
    quint32 maxRank = 0;
    for (const TZNSortKey &key : AKeys)
        maxRank = qMax(maxRank, key.Rank);
    std::vector<int> starts(size_t(maxRank) + 2, 0);
    for (const TZNSortKey &key : AKeys) {
        if (key.Rank)
            ++starts[AOrder == Qt::AscendingOrder ? key.Rank : maxRank + 1 - key.Rank];
    }
    int sum = 0;
    for (int &start : starts)
        sum += std::exchange(start, sum);
    std::vector<int> rows(static_cast<size_t>(sum));
    for (size_t row = 0; row < AKeys.size(); ++row) {
        if (const quint32 rank = AKeys[row].Rank)
            rows[size_t(starts[AOrder == Qt::AscendingOrder ? rank : maxRank + 1 - rank]++)] = int(row);
    }
    return rows;
}
