#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

// The 8-bit code page of a log. Windows-1251 is built in; other names go
// through Qt's converters, which must keep CR, LF and TAB single bytes.
// Immutable and thread-safe.
class TZNCodePage
{
public:
    static TZNCodePage Windows1251();
    // Nothing when the name is unknown or names an encoding in which a line
    // end is not the bytes CR LF.
    static std::optional<TZNCodePage> ByName(const QString &AName);

    QString Name() const { return FName; }
    QString ToUnicode(QByteArrayView AText) const;
    QByteArray FromUnicode(const QString &AText) const;
    // Appends AText converted to UTF-8.
    void AppendUtf8(QByteArray &AOut, QByteArrayView AText) const;
    // For single-byte code pages: the character of each byte; null otherwise.
    const char16_t *Table() const { return FTable; }

private:
    QString FName;
    const char16_t *FTable = nullptr; // 256 entries
    QByteArray FQtName;               // for the other encodings
    bool FIsUtf8 = false;
};
