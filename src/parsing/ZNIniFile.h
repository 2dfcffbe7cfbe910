#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

// A text that does not convert to the value asked for.
class TZNConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// An INI file as the Windows programs of the product family write it:
// sections and keys without regard to case, values to the end of the line,
// blank lines and ";" comments ignored, the ANSI code page (Windows-1251)
// unless the file begins with a byte-order mark, in whose encoding it is
// then written back. Everything is kept in memory; sections and keys that
// nobody asks for are written back as they were read.
class TZNIniFile
{
public:
    TZNIniFile() = default;
    explicit TZNIniFile(const QString &AFileName);

    // A settings file is a few KiB; anything bigger is no settings file.
    static constexpr qint64 MaxFileSize = 4 << 20;

    // Reads the file; a missing file reads as empty. Only a regular file (or
    // a link to one) of at most MaxFileSize bytes is read: reading a pipe or
    // a device could wait for ever or never end. False, with the reason in
    // Problem, when the file is there but not read; it is then never written
    // over either.
    bool Load();
    QString Problem() const { return FProblem; }
    void Parse(const QByteArray &ABytes);

    QString FileName() const { return FFileName; }
    bool ValueExists(const QString &ASection, const QString &AKey) const;
    QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault = QString()) const;
    // Decimal, with a minus sign; an empty value is 0. Throws TZNConvertError.
    int ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const;
    // TRUE/YES/Y and FALSE/NO/N in any case, else an integer (non-zero is
    // true). Throws TZNConvertError.
    bool ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const;

    void WriteString(const QString &ASection, const QString &AKey, const QString &AValue);
    void WriteInteger(const QString &ASection, const QString &AKey, int AValue);
    void WriteBool(const QString &ASection, const QString &AKey, bool AValue);

    QByteArray ToBytes() const;
    // Writes the whole file at once, through a temporary file in the same
    // folder renamed over the old one. A read-only file, and one that Load
    // would not read, is never written (true: nothing to report). False with
    // the reason on failure; the old file then stays as it was.
    bool Save(QString &AError) const;

    static int ToInteger(const QString &AText);

private:
    enum class TEncoding { Ansi, Utf8, Utf16LE, Utf16BE };
    struct TSection
    {
        QString Name;
        std::vector<std::pair<QString, QString>> Values;
    };
    const QString *Find(const QString &ASection, const QString &AKey) const;

    bool Refuse(const QString &AProblem);

    QString FFileName;
    QString FProblem; // why Load did not read the file; empty when it did
    TEncoding FEncoding = TEncoding::Ansi;
    std::vector<TSection> FSections;
};
