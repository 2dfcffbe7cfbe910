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


void TZNRecordStore::PrepareSort(TLogColumn AColumn)
{
    if (AColumn == BookmarkColumn)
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
    // Each distinct text is decoded and prepared for the collation once.
    QStringList texts;
    texts.reserve(qsizetype(distinct.size()));
    for (const QByteArrayView key : distinct)
        texts.append(FCodePage.ToUnicode(key));
    const std::vector<quint32> rankOfId = FCollation.Ranks(texts);
    for (int row = 0; row < Count(); ++row) {
        if (const quint32 id = idOfRow[size_t(row)])
            At(row).KeyRank = rankOfId[id - 1] + 1;
    }
}

int TZNRecordStore::Compare(int ARow1, int ARow2, TLogColumn AColumn) const
{
    const TRecord &first = At(ARow1);
    const TRecord &second = At(ARow2);
    if (first.KeyColumn == AColumn && second.KeyColumn == AColumn && first.KeyRank && second.KeyRank)
        return first.KeyRank == second.KeyRank ? 0 : (first.KeyRank < second.KeyRank ? -1 : 1);
    const QByteArrayView raw1 = first.Edited ? QByteArrayView() : RawText(ARow1, AColumn);
    const QByteArrayView raw2 = second.Edited ? QByteArrayView() : RawText(ARow2, AColumn);
    if (!first.Edited && !second.Edited && raw1 == raw2)
        return 0;
    return FCollation.Compare(Text(ARow1, AColumn), Text(ARow2, AColumn));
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
