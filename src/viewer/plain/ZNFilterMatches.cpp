/*
 * Tests the records of a line snapshot against filter criteria. The rows are split into contiguous
 * ranges, one per thread: the calling thread takes the first range and helper threads take the
 * others. Every thread writes its marks into one shared vector, and all threads are joined before
 * the vector is returned.
 */
#include "plain/ZNFilterMatches.h"

#include <thread>

namespace {

void Test(const TZNLineSnapshot &ASnapshot, const TZNFilterCriteria &ACriteria, const TZNCodePage &ACodePage,
          int AFirst, int AEnd, std::vector<quint8> &AMarks, const std::atomic<bool> *ACancel,
          std::atomic<qint64> *ADone)
{
    ASnapshot.ForEachLine(
        AFirst, AEnd,
        [&](int ARow, QByteArrayView ALine) {
            // For an edited record, a column's edit is used first; only a column with no edit is
            // read from the original line.
            const bool edited = ASnapshot.IsEdited(ARow);
            const bool passes = ACriteria.Matches([&](int AColumn) -> std::pair<QString, bool> {
                const auto column =
                    AColumn == TZNFilterCriteria::WholeLine ? OriginalRecordColumn : TLogColumn(AColumn);
                if (edited) {
                    if (const QString *edit = ASnapshot.Edit(ARow, column))
                        return {*edit, true};
                }
                // A column missing from the line reports no value, whereas a column that is
                // present but empty reports an empty text with a value.
                const TZNSpan span = ASnapshot.Parser().Column(ALine.data(), ALine.size(), column);
                if (!span.HasValue())
                    return {QString(), false};
                const QByteArrayView text = ALine.sliced(span.Offset, span.Length);
                return {text.isEmpty() ? QString() : ACodePage.ToUnicode(text), true};
            });
            // Each thread writes only the rows of its own range, so the shared vector needs no
            // lock.
            AMarks[size_t(ARow)] = passes ? 1 : 2;
        },
        ACancel, ADone);
}

} // namespace

std::vector<quint8> ZNFilterMatches(const TZNLineSnapshot &ASnapshot, const TZNFilterCriteria &ACriteria,
                                    const TZNCodePage &ACodePage, const std::atomic<bool> *ACancel,
                                    std::atomic<qint64> *ADone, int AThreads)
{
    const int count = ASnapshot.Count();
    std::vector<quint8> marks(static_cast<size_t>(count), 0);
    // Keeps at least 4096 rows per thread: 10000 rows with 8 threads asked for gives 2 threads,
    // split at row 5000.
    const int threads = qBound(1, AThreads, qMax(1, count / 4096));
    {
        // The jthreads join when this block ends, before marks is checked or returned.
        std::vector<std::jthread> helpers;
        for (int t = 1; t < threads; ++t) {
            helpers.emplace_back([&, t] {
                Test(ASnapshot, ACriteria, ACodePage, int(qint64(count) * t / threads),
                     int(qint64(count) * (t + 1) / threads), marks, ACancel, ADone);
            });
        }
        Test(ASnapshot, ACriteria, ACodePage, 0, int(qint64(count) / threads), marks, ACancel, ADone);
    }
    // A cancelled run may leave some rows unmarked at 0, so an empty vector is returned instead.
    if (ACancel && ACancel->load())
        return {};
    return marks;
}
