#include "ZNURLDecode.h"

#include "ZNCodePage.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace {

const QString PROTOCOL = QStringLiteral("zoverozidod:");
const QString PROTOCOL_LONG = QStringLiteral("zoverozidod://");

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QString URLDecode(const QString &ASrc)
{
    QString result;
    result.reserve(ASrc.size());
    const qsizetype length = ASrc.size();
    for (qsizetype i = 0; i < length; ++i) {
        if (ASrc.at(i) != u'%') {
            result.append(ASrc.at(i));
            continue;
        }
        // The one or two characters behind "%" must all be hexadecimal digits.
        const qsizetype escapeLength = qMin<qsizetype>(2, length - i - 1);
        int code = escapeLength > 0 ? 0 : -1;
        for (qsizetype k = 1; k <= escapeLength && code >= 0; ++k) {
            const int digit = HexDigit(ASrc.at(i + k));
            code = digit < 0 ? -1 : code * 16 + digit;
        }
        i += escapeLength;
        if (code >= 1 && code <= 255)
            result.append(QChar(char16_t(code)));
    }
    return result;
}

namespace {

QString WithoutProtocol(QString ACommand)
{
    if (ACommand.startsWith(PROTOCOL_LONG))
        ACommand.remove(0, PROTOCOL_LONG.size());
    if (ACommand.startsWith(PROTOCOL))
        ACommand.remove(0, PROTOCOL.size());
    return ACommand;
}

// Whether the escapes may stand for the bytes of characters beyond ASCII, as
// a browser writes them: each one well formed and not zero, one at least of
// a byte above 0x7F. Only then can other readings of them differ.
bool MayEscapeMultiByteCharacters(const QString &AArgument)
{
    bool high = false;
    for (qsizetype i = AArgument.indexOf(u'%'); i >= 0; i = AArgument.indexOf(u'%', i + 3)) {
        if (i + 2 >= AArgument.size())
            return false;
        const int first = HexDigit(AArgument[i + 1]), second = HexDigit(AArgument[i + 2]);
        if (first < 0 || second < 0 || (first == 0 && second == 0))
            return false;
        high = high || first >= 8;
    }
    return high;
}

} // namespace

QString LogFileNameFromArgument(const QString &AArgument)
{
    // A file named with a "%" in it is that file: decoding would open
    // another one, or none.
    if (!AArgument.isEmpty() && QFileInfo(AArgument).isFile())
        return AArgument;
    const QString name = WithoutProtocol(URLDecode(AArgument));
    if (name.isEmpty() || QFileInfo::exists(name) || !MayEscapeMultiByteCharacters(AArgument))
        return name;
    // Browsers and desktops escape the bytes of a name in UTF-8, older
    // programs in the ANSI code page; the escapes above make one character
    // of each byte. The first reading that names an existing file wins.
    // A byte-order mark is a character of the name like any other.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString utf8Name = WithoutProtocol(utf8.decode(QByteArray::fromPercentEncoding(AArgument.toUtf8())));
    if (!utf8Name.isEmpty() && QFileInfo(utf8Name).isFile())
        return utf8Name;
    const TZNCodePage ansi = TZNCodePage::Windows1251();
    const QString ansiName =
        WithoutProtocol(ansi.ToUnicode(QByteArray::fromPercentEncoding(ansi.FromUnicode(AArgument))));
    if (!ansiName.isEmpty() && QFileInfo(ansiName).isFile())
        return ansiName;
    // None exists yet: the name waited for is the one meant, which is UTF-8
    // wherever the escapes form it.
    return utf8.hasError() || utf8Name.isEmpty() ? name : utf8Name;
}
