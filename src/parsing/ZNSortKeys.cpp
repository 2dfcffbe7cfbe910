#include "ZNSortKeys.h"

#include <QHash>

#include <limits>
#include <thread>
#include <utility>

namespace {

// Distinct texts of one share of the records, numbered from 1 in the order met.
struct TPart
{
    int First = 0;
    int End = 0;
    QHash<TZNRawText, quint32> Ids;
    std::vector<QByteArray> Texts;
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
            // Looked up without a copy; a copy only for a text not met before.
            auto slot = APart.Ids.constFind({QByteArray::fromRawData(text.data(), text.size())});
            if (slot == APart.Ids.cend()) {
                APart.Texts.push_back(text.toByteArray());
                slot = APart.Ids.insert({APart.Texts.back()}, quint32(APart.Texts.size()));
            }
            AIdOfRow[size_t(ARow)] = *slot;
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
    // as it stands; each text decoded once.
    QHash<TZNRawText, quint32> ids = std::move(parts[0].Ids);
    QStringList texts;
    texts.reserve(ids.size());
    for (const QByteArray &text : parts[0].Texts)
        texts.append(ACodePage.ToUnicode(text));
    parts[0].Texts = {};
    for (TPart &part : parts) {
        if (&part == &parts[0])
            continue;
        std::vector<quint32> globalOf(part.Texts.size() + 1, 0);
        for (size_t local = 0; local < part.Texts.size(); ++local) {
            auto slot = ids.constFind({part.Texts[local]});
            if (slot == ids.cend()) {
                texts.append(ACodePage.ToUnicode(part.Texts[local]));
                slot = ids.insert({part.Texts[local]}, quint32(texts.size()));
            }
            globalOf[local + 1] = *slot;
        }
        part.Ids = {};
        part.Texts = {};
        for (int row = part.First; row < part.End; ++row)
            idOfRow[size_t(row)] = globalOf[idOfRow[size_t(row)]];
    }
    ids = {};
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
