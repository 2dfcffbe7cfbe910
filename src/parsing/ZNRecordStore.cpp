#include "ZNRecordStore.h"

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
}

void TZNRecordStore::InsertNewRecord(QByteArray ASource, bool ANewRecords)
{
    TRecord record{std::move(ASource), FNextId++, false, false};
    if (!ANewRecords) {
        FRecords.push_back(std::move(record));
        return;
    }
    // Batches are inserted at rows 0, 1, 2, ...: the batch grows at its end and
    // joins the other records only when it is complete.
    ++FLastInsertedRecordIndex;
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
    if (AColumn == BookmarkColumn)
        return true;
    if (record.Edited && FEdits.contains(EditKey(record.Id, AColumn)))
        return true;
    return Fields(ARow).Spans[AColumn].HasValue();
}

QString TZNRecordStore::Text(int ARow, TLogColumn AColumn) const
{
    const TRecord &record = At(ARow);
    if (record.Edited) {
        const auto edit = FEdits.constFind(EditKey(record.Id, AColumn));
        if (edit != FEdits.cend())
            return *edit;
    }
    if (AColumn == OriginalRecordColumn)
        return FCodePage.ToUnicode(record.Line);
    const TZNSpan span = Fields(ARow).Spans[AColumn];
    if (!span.HasValue())
        return {};
    return FCodePage.ToUnicode(QByteArrayView(record.Line).sliced(span.Offset, span.Length));
}

bool TZNRecordStore::SetText(int ARow, TLogColumn AColumn, const QString &AText)
{
    if (AColumn == BookmarkColumn || !LogColumnInfo(AColumn).Editable)
        return false;
    TRecord &record = At(ARow);
    record.Edited = true;
    FEdits.insert(EditKey(record.Id, AColumn), AText);
    return true;
}
