#pragma once

#include <QByteArray>
#include <QString>

// A text as a JSON string, in UTF-8, for the tool's JSON lines.
inline QByteArray ZNJsonString(const QString &AText)
{
    QByteArray out = "\"";
    for (const char c : AText.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            out += "\\u00" + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out + '"';
}
