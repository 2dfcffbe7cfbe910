/*
 * Formats diagnostic log records as JSON lines or TSV in UTF-8, byte by byte, through a table
 * built once per formatter. For each of the 256 byte values, the constructor stores the bytes
 * written for it: the format's escape for ASCII, the code page's character in UTF-8 for the upper
 * half when the code page has a table, and otherwise the byte itself. Append parses a line into
 * column spans and copies each span through the table. Code pages without a table are first
 * converted to UTF-8, so the table only has to escape ASCII.
 */
#include "ZNRecordFormatter.h"

#include <cstring>

namespace {

std::string Utf8Of(char16_t AChar)
{
    std::string out;
    // Encodes one UTF-16 unit in one to three bytes; e.g. 0x0416 gives 0xD0 0x96.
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
    const char16_t *table = FCodePage.Table();
    FHasTable = table != nullptr;
    for (int b = 0; b < 256; ++b) {
        // Bytes from 128 up are never escaped; without a code page table their entry is the byte
        // itself, which is what the UTF-8 text AppendValue then passes needs.
        std::string code = b < 128 ? EscapeOf(FFormat, static_cast<unsigned char>(b)) : std::string();
        if (code.empty())
            code = b < 128 ? std::string(1, char(b)) : (table ? Utf8Of(table[b]) : std::string(1, char(b)));
        // No entry exceeds the 8-byte slot: an escape is at most 6 bytes and a UTF-8 character at
        // most 3.
        std::memcpy(FCode[b], code.data(), code.size());
        FCodeLength[b] = quint8(code.size());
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

void TZNRecordFormatter::AppendValue(TZNOutputBuffer &AOut, const char *AText, qsizetype ALength) const
{
    QByteArray converted;
    // FHasTable is fixed in the constructor, so the table's upper half is only used when it holds
    // code page characters.
    if (!FHasTable) {
        // Other code pages: to UTF-8 first; its multi-byte characters stand
        // for themselves, only ASCII is escaped.
        converted = FCodePage.ToUnicode(QByteArrayView(AText, ALength)).toUtf8();
        AText = converted.constData();
        ALength = converted.size();
    }
    // Eight bytes per input byte is the most an entry can write. Each step copies a full 8-byte
    // slot and advances only by the entry's length, so the room must also cover the last slot's
    // spare bytes; ALength * 8 + 8 always does.
    char *to = AOut.Reserve(size_t(ALength) * 8 + 8);
    const auto *from = reinterpret_cast<const unsigned char *>(AText);
    const auto *end = from + ALength;
    for (; from != end; ++from) {
        const unsigned char c = *from;
        std::memcpy(to, FCode[c], 8);
        to += FCodeLength[c];
    }
    AOut.Commit(to);
}

void TZNRecordFormatter::Append(TZNOutputBuffer &AOut, const QByteArray &ALine) const
{
    TZNRecordFields fields;
    FParser.Parse(ALine, fields);
    const char *line = ALine.constData();
    bool first = true;
    const bool json = FFormat == TFormat::Jsonl;
    if (json)
        AOut.Append("{", 1);
    for (TLogColumn column : Columns()) {
        const TZNSpan span = fields.Spans[column];
        if (!first)
            AOut.Append(json ? "," : "\t", 1);
        first = false;
        if (json) {
            const char *name = LogColumnInfo(column).Name;
            AOut.Append("\"", 1);
            AOut.Append(name, std::strlen(name));
            AOut.Append("\":", 2);
            // A column the parser found no value for becomes an unquoted null in JSON; TSV falls
            // through and writes an empty field.
            if (!span.HasValue()) {
                AOut.Append("null", 4);
                continue;
            }
            AOut.Append("\"", 1);
        }
        // Spans are offsets into ALine itself, so the line must outlive this call.
        if (span.HasValue())
            AppendValue(AOut, line + span.Offset, span.Length);
        if (json)
            AOut.Append("\"", 1);
    }
    AOut.Append(json ? "}\n" : "\n", json ? 2 : 1);
}

std::string TZNRecordFormatter::Format(const QByteArray &ALine) const
{
    TZNOutputBuffer buffer;
    Append(buffer, ALine);
    // Builds a fresh buffer per call; Append into a caller's buffer avoids that allocation when
    // formatting many records.
    return std::string(buffer.Data(), buffer.Size());
}
