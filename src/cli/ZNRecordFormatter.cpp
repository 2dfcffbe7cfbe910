#include "ZNRecordFormatter.h"

#include <cstring>

namespace {

std::string Utf8Of(char16_t AChar)
{
    std::string out;
    if (AChar < 0x80) {
        out += char(AChar);
    } else if (AChar < 0x800) {
        out += char(0xC0 | (AChar >> 6));
        out += char(0x80 | (AChar & 0x3F));
    } else {
        out += char(0xE0 | (AChar >> 12));
        out += char(0x80 | ((AChar >> 6) & 0x3F));
        out += char(0x80 | (AChar & 0x3F));
    }
    return out;
}

// The escape of an ASCII character, or nothing when it stands for itself.
std::string EscapeOf(TZNRecordFormatter::TFormat AFormat, unsigned char AChar)
{
    if (AFormat == TZNRecordFormatter::TFormat::Tsv) {
        switch (AChar) {
        case '\t': return "\\t";
        case '\r': return "\\r";
        case '\n': return "\\n";
        case '\\': return "\\\\";
        default: return {};
        }
    }
    switch (AChar) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default:
        break;
    }
    if (AChar < 0x20) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "\\u%04x", AChar);
        return buffer;
    }
    return {};
}

} // namespace

TZNRecordFormatter::TZNRecordFormatter(TFormat AFormat, TZNCodePage ACodePage)
    : FFormat(AFormat), FCodePage(std::move(ACodePage))
{
    for (int b = 0; b < 128; ++b) {
        const std::string escape = EscapeOf(FFormat, static_cast<unsigned char>(b));
        FPlain[b] = escape.empty();
        FEncoded[b] = escape.empty() ? std::string(1, char(b)) : escape;
    }
    if (const char16_t *table = FCodePage.Table()) {
        FHasTable = true;
        for (int b = 128; b < 256; ++b)
            FEncoded[b] = Utf8Of(table[b]);
    }
}

const std::vector<TLogColumn> &TZNRecordFormatter::Columns()
{
    static const std::vector<TLogColumn> columns = {
        OriginalRecordColumn, DateColumn,   TimeColumn,           TIDColumn,    DevCodeColumn,
        UserColumn,           InfoColumn,   ExceptionColumn,      MessageColumn, StackColumn,
        AdditionalInfoColumn, ModuleColumn, VersionColumn,        HZColumn,     CompIdColumn,
        LocalUserColumn,      ExceptionShowed,
    };
    return columns;
}

std::string TZNRecordFormatter::Header() const
{
    if (FFormat != TFormat::Tsv)
        return {};
    std::string header;
    for (TLogColumn column : Columns()) {
        if (!header.empty())
            header += '\t';
        header += LogColumnInfo(column).Name;
    }
    header += '\n';
    return header;
}

void TZNRecordFormatter::AppendEscapedUtf8(std::string &AOut, const char *AText, qsizetype ALength) const
{
    // ASCII escapes only; bytes of multi-byte characters stand for themselves.
    for (qsizetype i = 0; i < ALength; ++i) {
        const unsigned char c = static_cast<unsigned char>(AText[i]);
        if (c >= 128 || FPlain[c])
            AOut += char(c);
        else
            AOut += FEncoded[c];
    }
}

void TZNRecordFormatter::AppendValue(std::string &AOut, const char *AText, qsizetype ALength) const
{
    if (!FHasTable) {
        const QByteArray utf8 = FCodePage.ToUnicode(QByteArrayView(AText, ALength)).toUtf8();
        AppendEscapedUtf8(AOut, utf8.constData(), utf8.size());
        return;
    }
    qsizetype i = 0;
    while (i < ALength) {
        qsizetype run = i;
        while (run < ALength && FPlain[static_cast<unsigned char>(AText[run])])
            ++run;
        if (run > i)
            AOut.append(AText + i, size_t(run - i));
        if (run == ALength)
            break;
        AOut += FEncoded[static_cast<unsigned char>(AText[run])];
        i = run + 1;
    }
}

void TZNRecordFormatter::Append(std::string &AOut, const QByteArray &ALine) const
{
    TZNRecordFields fields;
    FParser.Parse(ALine, fields);
    const char *line = ALine.constData();
    bool first = true;
    if (FFormat == TFormat::Jsonl)
        AOut += '{';
    for (TLogColumn column : Columns()) {
        const TZNSpan span = fields.Spans[column];
        if (FFormat == TFormat::Jsonl) {
            if (!first)
                AOut += ',';
            AOut += '"';
            AOut += LogColumnInfo(column).Name;
            AOut += "\":";
            if (span.HasValue()) {
                AOut += '"';
                AppendValue(AOut, line + span.Offset, span.Length);
                AOut += '"';
            } else {
                AOut += "null";
            }
        } else {
            if (!first)
                AOut += '\t';
            if (span.HasValue())
                AppendValue(AOut, line + span.Offset, span.Length);
        }
        first = false;
    }
    if (FFormat == TFormat::Jsonl)
        AOut += '}';
    AOut += '\n';
}
