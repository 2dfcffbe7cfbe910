/*
 * Gathers the distinct non-empty texts of one column. The records are split into equal ranges, one
 * per thread, and each thread fills its own TPart. Raw cell bytes go to a byte set and edited
 * texts to a string set. The first part's byte set then absorbs the others, and only its distinct
 * entries are decoded. The decoded texts are joined with the edits and sorted by collation.
 */
#include "ZNDistinctValues.h"

#include "ZNTextSet.h"

#include <QSet>

#include <thread>

namespace {

struct TPart
{
    TZNTextSet Raw;
    QSet<QString> Edited;
};

void Collect(const TZNLineSnapshot &ASnapshot, TLogColumn AColumn, int AFirst, int AEnd,
             const std::atomic<bool> *ACancel, TPart &APart)
{
    ASnapshot.ForEachLine(
        AFirst, AEnd,
        [&](int ARow, QByteArrayView ALine) {
            if (ASnapshot.IsEdited(ARow)) {
                // An edited row without an edit in this column falls through to the line's own
                // bytes.
                if (const QString *edit = ASnapshot.Edit(ARow, AColumn)) {
                    // An edit to empty text hides the raw cell and adds nothing.
                    if (!edit->isEmpty())
                        APart.Edited.insert(*edit);
                    return;
                }
            }
            const TZNSpan span = ASnapshot.Parser().Column(ALine.data(), ALine.size(), AColumn);
            if (!span.HasValue())
                return;
            const QByteArrayView text = ALine.sliced(span.Offset, span.Length);
            if (text.isEmpty())
                return;
            APart.Raw.Add(text);
        },
        ACancel);
}

} // namespace

QStringList ZNDistinctValues(const TZNLineSnapshot &ASnapshot, TLogColumn AColumn, const TZNCodePage &ACodePage,
                             const TZNCollation &ACollation, const std::atomic<bool> *ACancel, int AThreads)
{
    if (AColumn == BookmarkColumn)
        return {};
    const int count = ASnapshot.Count();
    // At least 4096 records per thread: 10000 records on 8 threads give 2 threads.
    const int threads = qBound(1, AThreads, qMax(1, count / 4096));
    std::vector<TPart> parts(static_cast<size_t>(threads));
    {
        std::vector<std::jthread> helpers;
        for (int t = 1; t < threads; ++t) {
            helpers.emplace_back([&, t] {
                Collect(ASnapshot, AColumn, int(qint64(count) * t / threads), int(qint64(count) * (t + 1) / threads),
                        ACancel, parts[size_t(t)]);
            });
        }
        // The helpers join at the end of this block, before the parts are read.
        Collect(ASnapshot, AColumn, 0, int(qint64(count) / threads), ACancel, parts[0]);
    }
    // A cancelled run may have left ranges half done, so nothing is returned.
    if (ACancel && ACancel->load())
        return {};
    QSet<QString> texts;
    TZNTextSet &raw = parts[0].Raw;
    for (TPart &part : parts) {
        if (&part != &parts[0]) {
            for (quint32 id = 0; id < quint32(part.Raw.Size()); ++id)
                raw.Add(part.Raw.Text(id), part.Raw.Hash(id));
        }
        texts.unite(part.Edited);
    }
    for (quint32 id = 0; id < quint32(raw.Size()); ++id)
        texts.insert(ACodePage.ToUnicode(raw.Text(id)));
    QStringList values(texts.begin(), texts.end());
    ACollation.Sort(values);
    return values;
}
