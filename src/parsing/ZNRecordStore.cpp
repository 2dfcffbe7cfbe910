#include "ZNRecordStore.h"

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
    }
    return QByteArrayView(record.Line).sliced(span.Offset, span.Length);
}

int TZNRecordStore::Compare(int ARow1, int ARow2, TLogColumn AColumn) const
{
    if (At(ARow1).Edited || At(ARow2).Edited || !FCodePage.Table())
        return Text(ARow1, AColumn).compare(Text(ARow2, AColumn));
    const QByteArrayView a = RawText(ARow1, AColumn);
    const QByteArrayView b = RawText(ARow2, AColumn);
    const char16_t *table = FCodePage.Table();
    const qsizetype length = qMin(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t x = table[static_cast<unsigned char>(a[i])];
        const char16_t y = table[static_cast<unsigned char>(b[i])];
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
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
