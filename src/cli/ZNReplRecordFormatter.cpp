/*
 * Formats replication rows, whose values are already UTF-16 text, as JSON lines or TSV in UTF-8.
 * Append walks the row's values in parameter order, writing names and null for JSON and bare
 * fields for TSV. AppendValue converts each value straight into room reserved in the output
 * buffer, escaping ASCII as the format needs.
 */
#include "ZNReplRecordFormatter.h"

#include <cstdio>
#include <cstring>

namespace {

// Writes one code point and returns the position after it; the four-byte form only arises from
// surrogate pairs joined in AppendValue.
char *PutUtf8(char *ATo, char32_t ACode)
{
    if (ACode < 0x80) {
        *ATo++ = char(ACode);
    } else if (ACode < 0x800) {
        *ATo++ = char(0xC0 | (ACode >> 6));
        *ATo++ = char(0x80 | (ACode & 0x3F));
    } else if (ACode < 0x10000) {
        *ATo++ = char(0xE0 | (ACode >> 12));
        *ATo++ = char(0x80 | ((ACode >> 6) & 0x3F));
        *ATo++ = char(0x80 | (ACode & 0x3F));
    } else {
        *ATo++ = char(0xF0 | (ACode >> 18));
        *ATo++ = char(0x80 | ((ACode >> 12) & 0x3F));
        *ATo++ = char(0x80 | ((ACode >> 6) & 0x3F));
        *ATo++ = char(0x80 | (ACode & 0x3F));
    }
    return ATo;
}

// The escape of an ASCII character, or null when it stands for itself.
const char *EscapeOf(TZNRecordFormatter::TFormat AFormat, char16_t AChar)
{
    if (AFormat == TZNRecordFormatter::TFormat::Tsv) {
        switch (AChar) {
        case u'\t': return "\\t";
        case u'\r': return "\\r";
        case u'\n': return "\\n";
        case u'\\': return "\\\\";
        default: return nullptr;
        }
    }
    switch (AChar) {
    case u'"': return "\\\"";
    case u'\\': return "\\\\";
    case u'\b': return "\\b";
    case u'\f': return "\\f";
    case u'\n': return "\\n";
    case u'\r': return "\\r";
    case u'\t': return "\\t";
    default: return nullptr;
    }
}

} // namespace

std::string TZNReplRecordFormatter::Header() const
{
    if (FFormat != TZNRecordFormatter::TFormat::Tsv)
        return {};
    std::string header;
    for (int i = 0; i < ZN_REPL_PARAM_COUNT; ++i) {
        if (i > 0)
            header += '\t';
        header += ReplRecordParamName(i);
    }
    header += '\n';
    return header;
}

void TZNReplRecordFormatter::AppendValue(TZNOutputBuffer &AOut, const QString &AValue) const
{
    // At most six bytes per UTF-16 unit: "\u001f".
    char *to = AOut.Reserve(size_t(AValue.size()) * 6);
    const char16_t *from = reinterpret_cast<const char16_t *>(AValue.constData());
    const char16_t *end = from + AValue.size();
    const bool json = FFormat == TZNRecordFormatter::TFormat::Jsonl;
    // Reserving per unit also covers pairs: two units have room for 12 bytes, and a pair writes 4.
    while (from != end) {
        const char16_t c = *from++;
        if (c < 0x80) {
            if (const char *escape = EscapeOf(FFormat, c)) {
                const size_t length = std::strlen(escape);
                std::memcpy(to, escape, length);
                to += length;
            } else if (json && c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", unsigned(c));
                std::memcpy(to, escape, 6);
                to += 6;
            } else {
                *to++ = char(c);
            }
        } else if (QChar::isHighSurrogate(c) && from != end && QChar::isLowSurrogate(*from)) {
            // A high surrogate followed by a low one is joined into one code point; e.g. 0xD83D
            // then 0xDE00 gives 0x1F600, written in four bytes.
            to = PutUtf8(to, QChar::surrogateToUcs4(c, *from++));
        } else if (QChar::isSurrogate(c)) {
            // A surrogate without its partner has no UTF-8 form, so it is written as U+FFFD in
            // three bytes.
            to = PutUtf8(to, 0xFFFD);
        } else {
            to = PutUtf8(to, c);
        }
    }
    AOut.Commit(to);
}

void TZNReplRecordFormatter::Append(TZNOutputBuffer &AOut, const TZNReplRecord &ARecord) const
{
    const bool json = FFormat == TZNRecordFormatter::TFormat::Jsonl;
    if (json)
        AOut.Append("{", 1);
    // Values go out in parameter order, matching Header's column names one for one.
    for (int i = 0; i < ZN_REPL_PARAM_COUNT; ++i) {
        const QString &value = ARecord[size_t(i)];
        if (i > 0)
            AOut.Append(json ? "," : "\t", 1);
        if (!json) {
            AppendValue(AOut, value);
            continue;
        }
        const char *name = ReplRecordParamName(i);
        AOut.Append("\"", 1);
        AOut.Append(name, std::strlen(name));
        AOut.Append("\":", 2);
        // An empty value becomes null in JSON, so an empty value and a missing one look the same;
        // TSV writes nothing between the tabs.
        if (value.isEmpty()) {
            AOut.Append("null", 4);
            continue;
        }
        AOut.Append("\"", 1);
        AppendValue(AOut, value);
        AOut.Append("\"", 1);
    }
    AOut.Append(json ? "}\n" : "\n", json ? 2 : 1);
}

std::string TZNReplRecordFormatter::Format(const TZNReplRecord &ARecord) const
{
    TZNOutputBuffer buffer;
    Append(buffer, ARecord);
    return std::string(buffer.Data(), buffer.Size());
}
