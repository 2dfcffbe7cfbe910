#pragma once

#include "ZNRecordFormatter.h"
#include "ZNReplLogParser.h"

#include <string>

// Writes replication rows as JSON lines or as tab-separated values, one row
// per line, UTF-8, with the values in the row's order under the names
// ReplRecordParamName gives them; an empty value is null (JSON) or an empty
// field (TSV). Escapes as TZNRecordFormatter does.
class TZNReplRecordFormatter
{
public:
    explicit TZNReplRecordFormatter(TZNRecordFormatter::TFormat AFormat) : FFormat(AFormat) {}

    // The header line (TSV only; empty for JSON lines).
    std::string Header() const;
    void Append(TZNOutputBuffer &AOut, const TZNReplRecord &ARecord) const;
    std::string Format(const TZNReplRecord &ARecord) const;

private:
    void AppendValue(TZNOutputBuffer &AOut, const QString &AValue) const;

    TZNRecordFormatter::TFormat FFormat;
};
