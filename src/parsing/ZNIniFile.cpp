/*
 * Keeps an INI settings file in memory as ordered sections of key and value pairs, with names
 * matched regardless of case. Load opens the file through the log-file reader, refuses anything
 * too large or unreadable, and hands the bytes to Parse. Parse picks the encoding from a
 * byte-order mark (Windows-1251 when there is none) and fills the sections. The Read methods all
 * go through Find, while the Write methods replace or append entries in place and keep the order
 * read. ToBytes writes the sections back in the remembered encoding, and Save stores them through
 * QSaveFile unless Load recorded a problem or the file is read-only.
 */
#include "ZNIniFile.h"

#include "ZNCodePage.h"
#include "ZNLogFile.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <utility>

namespace {

// Used for section names, keys and the boolean words alike, so "[Main]" and "[MAIN]" name one
// section.
bool SameName(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

} // namespace

TZNIniFile::TZNIniFile(const QString &AFileName)
    : FFileName(AFileName)
{
}

bool TZNIniFile::Load()
{
    // Everything is reset first, so a second Load on the same object keeps nothing of the first,
    // and an earlier Problem does not linger.
    FSections.clear();
    FEncoding = TEncoding::Ansi;
    FProblem.clear();
    // Opened as a log is: without waiting for a pipe's writer, and only when
    // it is a regular file.
    TZNLogFile file;
    switch (file.Open(FFileName)) {
    case TZNLogFile::TOpenResult::Missing:
        // A missing file gives no sections and no problem, so a later Save creates it.
        return true;
    case TZNLogFile::TOpenResult::Opened:
        break;
    default: {
        const QString problem = TZNLogFile::ProblemWith(FFileName);
        return Refuse(problem.isEmpty() ? QStringLiteral("cannot be opened") : problem);
    }
    }
    const qint64 size = file.Size();
    if (size > MaxFileSize)
        return Refuse(QStringLiteral("larger than %1 MiB").arg(MaxFileSize >> 20));
    // qMax keeps the buffer size non-negative; a negative size is refused just below.
    QByteArray bytes(qMax<qint64>(size, 0), Qt::Uninitialized);
    const qint64 read = size > 0 ? file.ReadAt(0, bytes.data(), size) : 0;
    if (size < 0 || read < 0)
        return Refuse(QStringLiteral("cannot be read"));
    // A file that shrank between Size and ReadAt yields only the bytes actually read.
    bytes.truncate(read);
    Parse(bytes);
    return true;
}

bool TZNIniFile::Refuse(const QString &AProblem)
{
    FProblem = AProblem;
    return false;
}

void TZNIniFile::Parse(const QByteArray &ABytes)
{
    FSections.clear();
    QString text;
    // The UTF-8 mark is checked first; the two UTF-16 marks cannot be mistaken for each other.
    if (ABytes.startsWith("\xEF\xBB\xBF")) {
        FEncoding = TEncoding::Utf8;
        text = QString::fromUtf8(ABytes.mid(3));
    } else if (ABytes.startsWith("\xFF\xFE")) {
        FEncoding = TEncoding::Utf16LE;
        const QByteArray body = ABytes.mid(2);
        // The bytes are read as host-order char16_t; an odd trailing byte is dropped by the
        // division.
        text = QString::fromUtf16(reinterpret_cast<const char16_t *>(body.constData()), body.size() / 2);
    } else if (ABytes.startsWith("\xFE\xFF")) {
        FEncoding = TEncoding::Utf16BE;
        QByteArray body = ABytes.mid(2);
        // Swaps each byte pair so that the units end up in the same order the little-endian branch
        // reads as host order.
        for (qsizetype i = 0; i + 1 < body.size(); i += 2)
            std::swap(body[i], body[i + 1]);
        text = QString::fromUtf16(reinterpret_cast<const char16_t *>(body.constData()), body.size() / 2);
    } else {
        FEncoding = TEncoding::Ansi;
        text = TZNCodePage::Windows1251().ToUnicode(ABytes);
    }
    TSection *current = nullptr;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the CR of a CRLF line ending, since the text is split only at LF.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // The name is taken between the brackets untrimmed, so "[ A ]" names " A ".
            const QString name = line.mid(1, line.size() - 2);
            auto found = std::find_if(FSections.begin(), FSections.end(),
                                      [&](const TSection &ASection) { return SameName(ASection.Name, name); });
            // A repeated header reopens the earlier section, so its later keys are appended there
            // instead of forming a second section.
            if (found == FSections.end()) {
                FSections.push_back({name, {}});
                current = &FSections.back();
            } else {
                current = &*found;
            }
            continue;
        }
        // Lines before the first section belong to none and are dropped, as
        // a reader by sections cannot reach them.
        if (!current)
            continue;
        // Split at the first '=', so a value may hold '=': "Path = a=b" gives the key "Path" and
        // the value " a=b", with its leading space kept. Duplicate keys are all kept, but Find
        // returns only the first.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        // Lines without '=' are dropped and are not written back.
        current->Values.emplace_back(line.left(equals).trimmed(), line.mid(equals + 1));
    }
}

// The pointer points into FSections and is valid only until a Write or Parse changes the vectors.
const QString *TZNIniFile::Find(const QString &ASection, const QString &AKey) const
{
    for (const TSection &section : FSections) {
        if (!SameName(section.Name, ASection))
            continue;
        for (const auto &[key, value] : section.Values) {
            if (SameName(key, AKey))
                return &value;
        }
    }
    return nullptr;
}

bool TZNIniFile::ValueExists(const QString &ASection, const QString &AKey) const
{
    return Find(ASection, AKey) != nullptr;
}

QString TZNIniFile::ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const
{
    const QString *value = Find(ASection, AKey);
    return value ? *value : ADefault;
}

int TZNIniFile::ToInteger(const QString &AText)
{
    const QString text = AText.trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    // Base 10 only, so "0x10" and values outside int's range fail and throw; the message quotes
    // the untrimmed text.
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw TZNConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AText).toStdString());
    return value;
}

int TZNIniFile::ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const
{
    const QString *value = Find(ASection, AKey);
    return value ? ToInteger(*value) : ADefault;
}

bool TZNIniFile::ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const
{
    const QString *value = Find(ASection, AKey);
    if (!value)
        return ADefault;
    const QString text = value->trimmed();
    // The words are tried before the number, so "Y" is true, "2" is true, and "abc" throws.
    for (const char *word : {"TRUE", "YES", "Y"}) {
        if (SameName(text, QLatin1String(word)))
            return true;
    }
    for (const char *word : {"FALSE", "NO", "N"}) {
        if (SameName(text, QLatin1String(word)))
            return false;
    }
    return ToInteger(text) != 0;
}

void TZNIniFile::WriteString(const QString &ASection, const QString &AKey, const QString &AValue)
{
    // A value is one line.
    QString value = AValue;
    // Parse splits at line feeds, so a value holding one would come back as separate lines.
    value.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    auto section = std::find_if(FSections.begin(), FSections.end(),
                                [&](const TSection &ASection2) { return SameName(ASection2.Name, ASection); });
    if (section == FSections.end()) {
        FSections.push_back({ASection, {}});
        // Taken after push_back, because push_back may move the vector and invalidate the old
        // iterator.
        section = FSections.end() - 1;
    }
    for (auto &[key, old] : section->Values) {
        if (SameName(key, AKey)) {
            // The existing key keeps its own spelling; only its value changes.
            old = value;
            return;
        }
    }
    section->Values.emplace_back(AKey, value);
}

void TZNIniFile::WriteInteger(const QString &ASection, const QString &AKey, int AValue)
{
    WriteString(ASection, AKey, QString::number(AValue));
}

void TZNIniFile::WriteBool(const QString &ASection, const QString &AKey, bool AValue)
{
    WriteString(ASection, AKey, AValue ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

QByteArray TZNIniFile::ToBytes() const
{
    QString text;
    for (const TSection &section : FSections) {
        // Lines end in CRLF, and a blank line follows each section.
        text += QLatin1Char('[') + section.Name + QStringLiteral("]\r\n");
        for (const auto &[key, value] : section.Values)
            text += key + QLatin1Char('=') + value + QStringLiteral("\r\n");
        text += QStringLiteral("\r\n");
    }
    switch (FEncoding) {
    case TEncoding::Utf8:
        return "\xEF\xBB\xBF" + text.toUtf8();
    case TEncoding::Utf16LE:
    case TEncoding::Utf16BE: {
        // utf16() gives host-order units; big-endian output swaps each pair.
        QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        if (FEncoding == TEncoding::Utf16BE) {
            for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
                std::swap(bytes[i], bytes[i + 1]);
            return "\xFE\xFF" + bytes;
        }
        return "\xFF\xFE" + bytes;
    }
    case TEncoding::Ansi:
        break;
    }
    // ANSI falls through to Windows-1251, the code page Parse reads it in.
    return TZNCodePage::Windows1251().FromUnicode(text);
}

bool TZNIniFile::Save(QString &AError) const
{
    // Whatever is there, it is not ours to replace.
    if (!FProblem.isEmpty())
        return true;
    // Marked read-only: the user keeps it as it is (the owner's write bit,
    // as even an administrator may write where he likes).
    const QFileInfo info(FFileName);
    if (info.exists() && info.isFile() && !(info.permissions() & QFileDevice::WriteOwner))
        return true;
    // QSaveFile writes to a temporary file and renames it over the target only on commit, so any
    // failure leaves the old file untouched.
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        AError = QStringLiteral("Cannot write the settings file %1: %2").arg(FFileName, file.errorString());
        return false;
    }
    const QByteArray bytes = ToBytes();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        AError = QStringLiteral("Cannot write the settings file %1: %2").arg(FFileName, file.errorString());
        return false;
    }
    return true;
}
