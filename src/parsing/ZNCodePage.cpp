/*
 * Converts between bytes and Unicode for one named code page, held in one of three forms: a
 * 256-entry table built here for Windows-1251, a UTF-8 flag, or a name handed to Qt's decoders and
 * encoders. ByName picks the form from a normalized name, and it rejects Qt encodings that fail to
 * decode or that do not keep TAB, CR and LF as single bytes. ToUnicode, FromUnicode and AppendUtf8
 * each test the table first, then the flag, and otherwise fall back to Qt.
 */
#include "ZNCodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

namespace {

// 0x98 has no character in Windows-1251; it reads as the replacement character.
constexpr char16_t gHigh1251[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C,
    0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122, 0x0459, 0x203A,
    0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9,
    0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    // 0xC0 .. 0xFF: А .. я
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B,
    0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439,
    0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

const std::array<char16_t, 256> &Table1251()
{
    // Built once on first use; bytes below 0x80 map to themselves, so the lower half is ASCII and
    // only the upper half comes from gHigh1251.
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int i = 0; i < 128; ++i)
            t[i] = char16_t(i);
        for (int i = 0; i < 128; ++i)
            t[128 + i] = gHigh1251[i];
        return t;
    }();
    return table;
}

// Case, outer blanks and underscores are ignored, so " CP_1251 " becomes cp1251; hyphens stay,
// which is why both windows-1251 and windows1251 are listed.
QString NormalName(const QString &AName) { return AName.trimmed().toLower().remove(QLatin1Char('_')); }

} // namespace

TZNCodePage TZNCodePage::Windows1251()
{
    TZNCodePage page;
    page.FName = QStringLiteral("windows-1251");
    page.FTable = Table1251().data();
    return page;
}

std::optional<TZNCodePage> TZNCodePage::ByName(const QString &AName)
{
    const QString name = NormalName(AName);
    if (name == u"windows-1251" || name == u"cp1251" || name == u"windows1251")
        return Windows1251();
    TZNCodePage page;
    page.FName = AName;
    // Qt gets the name as the caller gave it, not the normalized form.
    page.FQtName = AName.toLatin1();
    if (name == u"utf-8" || name == u"utf8") {
        page.FIsUtf8 = true;
        return page;
    }
    QStringDecoder decoder(page.FQtName.constData());
    if (!decoder.isValid())
        return std::nullopt;
    // Lines are cut at the bytes CR LF and fields at TAB: the encoding must
    // write them as single bytes.
    const QString probe = decoder.decode(QByteArrayView("a\t\r\nz"));
    if (decoder.hasError() || probe != u"a\t\r\nz")
        return std::nullopt;
    return page;
}

QString TZNCodePage::ToUnicode(QByteArrayView AText) const
{
    if (FTable) {
        QString result(AText.size(), Qt::Uninitialized);
        char16_t *to = reinterpret_cast<char16_t *>(result.data());
        for (char c : AText)
            *to++ = FTable[static_cast<unsigned char>(c)];
        return result;
    }
    if (FIsUtf8)
        return QString::fromUtf8(AText);
    // A fresh decoder on each call means no partial byte sequence carries over from one call to
    // the next.
    QStringDecoder decoder(FQtName.constData());
    return decoder.decode(AText);
}

QByteArray TZNCodePage::FromUnicode(const QString &AText) const
{
    if (FTable) {
        QByteArray result(AText.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < AText.size(); ++i) {
            const char16_t c = AText.at(i).unicode();
            char byte = '?';
            // The reverse lookup scans the table in order and takes the first byte that maps to
            // the character; a character with no byte, and U+FFFD itself, become '?', while A
            // becomes 0x41 because the lower half is identity.
            for (int b = 0; b < 256; ++b) {
                if (FTable[b] == c && c != 0xFFFD) {
                    byte = char(b);
                    break;
                }
            }
            result[i] = byte;
        }
        return result;
    }
    if (FIsUtf8)
        return AText.toUtf8();
    QStringEncoder encoder(FQtName.constData());
    return encoder.encode(AText);
}

void TZNCodePage::AppendUtf8(QByteArray &AOut, QByteArrayView AText) const
{
    if (!FTable) {
        AOut.append(ToUnicode(AText).toUtf8());
        return;
    }
    for (char c : AText) {
        const char16_t u = FTable[static_cast<unsigned char>(c)];
        // Table values are all below U+10000, so one to three bytes suffice: for U+0410, 0x410 >>
        // 6 is 0x10 and 0x410 & 0x3F is 0x10, giving 0xD0 0x90.
        if (u < 0x80) {
            AOut.append(char(u));
        } else if (u < 0x800) {
            AOut.append(char(0xC0 | (u >> 6)));
            AOut.append(char(0x80 | (u & 0x3F)));
        } else {
            AOut.append(char(0xE0 | (u >> 12)));
            AOut.append(char(0x80 | ((u >> 6) & 0x3F)));
            AOut.append(char(0x80 | (u & 0x3F)));
        }
    }
}
