#pragma once

#include "ZNLogColumns.h"
#include "ZNMessageExpression.h"

#include <array>
#include <memory>

// Where each column's text lies in a log line: spans into the line's bytes,
// already trimmed. A column without a value has a span without a value.
struct TZNRecordFields
{
    std::array<TZNSpan, ZN_LOG_COLUMN_COUNT> Spans;
};

// Turns a log line into its columns by a field-to-column map. Works on the
// line's 8-bit text, without decoding or copying it. Thread-safe.
class TZNLineParser
{
public:
    explicit TZNLineParser(const TLogInfos &ALogInfos = FillMatchToColumnIndexes());

    void Parse(const char *ALine, qsizetype ALength, TZNRecordFields &AFields) const;
    void Parse(const QByteArray &ALine, TZNRecordFields &AFields) const
    {
        Parse(ALine.constData(), ALine.size(), AFields);
    }

    // One column's span, as Parse finds it, without taking the rest of the
    // line apart (a pass over every record for one column).
    TZNSpan Column(const char *ALine, qsizetype ALength, TLogColumn AColumn) const;

    // The fields of a line: pieces cut at every TAB, CR and LF; a break at the
    // very end of the text yields no further piece.
    static std::vector<TZNSpan> SplitFields(const char *ALine, qsizetype ALength);
    // Without the leading and trailing characters of code 32 or less.
    static TZNSpan Trimmed(const char *ALine, TZNSpan ASpan);

private:
    void ApplyField(int AIndex, const char *ALine, qsizetype AStart, qsizetype AEnd, TZNRecordFields &AFields) const;

    TLogInfos FLogInfos;
    // The field each column comes from, -1 when none.
    std::array<int, ZN_LOG_COLUMN_COUNT> FFieldOfColumn;
    std::array<std::shared_ptr<const TZNMessageExpression>, ZN_LOG_FIELD_COUNT> FExpressions;
};
