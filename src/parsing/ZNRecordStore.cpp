/*
 * Keeps the rows of a log table, each either a line held in memory under its Id or the place of a
 * line in a source file, read back when asked for and checked against a hash. Records of a
 * monitored batch gather in FBatch at rows 0, 1, 2, ... and move to the front of FRecords on
 * EndOfBatch, so rows count the batch first. File lines pass through a line cache that one read
 * fills with neighbouring rows, and parsed fields through a fields cache. Snapshots copy the
 * entries for other threads, and ForEachCurrentRow maps their records back to current rows so sort
 * ranks and filter marks computed from them can be applied.
 */
#include "ZNRecordStore.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <limits>

TZNRecordStore::TZNRecordStore(TZNCodePage ACodePage, const TLogInfos &ALogInfos)
    : FCodePage(std::move(ACodePage)), FParser(ALogInfos), FLogInfos(ALogInfos)
{
}

namespace {

// Bytes at each end of a long line that its ends hash covers.
constexpr qint64 EndLength = 4096;

// For a line shorter than EndLength both views are the whole line; the digester and ReadPart cut
// the ends alike, so their hashes agree.
quint32 EndsHash(QByteArrayView AFirst, QByteArrayView ALast)
{
    return ZNLineHash(AFirst) * 31u + ZNLineHash(ALast);
}

// What the digester returns for a line read from a file; InsertNewRecordsAt keeps its fields and
// ends hash only for lines of LongLine bytes or more.
struct TParsedLine : TZNLineDigest
{
    TZNRecordFields Fields;
    quint32 EndsHash = 0;
};

} // namespace

TZNLineDigester TZNRecordStore::LineDigester() const
{
    // The readers outlive no store, but may outlive this call: they get a parser of their own.
    auto parser = std::make_shared<const TZNLineParser>(FLogInfos);
    return [parser](QByteArrayView ALine) -> std::shared_ptr<const TZNLineDigest> {
        auto parsed = std::make_shared<TParsedLine>();
        parser->Parse(ALine.data(), ALine.size(), parsed->Fields);
        // A 10000-byte line hashes its first 4096 and last 4096 bytes; a 100-byte line hashes
        // itself twice.
        const qint64 end = qMin(EndLength, ALine.size());
        parsed->EndsHash = EndsHash(ALine.first(end), ALine.last(end));
        return parsed;
    };
}

// Only a file record at least LongLine long whose digest was kept has an entry; any other record
// is answered by parsing its whole line.
const TZNRecordStore::TLongLine *TZNRecordStore::LongLineOf(const TRecord &ARecord) const
{
    if (ARecord.Source == NoSource || ARecord.Length < LongLine)
        return nullptr;
    const auto found = FLongLines.constFind(ARecord.Id);
    return found == FLongLines.cend() ? nullptr : &*found;
}

QByteArray TZNRecordStore::ReadPart(const TRecord &ARecord, const TLongLine &ALong, qint64 AOffset,
                                    qint64 ALength) const
{
    const TZNLineSource &source = *FSources[ARecord.Source];
    const qint64 end = qMin(EndLength, qint64(ARecord.Length));
    QByteArray first(end, Qt::Uninitialized);
    QByteArray last(end, Qt::Uninitialized);
    QByteArray part(ALength, Qt::Uninitialized);
    // The ends are read again and rehashed before the kept field offsets are trusted: a file
    // changed under the record, or any short read, gives ZN_UNAVAILABLE_LINE instead of a wrong
    // part.
    if (source.ReadAt(ARecord.Start(), first.data(), end) != end ||
        source.ReadAt(ARecord.Start() + ARecord.Length - end, last.data(), end) != end ||
        EndsHash(first, last) != ALong.EndsHash || source.ReadAt(ARecord.Start() + AOffset, part.data(), ALength) != ALength)
        return ZN_UNAVAILABLE_LINE;
    return part;
}

qint64 TZNRecordStore::LineLength(int ARow) const
{
    const TRecord &record = At(ARow);
    // A file record's length is known without reading the file.
    return record.Source == NoSource ? FLines.value(record.Id).size() : qint64(record.Length);
}


QByteArray TZNLineRef::Read() const
{
    if (!Place.Source)
        return Line;
    QByteArray line(qsizetype(Place.Length), Qt::Uninitialized);
    // The whole line is read again and must match the hash taken when it was stored.
    if (Place.Source->ReadAt(Place.Start, line.data(), Place.Length) != Place.Length || ZNLineHash(line) != Hash)
        return ZN_UNAVAILABLE_LINE;
    return line;
}

void TZNRecordStore::Clear()
{
    FBatch.clear();
    FRecords.clear();
    FRecords.shrink_to_fit();
    FEdits.clear();
    FLines.clear();
    FSources.clear();
    FLineCache.clear();
    FFieldsCache.clear();
    FLongLines.clear();
    FLastInsertedRecordIndex = -1;
    FProvisionalRow = -1;
    FDropped.clear();
    FRankedColumn = -1;
    // FNextId is not reset, so ids of cleared records are never given again and old snapshots
    // cannot match new records by id.
    ++FChanges;
}

void TZNRecordStore::Append(TRecord &&ARecord, bool ANewRecords)
{
    ++FChanges;
    // Records that are not new are appended below all others, as the backward reader delivers
    // them.
    if (!ANewRecords) {
        FRecords.push_back(std::move(ARecord));
        return;
    }
    // Batches are inserted at rows 0, 1, 2, ...: the batch grows at its end and
    // joins the other records only when it is complete.
    ++FLastInsertedRecordIndex;
    // A provisional record at or below the new batch row moves down: with an empty batch and the
    // provisional record at row 0, the new record takes row 0 and the provisional one row 1.
    if (FProvisionalRow >= FLastInsertedRecordIndex)
        ++FProvisionalRow;
    Q_ASSERT(FLastInsertedRecordIndex == int(FBatch.size()));
    FBatch.push_back(std::move(ARecord));
}

void TZNRecordStore::InsertNewRecord(QByteArray ASource, bool ANewRecords)
{
    TRecord record;
    record.Id = FNextId++;
    FLines.insert(record.Id, std::move(ASource));
    Append(std::move(record), ANewRecords);
}

void TZNRecordStore::InsertNewRecords(std::span<QByteArray> ALines, bool ANewRecords)
{
    if (ANewRecords)
        FBatch.reserve(FBatch.size() + ALines.size());
    for (QByteArray &line : ALines)
        InsertNewRecord(std::move(line), ANewRecords);
}

// Looks the source up from the newest; at NoSource sources no index is left, and NoSource tells
// the caller to keep the line in memory.
quint16 TZNRecordStore::SourceIndex(const std::shared_ptr<const TZNLineSource> &ASource)
{
    for (size_t i = FSources.size(); i-- > 0;) {
        if (FSources[i] == ASource)
            return quint16(i);
    }
    if (FSources.size() >= NoSource)
        return NoSource;
    FSources.push_back(ASource);
    return quint16(FSources.size() - 1);
}

void TZNRecordStore::InsertNewRecordsAt(std::span<QByteArray> ALines, std::span<TZNLinePlace> APlaces,
                                        bool ANewRecords)
{
    if (ANewRecords)
        FBatch.reserve(FBatch.size() + ALines.size());
    quint16 source = NoSource;
    const TZNLineSource *last = nullptr;
    for (size_t i = 0; i < ALines.size(); ++i) {
        const TZNLinePlace &place = APlaces[i];
        // A cut line is not its file's bytes: it is kept as it is.
        if (!place.Source || place.Length != ALines[i].size() || place.Start < 0 ||
            place.Start + place.Length > StartLimit) {
            InsertNewRecord(std::move(ALines[i]), ANewRecords);
            continue;
        }
        // Consecutive lines of one source look its index up once.
        if (place.Source.get() != last) {
            last = place.Source.get();
            source = SourceIndex(place.Source);
        }
        if (source == NoSource) {
            InsertNewRecord(std::move(ALines[i]), ANewRecords);
            continue;
        }
        TRecord record;
        record.Id = FNextId++;
        record.Source = source;
        record.SetStart(place.Start);
        record.Length = quint32(place.Length);
        // A hash given with the place is used; otherwise it is computed from the bytes, which
        // equal the file's as checked above.
        record.Hash = place.Hash ? *place.Hash : ZNLineHash(ALines[i]);
        // Only a digest made by this store's LineDigester carries fields; other digests are
        // ignored and the line is parsed when asked for.
        if (const auto *parsed = dynamic_cast<const TParsedLine *>(place.Digest.get());
            parsed && record.Length >= LongLine)
            FLongLines.insert(record.Id, {parsed->Fields, parsed->EndsHash});
        Append(std::move(record), ANewRecords);
    }
}

void TZNRecordStore::InsertProvisionalRecord(QByteArray ALine)
{
    // The row is asked for before the insertion, while it still names the row the new record is
    // about to take.
    const int row = InsertionRow(true);
    InsertNewRecord(std::move(ALine), true);
    FProvisionalRow = row;
}

void TZNRecordStore::ReplaceProvisionalRecord(QByteArray ALine, bool AFinal)
{
    if (FProvisionalRow < 0) {
        // Nothing to replace (the table was cleared meanwhile): the line is news.
        if (AFinal)
            InsertNewRecord(std::move(ALine), true);
        else
            InsertProvisionalRecord(std::move(ALine));
        return;
    }
    // The record keeps its row and Id; only its line changes, now held in memory.
    TRecord &record = At(FProvisionalRow);
    ++FChanges;
    // Cached line, fields and long-line data describe the old line and must go before the new one
    // is read.
    ForgetLine(record);
    record.Source = NoSource;
    FLines.insert(record.Id, std::move(ALine));
    // Whatever was found in the old line is stale.
    record.KeyColumn = NoKey;
    record.KeyRank = 0;
    record.FilterMark = 0;
    // A final line ends the provisional state: later replacements start a new record.
    if (AFinal)
        FProvisionalRow = -1;
}

void TZNRecordStore::DropProvisionalRecord()
{
    if (FProvisionalRow < 0)
        return;
    const int row = std::exchange(FProvisionalRow, -1);
    ++FChanges;
    const TRecord &record = At(row);
    ForgetLine(record);
    FLines.remove(record.Id);
    if (record.Edited) {
        for (int column = 0; column < ZN_LOG_COLUMN_COUNT; ++column)
            FEdits.remove(EditKey(record.Id, TLogColumn(column)));
    }
    // ForEachCurrentRow skips dropped ids when matching a snapshot's records to the rows now.
    FDropped.insert(record.Id);
    if (row < int(FBatch.size())) {
        FBatch.erase(FBatch.begin() + row);
        // The batch shrinks by one, so the next new record is still appended at its end.
        --FLastInsertedRecordIndex;
    } else {
        FRecords.erase(FRecords.begin() + (row - qsizetype(FBatch.size())));
    }
}

void TZNRecordStore::EndOfBatch()
{
    // Pushing the batch from its end to the front keeps its order: batch a, b, c makes FRecords
    // begin a, b, c.
    for (auto record = FBatch.rbegin(); record != FBatch.rend(); ++record)
        FRecords.push_front(std::move(*record));
    FBatch.clear();
    FLastInsertedRecordIndex = -1;
}

// Drops every cached copy derived from the record's line; the caches are written from const
// methods.
void TZNRecordStore::ForgetLine(const TRecord &ARecord) const
{
    FLineCache.remove(ARecord.Id);
    FFieldsCache.remove(ARecord.Id);
    FLongLines.remove(ARecord.Id);
}

QByteArray TZNRecordStore::OriginalRecord(int ARow) const
{
    const TRecord &record = At(ARow);
    if (record.Source == NoSource)
        return FLines.value(record.Id);
    if (const QByteArray *line = FLineCache.object(record.Id))
        return *line;
    // A cache miss reads the row together with its neighbours and caches them all.
    return ReadAround(ARow);
}

TZNLineRef TZNRecordStore::LineRef(int ARow) const
{
    const TRecord &record = At(ARow);
    // A file record gives its place and hash instead of bytes, so the line can be read later
    // without the store.
    if (record.Source == NoSource)
        return {FLines.value(record.Id), {}, 0};
    return {{}, {FSources[record.Source], record.Start(), record.Length, record.Hash, {}}, record.Hash};
}

QByteArray TZNRecordStore::ReadAround(int ARow) const
{
    const TRecord &record = At(ARow);
    qint64 begin = record.Start();
    qint64 end = record.Start() + record.Length;
    int first = ARow;
    int last = ARow;
    // Records next to each other in the table are next to each other in the
    // file: take the neighbours on both sides while they fit in one read.
    auto fits = [&](int ARow) {
        // A neighbour joins the read only if it lies in the same source and the combined byte
        // range stays within ReadSpan.
        if (ARow < 0 || ARow >= Count())
            return false;
        const TRecord &other = At(ARow);
        if (other.Source != record.Source)
            return false;
        const qint64 from = qMin(begin, other.Start());
        const qint64 to = qMax(end, other.Start() + qint64(other.Length));
        if (to - from > ReadSpan)
            return false;
        begin = from;
        end = to;
        return true;
    };
    // Scanning down (a sort, a filter, the table scrolled down) wants the
    // records below, scrolling up those above: the side away from the last
    // read is taken first.
    // A row far from the last read is one of a sorted or filtered screen,
    // whose rows lie all over the log: a few neighbours each, so that the
    // cache is not filled with lines no one shows.
    const bool down = ARow >= FLastReadRow;
    // After row 100 read last, row 101 reads downward ReadRows rows; a jump of more than ReadRows
    // takes only JumpRows.
    const int rows = qAbs(ARow - FLastReadRow) > ReadRows ? JumpRows : ReadRows;
    FLastReadRow = ARow;
    // The favoured side is grown first; the second loop fills what is left of the row count from
    // the other side.
    while (last - first + 1 < rows && (down ? fits(last + 1) : fits(first - 1)))
        down ? ++last : --first;
    while (last - first + 1 < rows && (down ? fits(first - 1) : fits(last + 1)))
        down ? --first : ++last;
    // One read: the rows found are of one source within end - begin bytes.
    QByteArray wanted;
    ZNVisitLines(
        first, last + 1, [this](int ARow) { return EntryOf(At(ARow)); },
        [this](int ARow) { return FLines.value(At(ARow).Id); }, FSources, end - begin,
        [&](int ARead, QByteArrayView ALine) {
            QByteArray line = ALine.toByteArray();
            if (ARead == ARow)
                wanted = line;
            // Each line costs its size plus 64 in the cache; a line costing more than the whole
            // cache is not inserted.
            const qsizetype cost = line.size() + 64;
            if (cost <= FLineCache.maxCost())
                FLineCache.insert(At(ARead).Id, new QByteArray(std::move(line)), cost);
        });
    return wanted;
}

const TZNRecordFields &TZNRecordStore::Fields(int ARow) const
{
    const TRecord &record = At(ARow);
    // A long line's fields were parsed while it was read and are not parsed again.
    if (const TLongLine *long_ = LongLineOf(record))
        return long_->Fields;
    if (TZNRecordFields *fields = FFieldsCache.object(record.Id))
        return *fields;
    auto *fields = new TZNRecordFields;
    FParser.Parse(OriginalRecord(ARow), *fields);
    FFieldsCache.insert(record.Id, fields);
    return *fields;
}

bool TZNRecordStore::HasValue(int ARow, TLogColumn AColumn) const
{
    const TRecord &record = At(ARow);
    if (AColumn == BookmarkColumn || AColumn == OriginalRecordColumn)
        return true;
    if (record.Edited && FEdits.contains(EditKey(record.Id, AColumn)))
        return true;
    // A kept key with KeyNoValue means no value, unless its offset was too far to keep, in which
    // case the value exists.
    if (record.KeyColumn == AColumn)
        return record.KeyLength != KeyNoValue || record.KeyOffset == KeyFar;
    return Fields(ARow).Spans[AColumn].HasValue();
}

QString TZNRecordStore::Text(int ARow, TLogColumn AColumn, qsizetype AMaxLength) const
{
    const TRecord &record = At(ARow);
    if (record.Edited) {
        const auto edit = FEdits.constFind(EditKey(record.Id, AColumn));
        if (edit != FEdits.cend())
            return AMaxLength >= 0 ? edit->left(AMaxLength) : *edit;
    }
    const QByteArray raw = RawText(ARow, AColumn, AMaxLength);
    return raw.isEmpty() ? QString() : FCodePage.ToUnicode(raw);
}

namespace {

// Part of a line, sharing its memory.
QByteArray Slice(const QByteArray &ALine, qint64 AOffset, qint64 ALength)
{
    // Any length of zero or less gives an empty array.
    if (ALength <= 0)
        return {};
    QByteArray::DataPointer shared = const_cast<QByteArray &>(ALine).data_ptr();
    // A line without an allocated block cannot share its memory and is sliced instead.
    if (!shared.d_ptr())
        return ALine.sliced(AOffset, ALength);
    // The slice points into the line's block and shares its reference, so no bytes are copied.
    shared.ptr += AOffset;
    shared.size = qsizetype(ALength);
    return QByteArray(std::move(shared));
}

} // namespace

QByteArray TZNRecordStore::RawText(int ARow, TLogColumn AColumn, qsizetype AMaxBytes) const
{
    const TRecord &record = At(ARow);
    const TLongLine *long_ = LongLineOf(record);
    // A line in memory or read whole is cut after the fact; only long lines read just the bytes
    // asked for.
    if (!long_) {
        const QByteArray text = RawText(ARow, AColumn);
        return AMaxBytes >= 0 && text.size() > AMaxBytes ? Slice(text, 0, AMaxBytes) : text;
    }
    if (AColumn == BookmarkColumn)
        return {};
    const TZNSpan span = AColumn == OriginalRecordColumn ? TZNSpan{0, record.Length} : long_->Fields.Spans[AColumn];
    if (!span.HasValue())
        return {};
    // A span {100, 50000} with AMaxBytes 200 reads 200 bytes at offset 100 of the line from the
    // file.
    return ReadPart(record, *long_, span.Offset, AMaxBytes >= 0 ? qMin(span.Length, qint64(AMaxBytes)) : span.Length);
}

QByteArray TZNRecordStore::RawText(int ARow, TLogColumn AColumn) const
{
    const TRecord &record = At(ARow);
    // Long lines read only the field's bytes; the whole line is still read through OriginalRecord.
    if (const TLongLine *long_ = LongLineOf(record); long_ && AColumn != OriginalRecordColumn)
        return RawText(ARow, AColumn, -1);
    if (AColumn == OriginalRecordColumn)
        return OriginalRecord(ARow);
    if (AColumn == BookmarkColumn)
        return {};
    // A kept place for this column slices the line without parsing it; KeyFar means the place did
    // not fit the record, so the fields are parsed.
    if (record.KeyColumn == AColumn && record.KeyOffset != KeyFar) {
        if (record.KeyLength == KeyNoValue)
            return {};
        const QByteArray line = OriginalRecord(ARow);
        // A kept place beyond the line gives no value rather than bytes outside it.
        if (qint64(record.KeyOffset) + record.KeyLength <= line.size())
            return Slice(line, record.KeyOffset, record.KeyLength);
        return {};
    }
    const TZNSpan span = Fields(ARow).Spans[AColumn];
    if (!span.HasValue())
        return {};
    // A rank already known for this column stays.
    if (record.KeyColumn != AColumn && span.Offset + span.Length <= std::numeric_limits<quint32>::max()) {
        // The span is kept as the record's key place for AColumn so the next call slices without
        // parsing; spans ending beyond quint32 are not kept.
        auto &cached = const_cast<TRecord &>(record);
        TZNSortKey place;
        place.SetPlace(span);
        KeepKey(cached, AColumn, place);
        cached.KeyRank = 0;
    }
    return Slice(OriginalRecord(ARow), span.Offset, span.Length);
}


TZNLineSnapshot TZNRecordStore::Snapshot(int AFirst, int AEnd) const
{
    TZNLineSnapshot snapshot;
    snapshot.FSources = FSources;
    snapshot.FParser = FParser;
    snapshot.FEditSerial = FEditSerial;
    // Bounds are clamped: (-5, a huge end) takes rows 0 to Count.
    AFirst = qBound(0, AFirst, Count());
    AEnd = qBound(AFirst, AEnd, Count());
    // Only a snapshot of every row records FChanges, by which it can later be known as still
    // current.
    if (AFirst == 0 && AEnd == Count())
        snapshot.FStoreChanges = FChanges;
    snapshot.FEntries.reserve(size_t(AEnd - AFirst));
    snapshot.FIds.reserve(size_t(AEnd - AFirst));
    Extend(snapshot, AFirst, AEnd);
    return snapshot;
}

void TZNRecordStore::Extend(TZNLineSnapshot &ASnapshot, int AFirst, int AEnd) const
{
    ForEachRecord(*this, AFirst, AEnd, [&](int, const TRecord &ARecord) {
        const int row = ASnapshot.Count();
        ASnapshot.FEntries.push_back(EntryOf(ARecord));
        ASnapshot.FIds.push_back(ARecord.Id);
        if (ARecord.Source == NoSource) [[unlikely]]
            ASnapshot.FKept.insert(row, FLines.value(ARecord.Id));
        if (ARecord.Edited) [[unlikely]] {
            ASnapshot.FEdited.insert(row);
            for (int column = 0; column < ZN_LOG_COLUMN_COUNT; ++column) {
                const auto edit = FEdits.constFind(EditKey(ARecord.Id, TLogColumn(column)));
                if (edit != FEdits.cend())
                    ASnapshot.FEdits.insert((quint64(row) << 8) | quint64(column), *edit);
            }
        }
    });
}

TZNRecordStore::TSnapshotShares::TSnapshotShares(const TZNRecordStore &AStore) : FStore(AStore)
{
    Begin();
}

// Restarts the shared snapshot from row 0, noting FChanges so a completed snapshot can tell
// whether the store changed while it was taken.
void TZNRecordStore::TSnapshotShares::Begin()
{
    FSnapshot = {};
    FSnapshot.FParser = FStore.FParser;
    FSnapshot.FEditSerial = FStore.FEditSerial;
    FChangesAtBegin = FStore.FChanges;
    // Room for records arriving meanwhile too: growing would copy all
    // taken so far in one go.
    const size_t room = size_t(FStore.Count()) + size_t(FStore.Count() / 64) + 4096;
    FSnapshot.FEntries.reserve(room);
    FSnapshot.FIds.reserve(room);
    FNextRow = 0;
}

bool TZNRecordStore::TSnapshotShares::TakeShare(int ARows)
{
    const int count = FStore.Count();
    if (FSnapshot.Count() > 0) {
        // Where the last record taken stands now: records that arrived above
        // it moved it down, a provisional record dropped up by one.
        const quint32 last = FSnapshot.FIds.back();
        // The last record taken stood at FNextRow - 1; a dropped provisional record can move it up
        // one, so the search starts two rows above FNextRow, and inserted records only move it
        // down.
        int row = qMax(0, FNextRow - 2);
        while (row < count && FStore.At(row).Id != last)
            ++row;
        // Not found means the record was dropped or the table cleared: everything taken is
        // discarded and taking starts again.
        if (row == count) {
            // Gone (the provisional record), or the table was cleared.
            Begin();
        } else {
            FNextRow = row + 1;
        }
    }
    // At least one row is taken per call, so repeated calls always finish.
    const int end = qMin<qint64>(count, qint64(FNextRow) + qMax(1, ARows));
    FStore.Extend(FSnapshot, FNextRow, end);
    FNextRow = end;
    // Returns false while rows remain; the snapshot is complete only when it reaches the current
    // end.
    if (FNextRow < count)
        return false;
    // Sources are copied at the end, so those added while rows were taken are included.
    FSnapshot.FSources = FStore.FSources;
    // Every row as it stands, taken while nothing changed.
    if (FStore.FChanges == FChangesAtBegin)
        FSnapshot.FStoreChanges = FChangesAtBegin;
    return true;
}

void TZNRecordStore::PrepareSort(TLogColumn AColumn)
{
    if (AColumn == BookmarkColumn || AColumn == OriginalRecordColumn)
        return;
    // Ranks are recomputed only for another column or once more than UnrankedTolerated rows have
    // arrived since the last ranking.
    if (FRankedColumn == AColumn && Count() - FRankedCount <= UnrankedTolerated)
        return;
    const TZNLineSnapshot snapshot = Snapshot();
    ApplySortKeys(snapshot, AColumn, ZNSortKeys(snapshot, AColumn, FCodePage, FCollation));
}

// Calls AVisit with the snapshot position, the row now and the record for every record still
// matching its snapshot entry, and AOther for every other record; templated so const and non-const
// stores share it.
template <class TStore, class TVisit, class TOther>
void TZNRecordStore::ForEachCurrentRow(TStore &AStore, const TZNLineSnapshot &ASnapshot, const TVisit &AVisit,
                                       const TOther &AOther)
{
    // Nothing changed since the snapshot of every row: each record is at its
    // own row, and none needs looking up.
    if (AStore.Unchanged(ASnapshot)) {
        ForEachRecord(AStore, 0, AStore.Count(), [&](int ARow, auto &ARecord) { AVisit(ARow, ARow, ARecord); });
        return;
    }
    // Records are inserted, and only a provisional one dropped: those of the
    // snapshot still here come in the same order, with the ones added since
    // among them.
    const int count = ASnapshot.Count();
    int at = 0;
    ForEachRecord(AStore, 0, AStore.Count(), [&](int ARow, auto &ARecord) {
        if (at == count) {
            AOther(ARecord);
            return;
        }
        // A dropped record is not here: it is looked for only when the
        // record differs, not for each of millions of rows.
        if (ARecord.Id != ASnapshot.Id(at)) {
            while (at < count && AStore.FDropped.contains(ASnapshot.Id(at)))
                ++at;
            if (at == count || ARecord.Id != ASnapshot.Id(at)) {
                AOther(ARecord);
                return;
            }
        }
        const TZNLineEntry &entry = ASnapshot.Entry(at);
        // A memory line must equal the copy the snapshot kept; a file line must still have the
        // same place.
        const bool same = ARecord.Source == NoSource
                              ? AStore.FLines.value(ARecord.Id) == ASnapshot.Kept(at)
                              : ARecord.Start() == entry.Start() && ARecord.Length == entry.Length;
        // A record edited since the snapshot shows other text.
        const bool editedSince = ARecord.Edited && AStore.FEditSerial != ASnapshot.FEditSerial;
        if (same && !editedSince)
            AVisit(at, ARow, ARecord);
        else
            AOther(ARecord);
        ++at;
    });
}

namespace {

// Writes the rows now of a snapshot's records as they are found, in order;
// only once one is not at its own row.
class TRowsNowWriter
{
public:
    // Keeps TRowsNow as "same" while records 0, 1, 2, ... are found at rows 0, 1, 2, ..., and
    // fills RowOf only from the first difference on.
    TRowsNowWriter(TZNRecordStore::TRowsNow &ARows, int ACount) : FRows(ARows), FCount(ACount) {}
    void Found(int AAt, int ARow)
    {
        // Found (0,0), (1,1), (2,3): the third differs, RowOf becomes 0, 1, -1, ... and then
        // RowOf[2] is 3; a skipped position breaks the sequence as well.
        if (FRows.Same && (ARow != AAt || AAt != FSame))
            Differ();
        if (FRows.Same)
            ++FSame;
        else
            FRows.RowOf[size_t(AAt)] = ARow;
    }
    void Done()
    {
        // Fewer records found than the snapshot holds also means not every record is at its own
        // row.
        if (FRows.Same && FSame != FCount)
            Differ();
    }

private:
    void Differ()
    {
        FRows.Same = false;
        FRows.RowOf.assign(size_t(FCount), -1);
        std::iota(FRows.RowOf.begin(), FRows.RowOf.begin() + FSame, 0);
    }

    TZNRecordStore::TRowsNow &FRows;
    const int FCount;
    // Records 0 .. FSame - 1 were found at their own rows.
    int FSame = 0;
};

} // namespace

std::vector<int> TZNRecordStore::CurrentRows(const TZNLineSnapshot &ASnapshot) const
{
    // A snapshot record with no matching row now stays -1.
    std::vector<int> rowOf(size_t(ASnapshot.Count()), -1);
    ForEachCurrentRow(
        *this, ASnapshot, [&](int AAt, int ARow, const TRecord &) { rowOf[size_t(AAt)] = ARow; },
        [](const TRecord &) {});
    return rowOf;
}

TZNRecordStore::TRowsNow TZNRecordStore::RowsNow(const TZNLineSnapshot &ASnapshot) const
{
    TRowsNow rows;
    // A current snapshot's records are all at their own rows: nothing to map.
    if (Unchanged(ASnapshot))
        return rows;
    TRowsNowWriter writer(rows, ASnapshot.Count());
    ForEachCurrentRow(
        *this, ASnapshot, [&](int AAt, int ARow, const TRecord &) { writer.Found(AAt, ARow); },
        [](const TRecord &) {});
    writer.Done();
    return rows;
}

std::optional<TZNRecordStore::TRowsNow> TZNRecordStore::ApplySortKeys(const TZNLineSnapshot &ASnapshot,
                                                                      TLogColumn AColumn,
                                                                      const std::vector<TZNSortKey> &AKeys)
{
    // Keys made for another snapshot are refused.
    if (AKeys.size() != size_t(ASnapshot.Count()))
        return std::nullopt;
    TRowsNow rows;
    TRowsNowWriter writer(rows, ASnapshot.Count());
    ForEachCurrentRow(
        *this, ASnapshot,
        [&](int AAt, int ARow, TRecord &ARecord) {
            const TZNSortKey &key = AKeys[size_t(AAt)];
            // An edited record compares by its text.
            if (!key.Rank || ARecord.Edited)
                return;
            KeepKey(ARecord, AColumn, key);
            ARecord.KeyRank = key.Rank;
            writer.Found(AAt, ARow);
        },
        [](const TRecord &) {});
    writer.Done();
    FRankedColumn = AColumn;
    // The count now is noted so PrepareSort can tell how many rows arrived unranked since.
    FRankedCount = Count();
    return rows;
}

std::optional<std::vector<int>> TZNRecordStore::ApplyFilterMarks(const TZNLineSnapshot &ASnapshot,
                                                                  const std::vector<quint8> &AMarks)
{
    if (AMarks.size() != size_t(ASnapshot.Count()))
        return std::nullopt;
    // With nothing changed, position and row coincide and the rows that pass, those marked 1, can
    // be listed directly.
    if (Unchanged(ASnapshot)) {
        std::vector<int> passing;
        ForEachRecord(*this, 0, Count(), [&](int ARow, TRecord &ARecord) {
            ARecord.FilterMark = AMarks[size_t(ARow)];
            if (ARecord.FilterMark == 1)
                passing.push_back(ARow);
        });
        return passing;
    }
    // One walk over the records: those not tested are tested again when asked.
    ForEachCurrentRow(
        *this, ASnapshot, [&](int AAt, int, TRecord &ARecord) { ARecord.FilterMark = AMarks[size_t(AAt)]; },
        [](TRecord &ARecord) { ARecord.FilterMark = 0; });
    return std::nullopt;
}

void TZNRecordStore::SetFilterMarks(int AFirst, const std::vector<quint8> &AMarks)
{
    // Marks past the last row are ignored.
    for (size_t at = 0; at < AMarks.size() && AFirst + qsizetype(at) < Count(); ++at)
        At(AFirst + int(at)).FilterMark = AMarks[at];
}

void TZNRecordStore::ClearFilterMarks()
{
    for (TRecord &record : FBatch)
        record.FilterMark = 0;
    for (TRecord &record : FRecords)
        record.FilterMark = 0;
}

int TZNRecordStore::Compare(int ARow1, int ARow2, TLogColumn AColumn) const
{
    const TRecord &first = At(ARow1);
    const TRecord &second = At(ARow2);
    // Ranks decide when both records are ranked for this column; rank 0 means no rank.
    if (first.KeyColumn == AColumn && second.KeyColumn == AColumn && first.KeyRank && second.KeyRank)
        return first.KeyRank == second.KeyRank ? 0 : (first.KeyRank < second.KeyRank ? -1 : 1);
    const QByteArray raw1 = first.Edited ? QByteArray() : RawText(ARow1, AColumn);
    const QByteArray raw2 = second.Edited ? QByteArray() : RawText(ARow2, AColumn);
    // Equal bytes are equal text without decoding or collating; an edited record always compares
    // by its text.
    if (!first.Edited && !second.Edited && raw1 == raw2)
        return 0;
    return FCollation.Compare(Text(ARow1, AColumn), Text(ARow2, AColumn));
}

bool TZNRecordStore::SetText(int ARow, TLogColumn AColumn, const QString &AText)
{
    // The bookmark column and columns not editable keep their values.
    if (AColumn == BookmarkColumn || !LogColumnInfo(AColumn).Editable)
        return false;
    TRecord &record = At(ARow);
    record.Edited = true;
    // The old rank and filter mark describe the text before the edit.
    record.KeyRank = 0;
    record.FilterMark = 0;
    // FEditSerial tells ForEachCurrentRow that snapshots taken before may hold other text for
    // edited records.
    ++FEditSerial;
    ++FChanges;
    FEdits.insert(EditKey(record.Id, AColumn), AText);
    return true;
}
