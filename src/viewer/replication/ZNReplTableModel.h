#pragma once

#include "tables/ZNTableRoles.h"

#include "ZNRegionalSettings.h"
#include "ZNReplColumns.h"
#include "ZNReplLogParser.h"

#include <QAbstractTableModel>

#include <deque>
#include <memory>
#include <vector>

// The rows of the replication table, appended in file order. Each row keeps
// its event as read and parses it when its values are asked for (a few
// hundred recent rows stay parsed); typed values (durations, counts, dates,
// times) are read from the texts with the regional forms, and a text that
// does not read stays visible as it is. Window thread only.
class TZNReplTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // The whole text of a cell, however long (the display role is cut short).
    static constexpr int FullTextRole = ZNTableRoles::FullText;
    // The cell's typed value (double, qlonglong, QDate, QTime or the text);
    // invalid when it holds none or its text does not read.
    static constexpr int ValueRole = Qt::UserRole + 3;
    static constexpr qsizetype DisplayLength = 2000;

    explicit TZNReplTableModel(const TZNRegionalSettings &ASettings, QObject *AParent = nullptr);

    int rowCount(const QModelIndex &AParent = {}) const override;
    int columnCount(const QModelIndex &AParent = {}) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &AIndex, const QVariant &AValue, int ARole = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &AIndex) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole = Qt::DisplayRole) const override;

    // Appends up to ACount events from the front of AEvents, with one
    // insertion.
    void Append(std::deque<TZNReplEvent> &AEvents, qsizetype ACount);
    // Appends rows already taken apart.
    void AppendRecords(const QList<TZNReplRecord> &ARecords);
    void Clear();

    // A row's values.
    const TZNReplRecord &Record(int ARow) const;
    QString Text(int ARow, int AColumn) const { return Record(ARow)[size_t(AColumn)]; }
    bool HasText(int ARow, int AColumn) const { return !Record(ARow)[size_t(AColumn)].isEmpty(); }
    // The row as read, and its values when it holds them already (given as
    // values or edited), without parsing: for a copy taken to another thread.
    const TZNReplEvent &Event(int ARow) const { return FRows[size_t(ARow)].Event; }
    const TZNReplRecord *GivenValues(int ARow) const { return FRows[size_t(ARow)].Values.get(); }
    // The typed value of a cell; see ValueRole.
    QVariant Value(int ARow, int AColumn) const;
    // The text a cell of AColumn shows for AText: for any thread.
    static QString ReplDisplayText(const TZNRegionalSettings &ASettings, int AColumn, const QString &AText);
    const TZNRegionalSettings &Settings() const { return FSettings; }

private:
    struct TRow
    {
        TZNReplEvent Event;
        // The values, when the row was given as values or edited.
        std::unique_ptr<TZNReplRecord> Values;
    };
    QString DisplayText(int ARow, int AColumn) const;

    TZNRegionalSettings FSettings;
    // A deque: growing never moves the rows there are, which for half a
    // million rows would hold the window up.
    std::deque<TRow> FRows;
    // Rows parsed lately, by row number modulo its size.
    struct TParsed
    {
        int Row = -1;
        TZNReplRecord Record;
    };
    mutable std::vector<TParsed> FParsed;
};
