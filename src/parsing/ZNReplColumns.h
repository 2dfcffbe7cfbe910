#pragma once

#include "ZNRegionalSettings.h"

#include <QVariant>

// The columns of the replication table, one per value of a row.
enum TReplColumn {
    replOriginalRecordColumn,
    replRecord,
    replActionNumberColumn,
    replActionTypeColumn,
    replXRecIDColumn,
    replObjectTypeColumn,
    replObjectRefTypeColumn,
    replDurationColumn,
    replRecordCountColumn,
    replDateColumn,
    replTimeColumn,
    replErrorColumn,
    replBulkColumn,
};

struct TReplColumnInfo
{
    enum TType { Text, Number, Integer, Date, Time };
    const char16_t *Caption;
    int Width; // 0: the platform's
    TType Type;
    bool Editable;
    bool Shown;
    bool Offered; // by the column chooser
};
const TReplColumnInfo &ReplColumnInfo(int AColumn);

// A value's meaning in its column's type, read with the regional forms:
// double, qlonglong, QDate, QTime or the text itself; invalid when the text
// is empty or does not read.
QVariant ReplColumnValue(const TZNRegionalSettings &ASettings, int AColumn, const QString &AText);
