#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

// The columns of the plain log table, in the order they are created and shown.
enum TLogColumn : int {
    BookmarkColumn,
    OriginalRecordColumn,
    DateColumn,
    TimeColumn,
    TIDColumn,
    DevCodeColumn,
    UserColumn,
    InfoColumn,
    ExceptionColumn,
    MessageColumn,
    StackColumn,
    AdditionalInfoColumn,
    ModuleColumn,
    VersionColumn,
    HZColumn,
    CompIdColumn,
    LocalUserColumn,
    ExceptionShowed,
};
inline constexpr int ZN_LOG_COLUMN_COUNT = ExceptionShowed + 1;

struct TLogColumnInfo
{
    TLogColumn Column;
    const char *Name;      // the column's name, as the command-line tool's keys
    const char16_t *Caption;
    bool ShownAtStart;
    bool InColumnChooser;
    int Width;             // pixels; -1 for the grid's default
    bool Editable;
};

const TLogColumnInfo &LogColumnInfo(TLogColumn AColumn);

// Maps one field of a log line onto its columns.
struct TLogInfo
{
    TLogInfo() = default;
    TLogInfo(std::vector<TLogColumn> AMatchToColumnIndexes, QByteArray ARegExp)
        : Regexp(std::move(ARegExp)), MatchToColumnIndexes(std::move(AMatchToColumnIndexes))
    {
    }
    // Empty, or an expression whose group J fills MatchToColumnIndexes[J - 1].
    QByteArray Regexp;
    std::vector<TLogColumn> MatchToColumnIndexes;
};

inline constexpr int ZN_LOG_FIELD_COUNT = 14;
using TLogInfos = std::array<TLogInfo, ZN_LOG_FIELD_COUNT>;

// Splits the message field into message, call stack and additional information.
inline const QByteArray ZN_MESSAGE_EXPRESSION = QByteArrayLiteral("\\A(.*?)?( <- .*?)?( <- ADDITIONAL INFO.*?)?\\Z");

// The field-to-column map of the plain log, index = field position.
TLogInfos FillMatchToColumnIndexes();
