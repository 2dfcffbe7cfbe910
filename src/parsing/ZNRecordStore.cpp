#include "ZNRecordStore.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <limits>

TZNRecordStore::TZNRecordStore(TZNCodePage ACodePage, const TLogInfos &ALogInfos)
    : FCodePage(std::move(ACodePage)), FParser(ALogInfos)
{
}

void TZNRecordStore::Clear()
{
    FBatch.clear();
    FRecords.clear();
    FRecords.shrink_to_fit();
    FEdits.clear();
    FFieldsCache.clear();
    FLastInsertedRecordIndex = -1;
    FProvisionalRow = -1;
}

void TZNRecordStore::InsertNewRecord(QByteArray ASource, bool ANewRecords)
{
    TRecord record;
    record.Line = std::move(ASource);
    record.Id = FNextId++;
    if (!ANewRecords) {
        FRecords.push_back(std::move(record));
        return;
    }
    // Batches are inserted at rows 0, 1, 2, ...: the batch grows at its end and
    // joins the other records only when it is complete.
    ++FLastInsertedRecordIndex;
    if (FProvisionalRow >= FLastInsertedRecordIndex)
        ++FProvisionalRow;
    Q_ASSERT(FLastInsertedRecordIndex == int(FBatch.size()));
    FBatch.push_back(std::move(record));
}

void TZNRecordStore::InsertNewRecords(std::span<QByteArray> ALines, bool ANewRecords)
{
    if (ANewRecords)
        FBatch.reserve(FBatch.size() + ALines.size());
    for (QByteArray &line : ALines)
        InsertNewRecord(std::move(line), ANewRecords);
}

void TZNRecordStore::InsertProvisionalRecord(QByteArray ALine)
{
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
    TRecord &record = At(FProvisionalRow);
    record.Line = std::move(ALine);
    // Whatever was found in the old line is stale.
    record.KeyColumn = NoKey;
    record.KeyRank = 0;
    FFieldsCache.remove(record.Id);
    if (AFinal)
        FProvisionalRow = -1;
}

void TZNRecordStore::EndOfBatch()
{
    for (auto record = FBatch.rbegin(); record != FBatch.rend(); ++record)
        FRecords.push_front(std::move(*record));
    FBatch.clear();
    FLastInsertedRecordIndex = -1;
}

const TZNRecordFields &TZNRecordStore::Fields(int ARow) const
{
    const TRecord &record = At(ARow);
    if (TZNRecordFields *fields = FFieldsCache.object(record.Id))
        return *fields;
    auto *fields = new TZNRecordFields;
    FParser.Parse(record.Line, *fields);
    FFieldsCache.insert(record.Id, fields);
    return *fields;
}

bool TZNRecordStore::HasValue(int ARow, TLogColumn AColumn) const
{
    const TRecord &record = At(ARow);
    if (AColumn == BookmarkColumn || AColumn == OriginalRecordColumn || record.KeyColumn == AColumn)
        return true;
    if (record.Edited && FEdits.contains(EditKey(record.Id, AColumn)))
        return true;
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
    QByteArrayView raw = RawText(ARow, AColumn);
    if (AMaxLength >= 0 && raw.size() > AMaxLength)
        raw = raw.first(AMaxLength);
    return raw.isEmpty() ? QString() : FCodePage.ToUnicode(raw);
}

QByteArrayView TZNRecordStore::RawText(int ARow, TLogColumn AColumn) const
{
    const TRecord &record = At(ARow);
    if (AColumn == OriginalRecordColumn)
        return record.Line;
    if (AColumn == BookmarkColumn)
        return {};
    if (record.KeyColumn == AColumn)
        return QByteArrayView(record.Line).sliced(record.KeyOffset, record.KeyLength);
    const TZNSpan span = Fields(ARow).Spans[AColumn];
    if (!span.HasValue())
        return {};
    if (span.Offset + span.Length <= std::numeric_limits<quint32>::max()) {
        auto &cached = const_cast<TRecord &>(record);
        cached.KeyColumn = quint8(AColumn);
        cached.KeyOffset = quint32(span.Offset);
        cached.KeyLength = quint32(span.Length);
        cached.KeyRank = 0;
    }
    return QByteArrayView(record.Line).sliced(span.Offset, span.Length);
}

namespace {

// Orders two texts of a single-byte code page by the characters they stand
// for. Different bytes stand for different characters, so the first
// differing byte decides; the common prefix is skipped a word at a time.
int CompareBytes(QByteArrayView a, QByteArrayView b, const char16_t *ATable)
{
    const qsizetype length = qMin(a.size(), b.size());
    qsizetype i = 0;
    for (; i + 8 <= length; i += 8) {
        quint64 x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y)
            break;
    }
    for (; i < length; ++i) {
        if (a[i] != b[i])
            return ATable[static_cast<unsigned char>(a[i])] < ATable[static_cast<unsigned char>(b[i])] ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

void TZNRecordStore::PrepareSort(TLogColumn AColumn)
{
    const char16_t *table = FCodePage.Table();
    if (!table || AColumn == BookmarkColumn)
        return;
    // Equal texts get one rank: a sort among many equal messages would
    // otherwise compare them to the last byte again and again.
    QHash<QByteArrayView, quint32> ids;
    std::vector<QByteArrayView> distinct;
    std::vector<quint32> idOfRow(size_t(Count()), 0);
    for (int row = 0; row < Count(); ++row) {
        if (At(row).Edited)
            continue;
        const QByteArrayView key = RawText(row, AColumn);
        if (At(row).KeyColumn != AColumn)
            continue; // no value, or a key too far into a huge line to keep
        auto slot = ids.find(key);
        if (slot == ids.end()) {
            slot = ids.insert(key, quint32(distinct.size()));
            distinct.push_back(key);
        }
        idOfRow[size_t(row)] = *slot + 1;
    }
    std::vector<quint32> order(distinct.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(),
              [&](quint32 A, quint32 B) { return CompareBytes(distinct[A], distinct[B], table) < 0; });
    std::vector<quint32> rankOfId(distinct.size());
    for (size_t place = 0; place < order.size(); ++place)
        rankOfId[order[place]] = quint32(place + 1);
    for (int row = 0; row < Count(); ++row) {
        if (const quint32 id = idOfRow[size_t(row)])
            At(row).KeyRank = rankOfId[id - 1];
    }
}

int TZNRecordStore::Compare(int ARow1, int ARow2, TLogColumn AColumn) const
{
    const TRecord &first = At(ARow1);
    const TRecord &second = At(ARow2);
    if (first.KeyColumn == AColumn && second.KeyColumn == AColumn && first.KeyRank && second.KeyRank)
        return first.KeyRank == second.KeyRank ? 0 : (first.KeyRank < second.KeyRank ? -1 : 1);
    if (first.Edited || second.Edited || !FCodePage.Table())
        return Text(ARow1, AColumn).compare(Text(ARow2, AColumn));
    return CompareBytes(RawText(ARow1, AColumn), RawText(ARow2, AColumn), FCodePage.Table());
}

bool TZNRecordStore::SetText(int ARow, TLogColumn AColumn, const QString &AText)
{
    if (AColumn == BookmarkColumn || !LogColumnInfo(AColumn).Editable)
        return false;
    TRecord &record = At(ARow);
    record.Edited = true;
    record.KeyRank = 0;
    FEdits.insert(EditKey(record.Id, AColumn), AText);
    return true;
}
