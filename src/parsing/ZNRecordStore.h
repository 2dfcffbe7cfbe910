#pragma once

#include "ZNCodePage.h"
#include "ZNCollation.h"
#include "ZNLineParser.h"
#include "ZNRecordSink.h"

#include <QCache>
#include <QHash>

#include <deque>
#include <vector>

// The records of the plain table. Each record keeps its line once, in the
// log's 8-bit text; columns are found and decoded when they are asked for.
// Appending and inserting a batch at the top cost O(batch). Window thread only.
class TZNRecordStore : public TZNRecordSink
{
public:
    explicit TZNRecordStore(TZNCodePage ACodePage = TZNCodePage::Windows1251(),
                            const TLogInfos &ALogInfos = FillMatchToColumnIndexes());

    int Count() const { return int(FBatch.size() + FRecords.size()); }
    void Clear();

    // One line becomes one record; see TZNRecordSink for the placement.
    void InsertNewRecord(QByteArray ASource, bool ANewRecords);
    void InsertNewRecords(std::span<QByteArray> ALines, bool ANewRecords) override;
    void EndOfBatch() override;
    void InsertProvisionalRecord(QByteArray ALine) override;
    void ReplaceProvisionalRecord(QByteArray ALine, bool AFinal) override;
    void FinishProvisionalRecord() override { FProvisionalRow = -1; }
    // Row of the record that shows the log's unfinished last line, -1 when none.
    int ProvisionalRow() const { return FProvisionalRow; }
    // Row of the last record inserted by the current batch of appended lines,
    // -1 when none.
    int LastInsertedRecordIndex() const { return FLastInsertedRecordIndex; }
    // Row at which the next record goes.
    int InsertionRow(bool ANewRecords) const { return ANewRecords ? FLastInsertedRecordIndex + 1 : Count(); }

    const QByteArray &OriginalRecord(int ARow) const { return At(ARow).Line; }
    bool HasValue(int ARow, TLogColumn AColumn) const;
    // The column's text; empty when it holds no value. With AMaxLength, at
    // most that many characters are decoded (a line may be megabytes long).
    QString Text(int ARow, TLogColumn AColumn, qsizetype AMaxLength = -1) const;
    // The column's text as it stands in the log, not decoded; edits are not
    // seen here. Valid until the record changes.
    QByteArrayView RawText(int ARow, TLogColumn AColumn) const;
    // Orders two records by a column's text in the collation of the
    // store (the system's by default).
    int Compare(int ARow1, int ARow2, TLogColumn AColumn) const;
    void SetCollation(TZNCollation ACollation) { FCollation = std::move(ACollation); }
    const TZNCollation &Collation() const { return FCollation; }
    // Ranks every record's text in a column once, so that the comparisons of
    // a sort that follows are cheap. Records added later compare by text.
    void PrepareSort(TLogColumn AColumn);
    // For editable columns only; changes the record in memory, never the log.
    bool SetText(int ARow, TLogColumn AColumn, const QString &AText);
    bool IsEdited(int ARow) const { return At(ARow).Edited; }
    bool Bookmark(int ARow) const { return At(ARow).Bookmark; }
    void SetBookmark(int ARow, bool AValue) { At(ARow).Bookmark = AValue; }

    // Where each column lies in the record's line (without edits).
    const TZNRecordFields &Fields(int ARow) const;
    const TZNCodePage &CodePage() const { return FCodePage; }

private:
    static constexpr quint8 NoKey = 0xFF;
    struct TRecord
    {
        QByteArray Line;
        quint32 Id = 0;
        // Where one column's text lies in Line, kept so that a sort or a
        // filter over every record parses each line once, not per comparison.
        quint32 KeyOffset = 0;
        quint32 KeyLength = 0;
        // The key's place among all keys of the column, 0 when not known:
        // set by PrepareSort so that a sort compares numbers, not texts.
        quint32 KeyRank = 0;
        quint8 KeyColumn = NoKey;
        bool Bookmark = false;
        bool Edited = false;
    };
    TRecord &At(int ARow) { return ARow < int(FBatch.size()) ? FBatch[ARow] : FRecords[ARow - FBatch.size()]; }
    const TRecord &At(int ARow) const
    {
        return ARow < int(FBatch.size()) ? FBatch[ARow] : FRecords[ARow - FBatch.size()];
    }
    static quint64 EditKey(quint32 AId, TLogColumn AColumn) { return (quint64(AId) << 8) | quint64(AColumn); }

    TZNCodePage FCodePage;
    TZNCollation FCollation = TZNCollation::System();
    TZNLineParser FParser;
    // Records of the current batch of appended lines: rows 0 .. size - 1.
    std::vector<TRecord> FBatch;
    // The other records, in row order.
    std::deque<TRecord> FRecords;
    int FLastInsertedRecordIndex = -1;
    int FProvisionalRow = -1;
    quint32 FNextId = 0;
    QHash<quint64, QString> FEdits;
    mutable QCache<quint32, TZNRecordFields> FFieldsCache{8192};
};
