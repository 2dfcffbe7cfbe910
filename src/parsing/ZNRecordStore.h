#pragma once

#include "ZNCodePage.h"
#include "ZNCollation.h"
#include "ZNLineParser.h"
#include "ZNLineSnapshot.h"
#include "ZNSortKeys.h"
#include "ZNRecordSink.h"

#include <QCache>
#include <QHash>
#include <QSet>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

// One record's line, readable on any thread: kept bytes, or a place in a file.
struct TZNLineRef
{
    QByteArray Line;
    TZNLinePlace Place;
    quint32 Hash = 0;
    // The line: read from its file when it has a place (ZN_UNAVAILABLE_LINE
    // when it is no longer there as it was).
    QByteArray Read() const;
};

// The records of the plain table. A record read from a log file keeps only
// where its line lies (the file stays open for as long as records refer to
// it); its text is read again when asked for, a range of neighbouring records
// at a time, and recently read lines are cached. Lines without a place (the
// unfinished last line, lines given by the tests) are kept. Columns are found
// and decoded when they are asked for. Appending and inserting a batch at the
// top cost O(batch). Window thread only.
class TZNRecordStore : public TZNRecordSink
{
public:
    // Lines at least this long are taken apart by their reader (LineDigester),
    // and of such a line the window reads only the parts it shows: a record
    // of 50 MiB is shown as fast as any other.
    static constexpr qint64 LongLine = 1 << 20;

    explicit TZNRecordStore(TZNCodePage ACodePage = TZNCodePage::Windows1251(),
                            const TLogInfos &ALogInfos = FillMatchToColumnIndexes());

    int Count() const { return int(FBatch.size() + FRecords.size()); }
    void Clear();

    // One line becomes one record; see TZNRecordSink for the placement.
    void InsertNewRecord(QByteArray ASource, bool ANewRecords);
    void InsertNewRecords(std::span<QByteArray> ALines, bool ANewRecords) override;
    void InsertNewRecordsAt(std::span<QByteArray> ALines, std::span<TZNLinePlace> APlaces, bool ANewRecords) override;
    void EndOfBatch() override;
    void InsertProvisionalRecord(QByteArray ALine) override;
    void ReplaceProvisionalRecord(QByteArray ALine, bool AFinal) override;
    void FinishProvisionalRecord() override { FProvisionalRow = -1; }
    // The only record that ever goes: rows below it move up by one.
    void DropProvisionalRecord() override;
    // Row of the record that shows the log's unfinished last line, -1 when none.
    int ProvisionalRow() const { return FProvisionalRow; }
    // Row of the last record inserted by the current batch of appended lines,
    // -1 when none.
    int LastInsertedRecordIndex() const { return FLastInsertedRecordIndex; }
    // Row at which the next record goes.
    int InsertionRow(bool ANewRecords) const { return ANewRecords ? FLastInsertedRecordIndex + 1 : Count(); }

    QByteArray OriginalRecord(int ARow) const;
    // The record's line's length in bytes, without reading it.
    qint64 LineLength(int ARow) const;
    // For the readers of this store's log: takes a long line apart on the
    // reader's thread (see LongLine).
    TZNLineDigester LineDigester() const;
    // Whether some record's line is long (see LongLine): passes over every
    // record then belong on workers, however few the records.
    bool HasLongLines() const { return !FLongLines.isEmpty(); }
    // Every record as it stands now, for other threads to read.
    TZNLineSnapshot Snapshot() const { return Snapshot(0, Count()); }
    // The rows AFirst .. AEnd - 1 alone, as rows 0 .. AEnd - AFirst - 1.
    TZNLineSnapshot Snapshot(int AFirst, int AEnd) const;
    // A snapshot of every record taken a share of rows at a time, so that
    // the window goes on between shares: one of tens of millions of records
    // at once would hold it still, mostly faulting in new memory. Records
    // that arrive meanwhile above the rows taken are left out, as from any
    // snapshot; those below them are taken with the rest. The store must
    // outlive it.
    class TSnapshotShares
    {
    public:
        explicit TSnapshotShares(const TZNRecordStore &AStore);
        // Takes the next ARows rows; true once the rows run out.
        bool TakeShare(int ARows);
        // Once TakeShare has returned true.
        TZNLineSnapshot Take() { return std::move(FSnapshot); }

    private:
        void Begin();
        const TZNRecordStore &FStore;
        TZNLineSnapshot FSnapshot;
        // The row after the last taken, when it was taken.
        int FNextRow = 0;
        quint64 FChangesAtBegin = 0;
    };
    // The record's line for another thread to read.
    TZNLineRef LineRef(int ARow) const;
    bool HasValue(int ARow, TLogColumn AColumn) const;
    // The column's text; empty when it holds no value. With AMaxLength, at
    // most that many characters are decoded (a line may be megabytes long).
    QString Text(int ARow, TLogColumn AColumn, qsizetype AMaxLength = -1) const;
    // The column's text as it stands in the log, not decoded; edits are not
    // seen here. Shares the line's memory.
    QByteArray RawText(int ARow, TLogColumn AColumn) const;
    // At most the first AMaxBytes bytes of it; of a long line only they are read.
    QByteArray RawText(int ARow, TLogColumn AColumn, qsizetype AMaxBytes) const;
    // Orders two records by a column's text in the collation of the
    // store (the system's by default).
    int Compare(int ARow1, int ARow2, TLogColumn AColumn) const;
    void SetCollation(TZNCollation ACollation) { FCollation = std::move(ACollation); }
    const TZNCollation &Collation() const { return FCollation; }
    // Ranks every record's text in a column once, so that the comparisons of
    // a sort that follows are cheap. Records added later compare by text.
    // Done already (by ApplySortKeys) for all but a few records: nothing to do.
    void PrepareSort(TLogColumn AColumn);
    // For each record of ASnapshot, its row now, or -1 when its text has
    // changed since (edited, or its line no longer the same).
    std::vector<int> CurrentRows(const TZNLineSnapshot &ASnapshot) const;
    // The same, written out only when a record is not at its own row: a
    // vector of tens of millions of rows is new memory to fault in on the
    // window thread, and a log that stood still needs none.
    struct TRowsNow
    {
        // Every record of the snapshot at its own row: RowOf is empty.
        bool Same = true;
        std::vector<int> RowOf;
        int Row(int AAt) const { return Same ? AAt : RowOf[size_t(AAt)]; }
    };
    TRowsNow RowsNow(const TZNLineSnapshot &ASnapshot) const;
    // Takes keys found for the records of ASnapshot (see ZNSortKeys), on
    // another thread perhaps; records added since compare by text, and a
    // record changed since keeps no key. Returns, for each record of the
    // snapshot, its row now when it took its key, else -1; nothing at all
    // when the keys are not the snapshot's.
    std::optional<TRowsNow> ApplySortKeys(const TZNLineSnapshot &ASnapshot, TLogColumn AColumn,
                                          const std::vector<TZNSortKey> &AKeys);
    // For editable columns only; changes the record in memory, never the log.
    bool SetText(int ARow, TLogColumn AColumn, const QString &AText);
    bool IsEdited(int ARow) const { return At(ARow).Edited; }
    // Whether a record passed the filter when it was tested off the window's
    // thread: 1 passed, 2 did not, 0 not tested (arrived or changed since).
    int FilterMark(int ARow) const { return At(ARow).FilterMark; }
    // Calls AVisit(row, FilterMark(row)) for the rows AFirst .. AEnd - 1, in
    // order and in one walk.
    template <class TVisit>
    void ForEachFilterMark(int AFirst, int AEnd, const TVisit &AVisit) const
    {
        ForEachRecord(*this, AFirst, AEnd, [&](int ARow, const TRecord &ARecord) { AVisit(ARow, int(ARecord.FilterMark)); });
    }
    // Takes such results for the records of ASnapshot (AMarks: one per
    // record); every other record is left untested. Returns the rows that
    // passed when every record was tested (the snapshot was of every row,
    // and nothing has changed since).
    std::optional<std::vector<int>> ApplyFilterMarks(const TZNLineSnapshot &ASnapshot,
                                                     const std::vector<quint8> &AMarks);
    // Changes to the rows or their lines so far (see FChanges).
    quint64 Changes() const { return FChanges; }
    // Such results for the rows from AFirst on, found just now.
    void SetFilterMarks(int AFirst, const std::vector<quint8> &AMarks);
    void ClearFilterMarks();
    bool Bookmark(int ARow) const { return At(ARow).Bookmark; }
    void SetBookmark(int ARow, bool AValue) { At(ARow).Bookmark = AValue; }

    // Where each column lies in the record's line (without edits).
    const TZNRecordFields &Fields(int ARow) const;
    const TZNCodePage &CodePage() const { return FCodePage; }

private:
    static constexpr quint8 NoKey = 0x3F;
    // A record keeps where its line lies in 40 bits of offset and 14 of file:
    // lines past the first TiB of a log, and of files past the 16,383rd, are
    // kept in memory instead.
    static constexpr int StartHighBits = 8;
    static constexpr qint64 StartLimit = qint64(1) << (32 + StartHighBits);
    static constexpr int SourceBits = 14;
    static constexpr quint16 NoSource = (1 << SourceBits) - 1;
    // PrepareSort leaves this many unranked records to compare by text.
    static constexpr int UnrankedTolerated = 10000;
    // Neighbours read with a record that is not cached: one read serves a screen.
    static constexpr qint64 ReadSpan = 256 * 1024;
    static constexpr int ReadRows = 256;
    // Neighbours read with a row far from the last read (see ReadAround).
    static constexpr int JumpRows = 16;
    // Where a column's text lies in a line, as a sort key has it.
    static constexpr quint16 KeyFar = TZNSortKey::Far;
    static constexpr quint16 KeyNoValue = TZNSortKey::NoValue;
    // 28 bytes: the table holds one for every record of the log, and the
    // vertical header another 8.
    struct TRecord
    {
        qint64 Start() const { return qint64(FStartLow) | (qint64(FStartHigh) << 32); }
        void SetStart(qint64 AStart)
        {
            FStartLow = quint32(AStart);
            FStartHigh = quint32(AStart >> 32);
        }

    private:
        quint32 FStartLow = 0;
        quint32 FStartHigh : StartHighBits = 0;

    public:
        // Where the line lies: FSources[Source] from Start(); NoSource: kept
        // in FLines.
        quint32 Source : SourceBits = NoSource;
        quint32 FilterMark : 2 = 0;
        quint32 KeyColumn : 6 = NoKey;
        quint32 Bookmark : 1 = false;
        quint32 Edited : 1 = false;
        quint32 Length = 0;
        // Of the line's bytes: a file written over under its records is told
        // by it, and its lines are shown as unavailable, not as other text.
        quint32 Hash = 0;
        quint32 Id = 0;
        // The key's place among all keys of the column, 0 when not known:
        // set by PrepareSort so that a sort compares numbers, not texts.
        quint32 KeyRank = 0;
        // Where one column's text lies in Line, kept so that a sort or a
        // filter over every record parses each line once, not per
        // comparison; KeyFar: not kept.
        quint16 KeyOffset = KeyFar;
        quint16 KeyLength = 0;
    };
    static_assert(sizeof(TRecord) == 28);
    // Keeps where AColumn's text lies in ARecord's line.
    static void KeepKey(TRecord &ARecord, TLogColumn AColumn, const TZNSortKey &APlace)
    {
        ARecord.KeyColumn = quint8(AColumn);
        ARecord.KeyOffset = APlace.Offset;
        ARecord.KeyLength = APlace.Length;
    }
    void Append(TRecord &&ARecord, bool ANewRecords);
    quint16 SourceIndex(const std::shared_ptr<const TZNLineSource> &ASource);
    // Reads the line of ARow with its neighbours, caches them, returns ARow's.
    QByteArray ReadAround(int ARow) const;
    void ForgetLine(const TRecord &ARecord) const;
    // What the reader found in a long line: its fields, and a hash of its
    // ends that tells a line written over without reading it whole.
    struct TLongLine
    {
        TZNRecordFields Fields;
        quint32 EndsHash = 0;
    };
    // Appends the rows AFirst .. AEnd - 1 to ASnapshot.
    void Extend(TZNLineSnapshot &ASnapshot, int AFirst, int AEnd) const;
    const TLongLine *LongLineOf(const TRecord &ARecord) const;
    // Part of a long line, or ZN_UNAVAILABLE_LINE when it is no longer there.
    QByteArray ReadPart(const TRecord &ARecord, const TLongLine &ALong, qint64 AOffset, qint64 ALength) const;
    static TZNLineEntry EntryOf(const TRecord &ARecord)
    {
        return {ARecord.Start(), ARecord.Length, ARecord.Hash,
                ARecord.Source == NoSource ? ZN_KEPT_LINE : quint16(ARecord.Source)};
    }

    TRecord &At(int ARow) { return ARow < int(FBatch.size()) ? FBatch[ARow] : FRecords[ARow - FBatch.size()]; }
    const TRecord &At(int ARow) const
    {
        return ARow < int(FBatch.size()) ? FBatch[ARow] : FRecords[ARow - FBatch.size()];
    }
    // Calls AVisit(row, record) for the rows AFirst .. AEnd - 1 in order,
    // walking the containers rather than finding each row anew: a snapshot
    // of millions of records is taken on the window thread.
    template <class TStore, class TVisit>
    static void ForEachRecord(TStore &AStore, int AFirst, int AEnd, const TVisit &AVisit)
    {
        const int batch = int(AStore.FBatch.size());
        int row = AFirst;
        for (; row < qMin(AEnd, batch); ++row)
            AVisit(row, AStore.FBatch[size_t(row)]);
        if (row >= AEnd)
            return;
        auto record = AStore.FRecords.begin() + (row - batch);
        for (; row < AEnd; ++row, ++record)
            AVisit(row, *record);
    }
    // Calls AVisit(i, row, record) for each record of ASnapshot still here
    // as it was, i its place in the snapshot, in order; AOther(record) for
    // every other record.
    template <class TStore, class TVisit, class TOther>
    static void ForEachCurrentRow(TStore &AStore, const TZNLineSnapshot &ASnapshot, const TVisit &AVisit,
                                  const TOther &AOther);
    static quint64 EditKey(quint32 AId, TLogColumn AColumn) { return (quint64(AId) << 8) | quint64(AColumn); }

    TZNCodePage FCodePage;
    TZNCollation FCollation = TZNCollation::System();
    TZNLineParser FParser;
    TLogInfos FLogInfos;
    // Records of the current batch of appended lines: rows 0 .. size - 1.
    std::vector<TRecord> FBatch;
    // The other records, in row order.
    std::deque<TRecord> FRecords;
    int FLastInsertedRecordIndex = -1;
    int FProvisionalRow = -1;
    // Records dropped: a snapshot may still hold them.
    QSet<quint32> FDropped;
    quint32 FNextId = 0;
    QHash<quint64, QString> FEdits;
    // Files the records refer to; a record names one by its index.
    std::vector<std::shared_ptr<const TZNLineSource>> FSources;
    // Lines of records without a place, by record id.
    QHash<quint32, QByteArray> FLines;
    // Recently read lines by record id; the cost is in bytes.
    mutable QCache<quint32, QByteArray> FLineCache{16 << 20};
    mutable int FLastReadRow = 0;
    // The column ranked last, and the records there were then.
    int FRankedColumn = -1;
    // Counts the edits made: a snapshot taken before some is told by it.
    quint64 FEditSerial = 0;
    // Counts every change to the rows or to their lines: records inserted,
    // dropped, replaced, edited, cleared.
    quint64 FChanges = 1;
    // Whether ASnapshot is of every row, and nothing has changed since.
    bool Unchanged(const TZNLineSnapshot &ASnapshot) const
    {
        return ASnapshot.FStoreChanges == FChanges && ASnapshot.Count() == Count();
    }
    int FRankedCount = 0;
    mutable QCache<quint32, TZNRecordFields> FFieldsCache{8192};
    // Long lines by record id; few, since each is a megabyte or more of the log.
    mutable QHash<quint32, TLongLine> FLongLines;
};
