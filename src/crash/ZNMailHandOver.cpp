/*
 * Builds a mailto: link from recipient, subject and body and hands it to the desktop. When the
 * encoded link is too long, the body is cut by binary search on the encoded link's length until it
 * and CutNote fit under MaxLinkLength.
 */
#include "ZNMailHandOver.h"

#include <QDesktopServices>

const QString TZNMailHandOver::CutNote = QStringLiteral(
    "\r\n\r\n[The report was too long for a mail link and was cut here. "
    "The whole report is on the clipboard: paste it into this mail.]");

namespace {

QByteArray LinkFor(const QString &ARecipient, const QString &ASubject, const QString &ABody)
{
    // Only the recipient keeps '@' unencoded; every other reserved character, '&' and '?'
    // included, is percent-encoded, so the body cannot end the query early.
    return "mailto:" + QUrl::toPercentEncoding(ARecipient, "@") + "?subject=" + QUrl::toPercentEncoding(ASubject)
           + "&body=" + QUrl::toPercentEncoding(ABody);
}

} // namespace

QUrl TZNMailHandOver::MailUrl(const QString &ARecipient, const QString &ASubject, const QString &ABody, bool *ACut)
{
    QByteArray link = LinkFor(ARecipient, ASubject, ABody);
    const bool cut = link.size() > MaxLinkLength;
    if (cut) {
        // The longest beginning of the body that fits with the note.
        qsizetype low = 0;
        qsizetype high = ABody.size();
        while (low < high) {
            // Rounded up so that setting low to middle always moves the range: low 4, high 5 gives
            // middle 5, where rounding down would give 4 forever.
            const qsizetype middle = (low + high + 1) / 2;
            if (LinkFor(ARecipient, ASubject, ABody.left(middle) + CutNote).size() <= MaxLinkLength)
                low = middle;
            else
                high = middle - 1;
        }
        // Never between the halves of a surrogate pair.
        if (low > 0 && ABody.at(low - 1).isHighSurrogate())
            --low;
        link = LinkFor(ARecipient, ASubject, ABody.left(low) + CutNote);
    }
    if (ACut)
        *ACut = cut;
    return QUrl::fromEncoded(link, QUrl::StrictMode);
}

bool TZNMailHandOver::Send(const QUrl &AUrl)
{
    return QDesktopServices::openUrl(AUrl);
}
