/*
 * Describes each column of the replication table in one fixed table of caption, width, value type
 * and flags, and reads a column's text as a value of that type with the regional settings.
 */
#include "ZNReplColumns.h"

#include "ZNReplLogParser.h"

const TReplColumnInfo &ReplColumnInfo(int AColumn)
{
    using T = TReplColumnInfo;
    // Rows follow the order of TReplColumn, one per record parameter.
    static const TReplColumnInfo infos[ZN_REPL_PARAM_COUNT] = {
        {u"Оригинальная запись", 200, T::Text, false, false, false},
        {u"Запись", 184, T::Text, false, true, true},
        {u"№ действия", 82, T::Text, false, true, true},
        {u"Действие", 122, T::Text, false, true, true},
        {u"XRecID записи", 78, T::Text, false, true, true},
        {u"Объект", 250, T::Text, false, true, true},
        {u"Вид справочника", 194, T::Text, false, true, true},
        {u"Время", 48, T::Number, false, true, true},
        {u"Записей принято", 590, T::Integer, false, true, true},
        {u"Текущая дата", 79, T::Date, false, true, true},
        {u"Текущее время", 84, T::Time, false, true, true},
        {u"КОНФЛИКТ", 74, T::Text, false, true, true},
        {u"Тип приёма", 0, T::Text, true, true, true},
    };
    // A column number out of range gets the first row, a text column, so its values stay text.
    return infos[AColumn >= 0 && AColumn < ZN_REPL_PARAM_COUNT ? AColumn : 0];
}

QVariant ReplColumnValue(const TZNRegionalSettings &ASettings, int AColumn, const QString &AText)
{
    // An empty text is an invalid value in every column type.
    if (AText.isEmpty())
        return {};
    switch (ReplColumnInfo(AColumn).Type) {
    case TReplColumnInfo::Text:
        return AText;
    case TReplColumnInfo::Number:
        if (const std::optional<double> value = ASettings.ReadNumber(AText))
            return *value;
        return {};
    case TReplColumnInfo::Integer:
        if (const std::optional<qint64> value = ASettings.ReadInteger(AText))
            return qlonglong(*value);
        return {};
    // Date and time columns read the same lenient forms and keep only their own part: a time alone
    // in a date column gives 30 December 1899.
    case TReplColumnInfo::Date:
        if (const std::optional<QDateTime> value = ASettings.ReadDateTime(AText))
            return value->date();
        return {};
    case TReplColumnInfo::Time:
        if (const std::optional<QDateTime> value = ASettings.ReadDateTime(AText))
            return value->time();
        return {};
    }
    return {};
}
