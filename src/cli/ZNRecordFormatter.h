#pragma once

#include "ZNCodePage.h"
#include "ZNLineParser.h"

#include <string>

// Writes records as JSON lines or as tab-separated values, one record per
// line, UTF-8. Thread-safe: several workers may format chunks at once.
class TZNRecordFormatter
{
public:
    enum class TFormat { Jsonl, Tsv };

    TZNRecordFormatter(TFormat AFormat, TZNCodePage ACodePage);

    // The columns written, in order.
    static const std::vector<TLogColumn> &Columns();
    // The header line (TSV only; empty for JSON lines).
    std::string Header() const;
    void Append(std::string &AOut, const QByteArray &ALine) const;

private:
    void AppendValue(std::string &AOut, const char *AText, qsizetype ALength) const;
    void AppendEscapedUtf8(std::string &AOut, const char *AText, qsizetype ALength) const;

    TFormat FFormat;
    TZNCodePage FCodePage;
    TZNLineParser FParser;
    // Per byte of the code page: the bytes that stand for it in the output
    // (UTF-8, escaped as the format requires). Empty tables for code pages
    // without a byte table.
    std::string FEncoded[256];
    bool FPlain[256] = {};
    bool FHasTable = false;
};
