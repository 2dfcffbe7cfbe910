#pragma once

#include "ZNLineHash.h"
#include "ZNLineParser.h"
#include "ZNLineSource.h"
#include "ZNLogColumns.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

// Shown in place of a record's line that can no longer be read as it was: its
// file was cut or written over. ASCII, so that it reads the same in every
// 8-bit code page.
inline const QByteArray ZN_UNAVAILABLE_LINE = QByteArrayLiteral("[line unavailable: the log has changed under it]");

// Where a record's line lies: in one of the sources, or kept in memory.
inline constexpr quint16 ZN_KEPT_LINE = 0xFFFF;
// 16 bytes: a snapshot holds one for every record.
class TZNLineEntry
{
public:
    TZNLineEntry() = default;
    TZNLineEntry(qint64 AStart, quint32 ALength, quint32 AHash, quint16 ASource)
        : FStartAndSource((quint64(AStart) & StartMask) | (quint64(ASource) << StartBits)), Length(ALength), Hash(AHash)
    {
    }
    // Files stay far below 2^48 bytes.
    qint64 Start() const { return qint64(FStartAndSource & StartMask); }
    quint16 Source() const { return quint16(FStartAndSource >> StartBits); }

private:
    static constexpr int StartBits = 48;
    static constexpr quint64 StartMask = (quint64(1) << StartBits) - 1;
    quint64 FStartAndSource = quint64(ZN_KEPT_LINE) << StartBits;

public:
    quint32 Length = 0;
    quint32 Hash = 0;
};
static_assert(sizeof(TZNLineEntry) == 16);

// Calls AVisit(i, line) for the entries AFirst .. AEnd - 1 in order, reading
// neighbours of one source with one read of at most ASpan bytes, as long as
// no more than AGap bytes lie between a line and the next. AEntryAt(i)
// gives entry i, AKept(i) the line of a kept one. A line no longer there as
// it was is visited as ZN_UNAVAILABLE_LINE (unless not ACheck: then as
// read). Returns false when ACancel stopped it.
template <typename TEntryAt, typename TKept, typename TVisit>
bool ZNVisitLines(int AFirst, int AEnd, const TEntryAt &AEntryAt, const TKept &AKept,
                  const std::vector<std::shared_ptr<const TZNLineSource>> &ASources, qint64 ASpan,
                  const TVisit &AVisit, const std::atomic<bool> *ACancel = nullptr,
                  qint64 AGap = std::numeric_limits<qint64>::max(), bool ACheck = true)
{
    QByteArray bytes;
    for (int i = AFirst; i < AEnd;) {
        if (ACancel && ACancel->load(std::memory_order_relaxed))
            return false;
        const TZNLineEntry entry = AEntryAt(i);
        if (entry.Source() == ZN_KEPT_LINE) {
            AVisit(i, QByteArrayView(AKept(i)));
            ++i;
            continue;
        }
        qint64 begin = entry.Start();
        qint64 end = entry.Start() + entry.Length;
        int last = i;
        while (last + 1 < AEnd) {
            const TZNLineEntry next = AEntryAt(last + 1);
            if (next.Source() != entry.Source())
                break;
            const qint64 from = qMin(begin, next.Start());
            const qint64 to = qMax(end, next.Start() + qint64(next.Length));
            const qint64 gap = qMax(next.Start() - end, begin - (next.Start() + qint64(next.Length)));
            if (to - from > ASpan || gap > AGap)
                break;
            begin = from;
            end = to;
            ++last;
        }
        bytes.resize(qsizetype(end - begin));
        const qint64 got = ASources[entry.Source()]->ReadAt(begin, bytes.data(), end - begin);
        for (; i <= last; ++i) {
            const TZNLineEntry other = AEntryAt(i);
            const qint64 offset = other.Start() - begin;
            QByteArrayView line = ZN_UNAVAILABLE_LINE;
            if (offset + other.Length <= got) {
                const QByteArrayView view(bytes.constData() + offset, other.Length);
                if (!ACheck || ZNLineHash(view) == other.Hash)
                    line = view;
            }
            AVisit(i, line);
        }
    }
    return true;
}

// The plain table's records as they stood at one moment, for other threads:
// where each line lies (the files stay open while the snapshot lives), the
// kept lines, and the edited texts. Read-only, so any thread may read it.
class TZNLineSnapshot
{
public:
    int Count() const { return int(FEntries.size()); }
    // The lines of the rows AFirst .. AEnd - 1 in long reads; see ZNVisitLines.
    // ADone, when given, counts the rows visited.
    bool ForEachLine(int AFirst, int AEnd, const std::function<void(int ARow, QByteArrayView ALine)> &AVisit,
                     const std::atomic<bool> *ACancel = nullptr, std::atomic<qint64> *ADone = nullptr) const;
    // The lines of ACount rows, ARowAt(i) ascending with i and far apart as
    // they may be: lines at most SparseGap bytes apart share a read, others
    // are read alone. AVisit gets i. Lines are handed over as read, changed
    // or not: the caller tells what it needs of them.
    bool ForEachLineOf(int ACount, const std::function<int(int AIndex)> &ARowAt,
                       const std::function<void(int AIndex, QByteArrayView ALine)> &AVisit,
                       const std::atomic<bool> *ACancel = nullptr) const;
    // The edited text of a column of a row, nullptr when not edited.
    const QString *Edit(int ARow, TLogColumn AColumn) const
    {
        const auto edit = FEdits.constFind((quint64(ARow) << 8) | quint64(AColumn));
        return edit == FEdits.cend() ? nullptr : &*edit;
    }
    bool IsEdited(int ARow) const { return FEdited.contains(ARow); }
    // The record's id in its store, and where its line lay.
    quint32 Id(int ARow) const { return FIds[size_t(ARow)]; }
    const TZNLineEntry &Entry(int ARow) const { return FEntries[size_t(ARow)]; }
    QByteArray Kept(int ARow) const { return FKept.value(ARow); }
    // Takes the lines apart as the store does.
    const TZNLineParser &Parser() const { return FParser; }

private:
    friend class TZNRecordStore;
    static constexpr qint64 ReadSpan = 1 << 20;
    static constexpr qint64 SparseGap = 16 << 10;

    std::vector<TZNLineEntry> FEntries;
    std::vector<quint32> FIds;
    std::vector<std::shared_ptr<const TZNLineSource>> FSources;
    QHash<int, QByteArray> FKept;
    QHash<quint64, QString> FEdits;
    QSet<int> FEdited;
    TZNLineParser FParser;
    quint64 FEditSerial = 0;
    // Its store's count of changes, when it is of every row the store had
    // then; 0 otherwise.
    quint64 FStoreChanges = 0;
};
