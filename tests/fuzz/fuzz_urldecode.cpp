// URLDecode and LogFileNameFromArgument on arbitrary text, read as UTF-8 and
// as raw UTF-16: compared with a plain reference decoder and a reference
// choice of the name, plus the properties that hold whatever the decoder's
// details.

#include "ZNFuzzCheck.h"
#include "ZNURLDecode.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <cstdint>

namespace {

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return 10 + u - u'a';
    if (u >= u'A' && u <= u'F')
        return 10 + u - u'A';
    return -1;
}

// "%" takes the two characters behind it, or the one left at the end; when
// all taken are hex digits and the code is not zero they become that
// character, else the escape is dropped with them.
QString ReferenceDecode(const QString &AText)
{
    QString result;
    qsizetype i = 0;
    while (i < AText.size()) {
        if (AText[i] != u'%') {
            result += AText[i++];
            continue;
        }
        const qsizetype taken = qMin<qsizetype>(2, AText.size() - i - 1);
        bool hex = taken > 0;
        int code = 0;
        for (qsizetype k = 1; k <= taken; ++k) {
            const int digit = HexValue(AText[i + k]);
            hex = hex && digit >= 0;
            code = code * 16 + qMax(digit, 0);
        }
        if (hex && code != 0)
            result += QChar(char16_t(code));
        i += 1 + taken;
    }
    return result;
}

QString WithoutPrefixes(QString AName)
{
    const QString longPrefix = QStringLiteral("zoverozidod://");
    const QString shortPrefix = QStringLiteral("zoverozidod:");
    if (AName.startsWith(longPrefix, Qt::CaseSensitive))
        AName = AName.mid(longPrefix.size());
    if (AName.startsWith(shortPrefix, Qt::CaseSensitive))
        AName = AName.mid(shortPrefix.size());
    return AName;
}

// Well-formed UTF-8 as Unicode's table of byte sequences has it: no
// overlong forms, no surrogates, nothing beyond U+10FFFF.
bool IsUtf8(const QByteArray &ABytes)
{
    qsizetype i = 0;
    while (i < ABytes.size()) {
        const auto byte = [&](qsizetype k) { return i + k < ABytes.size() ? uint8_t(ABytes[i + k]) : 0; };
        const uint8_t b0 = byte(0);
        uint8_t low = 0x80, high = 0xBF;
        int trailing = 0;
        if (b0 < 0x80)
            trailing = 0;
        else if (b0 >= 0xC2 && b0 <= 0xDF)
            trailing = 1;
        else if (b0 >= 0xE0 && b0 <= 0xEF) {
            trailing = 2;
            low = b0 == 0xE0 ? 0xA0 : 0x80;
            high = b0 == 0xED ? 0x9F : 0xBF;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            trailing = 3;
            low = b0 == 0xF0 ? 0x90 : 0x80;
            high = b0 == 0xF4 ? 0x8F : 0xBF;
        } else
            return false;
        for (int k = 1; k <= trailing; ++k) {
            const uint8_t b = byte(k);
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF))
                return false;
        }
        i += 1 + trailing;
    }
    return true;
}

// The name chosen when no reading of the argument names an existing file:
// the UTF-8 reading where every escape is well formed and not zero, one at
// least is above 0x7F and together they make UTF-8; else the plain decoding.
QString ReferenceLogFileName(const QString &AArgument)
{
    const QString decoded = WithoutPrefixes(ReferenceDecode(AArgument));
    QByteArray bytes;
    QString run; // text between escapes, converted as a whole
    bool allWellFormed = true, high = false;
    for (qsizetype i = 0; i < AArgument.size(); ++i) {
        if (AArgument[i] != u'%') {
            run += AArgument[i];
            continue;
        }
        const int first = i + 1 < AArgument.size() ? HexValue(AArgument[i + 1]) : -1;
        const int second = i + 2 < AArgument.size() ? HexValue(AArgument[i + 2]) : -1;
        if (first < 0 || second < 0 || first * 16 + second == 0) {
            allWellFormed = false;
            break;
        }
        bytes += run.toUtf8();
        run.clear();
        bytes += char(first * 16 + second);
        high = high || first >= 8;
        i += 2;
    }
    bytes += run.toUtf8();
    if (decoded.isEmpty() || !allWellFormed || !high || !IsUtf8(bytes))
        return decoded;
    // A leading byte-order mark stays a character of the name.
    return WithoutPrefixes(QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom)(bytes));
}

// Each character of code 1 .. 255 written as an escape, with the case of the
// hex digits taken from ACase.
QString Escaped(const QString &AText, const uint8_t *ACase, size_t ACaseSize, QString &AKept)
{
    static const char upper[] = "0123456789ABCDEF";
    static const char lower[] = "0123456789abcdef";
    QString escaped;
    size_t n = 0;
    for (QChar c : AText) {
        const char16_t u = c.unicode();
        if (u == 0 || u > 255)
            continue;
        AKept += c;
        const uint8_t bits = ACaseSize ? ACase[n++ % ACaseSize] : 0;
        escaped += u'%';
        escaped += QLatin1Char((bits & 1 ? lower : upper)[u >> 4]);
        escaped += QLatin1Char((bits & 2 ? lower : upper)[u & 15]);
    }
    return escaped;
}

void Check(const QString &AText, const uint8_t *AData, size_t ASize)
{
    const QString decoded = URLDecode(AText);
    ZN_FUZZ_CHECK(decoded.size() <= AText.size());
    ZN_FUZZ_CHECK(decoded.count(QChar(u'\0')) <= AText.count(QChar(u'\0')));
    if (!AText.contains(u'%'))
        ZN_FUZZ_CHECK(decoded == AText);
    ZN_FUZZ_CHECK(decoded == ReferenceDecode(AText));

    // Where a reading names an existing file, the file system decided.
    const QString name = LogFileNameFromArgument(AText);
    if (!QFileInfo::exists(name)) {
        ZN_FUZZ_CHECK(name.size() <= decoded.size());
        ZN_FUZZ_CHECK(name == ReferenceLogFileName(AText));
    }

    QString kept;
    const QString escaped = Escaped(AText, AData, ASize, kept);
    ZN_FUZZ_CHECK(URLDecode(escaped) == kept);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QString utf8 = QString::fromUtf8(reinterpret_cast<const char *>(AData), qsizetype(ASize));
    Check(utf8, AData, ASize);
    // Any sequence of UTF-16 units, lone surrogates included, as a command
    // line may hold on Windows.
    QString utf16(qsizetype(ASize / 2), Qt::Uninitialized);
    for (size_t i = 0; i + 1 < ASize; i += 2)
        utf16[qsizetype(i / 2)] = QChar(char16_t(AData[i] | (AData[i + 1] << 8)));
    Check(utf16, AData, ASize);
    return 0;
}
