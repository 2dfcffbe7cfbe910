#pragma once

#include "tables/ZNTableRoles.h"

#include "ZNRecordStore.h"

#include <QAbstractTableModel>

// The plain table's records as a model: the 18 columns in their order, with
// their captions. Records come in through the record-sink interface in runs,
// one row insertion per run. Window thread only.
class TZNLogTableModel : public QAbstractTableModel, public TZNRecordSink
{
    Q_OBJECT
public:
    // The whole text of a cell, however long (the display role is cut short).
    static constexpr int FullTextRole = ZNTableRoles::FullText;
    // Whether the cell holds a value at all (a column the line had no field for holds none).
    static constexpr int HasValueRole = Qt::UserRole + 2;
    // Longest text a cell displays; a record may hold megabytes.
    static constexpr qsizetype DisplayLength = 2000;

    explicit TZNLogTableModel(QObject *AParent = nullptr);

    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

    void InsertNewRecords(std::span<QByteArray> ALines, bool ANewRecords) override;
    void InsertNewRecordsAt(std::span<QByteArray> ALines, std::span<TZNLinePlace> APlaces, bool ANewRecords) override;
    void EndOfBatch() override { FStore.EndOfBatch(); }
    void InsertProvisionalRecord(QByteArray ALine) override;
    void ReplaceProvisionalRecord(QByteArray ALine, bool AFinal) override;
    void FinishProvisionalRecord() override { FStore.FinishProvisionalRecord(); }
    void DropProvisionalRecord() override;
    void RecordsMayBeLost() override { emit RecordsLost(); }
    // Empties the table for a new log.
    void Clear();

    // Called for every record the monitor adds, after it is in the table.
    void SetOnNewRecord(std::function<void(int ARow)> AHandler) { FOnNewRecord = std::move(AHandler); }

signals:
    // A record's line changed in place (the provisional record grew).
    void RecordReplaced(int ARow);
    // Records written last before the log was truncated may be lost.
    void RecordsLost();

public:
    bool Bookmark(int ARow) const { return FStore.Bookmark(ARow); }
    void ToggleBookmark(int ARow);
    const TZNRecordStore &Store() const { return FStore; }
    // Readies the records for a sort by a column.
    void PrepareSort(int AColumn)
    {
        if (AColumn > BookmarkColumn && AColumn < ZN_LOG_COLUMN_COUNT)
            FStore.PrepareSort(static_cast<TLogColumn>(AColumn));
    }
    // Takes filter results found on another thread; see TZNRecordStore.
    std::optional<std::vector<int>> ApplyFilterMarks(const TZNLineSnapshot &ASnapshot,
                                                     const std::vector<quint8> &AMarks)
    {
        return FStore.ApplyFilterMarks(ASnapshot, AMarks);
    }
    void ClearFilterMarks() { FStore.ClearFilterMarks(); }
    void SetFilterMarks(int AFirst, const std::vector<quint8> &AMarks) { FStore.SetFilterMarks(AFirst, AMarks); }
    // Takes sort keys found on another thread; see TZNRecordStore.
    std::optional<TZNRecordStore::TRowsNow> ApplySortKeys(const TZNLineSnapshot &ASnapshot, TLogColumn AColumn,
                                                          const std::vector<TZNSortKey> &AKeys)
    {
        return FStore.ApplySortKeys(ASnapshot, AColumn, AKeys);
    }

private:
    TZNRecordStore FStore;
    std::function<void(int)> FOnNewRecord;
};
