/*
 * Describes each column of the plain log table in one constant table, and builds the default map
 * that sends each of the 14 fields of a plain log line to its column, with the message field split
 * by a regular expression into three columns.
 */
#include "ZNLogColumns.h"

namespace {

// Kept in TLogColumn order, entry N describing column N, because LogColumnInfo indexes it by the
// enum's value.
constexpr TLogColumnInfo gColumns[ZN_LOG_COLUMN_COUNT] = {
    {BookmarkColumn, "BookmarkColumn", u"", false, false, -1, true},
    {OriginalRecordColumn, "OriginalRecordColumn", u"Оригинальная запись", false, false, 95, false},
    {DateColumn, "DateColumn", u"Дата", true, true, 62, false},
    {TimeColumn, "TimeColumn", u"Время", true, true, -1, false},
    {TIDColumn, "TIDColumn", u"ThreadID", true, true, 31, false},
    {DevCodeColumn, "DevCodeColumn", u"DevCode", true, true, -1, true},
    {UserColumn, "UserColumn", u"Пользователь", true, true, 80, false},
    {InfoColumn, "InfoColumn", u"Информация", true, true, 82, true},
    {ExceptionColumn, "ExceptionColumn", u"Исключение", true, true, 101, false},
    {MessageColumn, "MessageColumn", u"Сообщение", true, true, 95, false},
    {StackColumn, "StackColumn", u"Стек вызовов", false, false, 95, false},
    {AdditionalInfoColumn, "AdditionalInfoColumn", u"Дополнительная информация", false, true, -1, false},
    {ModuleColumn, "ModuleColumn", u"Модуль", true, true, 95, false},
    {VersionColumn, "VersionColumn", u"Версия", true, true, 95, false},
    {HZColumn, "HZColumn", u"ХЗ", true, true, 95, false},
    {CompIdColumn, "CompIdColumn", u"CompId", true, true, 95, false},
    {LocalUserColumn, "LocalUserColumn", u"Локальный пользователь", true, true, 80, true},
    {ExceptionShowed, "ExceptionShowed", u"Показано?", true, true, -1, true},
};

} // namespace

// There is no range check, so AColumn must be one of the 18 enum values.
const TLogColumnInfo &LogColumnInfo(TLogColumn AColumn) { return gColumns[AColumn]; }

TLogInfos FillMatchToColumnIndexes()
{
    TLogInfos infos;
    // The field order of a plain line; the bookmark, original record, stack and additional info
    // columns have no field of their own.
    const TLogColumn plain[ZN_LOG_FIELD_COUNT] = {
        DateColumn, TimeColumn, TIDColumn, DevCodeColumn, UserColumn, InfoColumn, ExceptionColumn,
        MessageColumn, ModuleColumn, VersionColumn, HZColumn, CompIdColumn, LocalUserColumn, ExceptionShowed,
    };
    for (int i = 0; i < ZN_LOG_FIELD_COUNT; ++i)
        infos[i] = TLogInfo({plain[i]}, {});
    // Position 7 is the message field; the expression's groups 1, 2 and 3 fill MessageColumn,
    // StackColumn and AdditionalInfoColumn.
    infos[7] = TLogInfo({MessageColumn, StackColumn, AdditionalInfoColumn}, ZN_MESSAGE_EXPRESSION);
    return infos;
}
