#pragma once

#include "ZNFindMatches.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringMatcher>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

// One column's condition in the record table's filter.
struct TZNColumnFilter
{
    enum class TKind { Values, Blanks, NonBlanks, Contains, RegularExpression };

    int Column = -1;
    TKind Kind = TKind::Values;
    // Values: the checked values, any of which passes; an empty text among
    // them lets blanks pass too.
    QStringList Values;
    // Contains: a case-insensitive part of the text; RegularExpression: a
    // pattern searched anywhere in the text.
    QString Text;

    friend bool operator==(const TZNColumnFilter &, const TZNColumnFilter &) = default;
};

// The record table's filter: at most one condition per column, all of which a
// record must meet. Switching it off keeps the conditions.
class TZNFilterCriteria
{
public:
    // A record's text in a column, and whether the column holds a value at all.
    using TTextOf = std::function<std::pair<QString, bool>(int AColumn)>;
    using TCaptionOf = std::function<QString(int AColumn)>;
    // The column number under which a TTextOf gives the record's whole line.
    static constexpr int WholeLine = -1;

    // A span of time a record's moment must lie in, From included and To
    // not; the moment is read from the record's date and time columns (see
    // TZNTimeline::Moment). A record without a readable moment is outside.
    struct TTimeRange
    {
        qint64 From = 0;
        qint64 To = 0;
        int DateColumn = -1;
        int TimeColumn = -1;
        friend bool operator==(const TTimeRange &, const TTimeRange &) = default;
    };

    bool IsEmpty() const { return FColumns.empty() && !FFound && !FTimeRange; }
    bool IsActive() const { return FActive; }
    void SetActive(bool AActive) { FActive = AActive; }

    // Replaces the column's condition, or adds it behind the others.
    void SetColumnFilter(const TZNColumnFilter &AFilter);
    void ClearColumn(int AColumn);
    void Clear();
    const TZNColumnFilter *ForColumn(int AColumn) const;
    const std::vector<TZNColumnFilter> &Columns() const { return FColumns; }
    // The find bar's search as one more condition ("show only matches"): a
    // record passes when the search finds it in the texts given for its
    // columns, or in the whole line (asked for as WholeLine). Kept for the
    // session only: Save leaves it out.
    void SetFound(const TZNFindQuery &AQuery);
    void ClearFound() { FFound.reset(); }
    const TZNFindQuery *Found() const { return FFound ? &FFound->Query() : nullptr; }
    void SetTimeRange(const TTimeRange &ARange) { FTimeRange = ARange; }
    void ClearTimeRange() { FTimeRange.reset(); }
    const std::optional<TTimeRange> &TimeRange() const { return FTimeRange; }

    // Whether a record passes. Blanks are cells with no value or an empty text;
    // an invalid regular expression passes nothing; criteria switched off or
    // without conditions pass everything. Safe to call from several threads.
    bool Matches(const TTextOf &ATextOf) const;

    // The conditions as a line for people, e.g.
    // [Исключение] in ('EAbort', 'EDatabaseError') and [Сообщение] like '%таймаут%'
    QString Text(const TCaptionOf &ACaption) const;

    QByteArray Save() const;
    // Anything malformed, truncated or of an unknown version gives nullopt.
    static std::optional<TZNFilterCriteria> Load(const QByteArray &AData);

    friend bool operator==(const TZNFilterCriteria &ALeft, const TZNFilterCriteria &ARight);

private:
    // What Matches needs, prepared once per condition.
    struct TCompiled
    {
        QSet<QString> Values;
        bool ValuesHaveBlank = false;
        QStringMatcher Matcher;
        QRegularExpression Expression;
    };

    static TCompiled Compile(const TZNColumnFilter &AFilter);
    void UpdateOrder();

    std::vector<TZNColumnFilter> FColumns;
    std::vector<TCompiled> FCompiled;     // parallel to FColumns
    std::vector<size_t> FOrder;           // indexes into FColumns, cheap checks first
    bool FActive = true;
    std::optional<TZNFindPattern> FFound;
    std::optional<TTimeRange> FTimeRange;
};
