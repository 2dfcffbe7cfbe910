#pragma once

#include <QString>
#include <QUrl>

// Hands a report to the user's mail client as a mailto: link, which every
// desktop opens in the client's compose window for the user to edit, send or
// discard.
class TZNMailHandOver
{
public:
    // Mail clients and desktops take links up to some hundred kilobytes.
    static constexpr qsizetype MaxLinkLength = 128 * 1024;
    static const QString CutNote;

    // The link for one recipient, subject and body. A body that would make
    // the link longer than the limit is cut and ends in CutNote; ACut says so.
    static QUrl MailUrl(const QString &ARecipient, const QString &ASubject, const QString &ABody,
                        bool *ACut = nullptr);
    // Opens the link with the desktop's mail handler; false when that fails.
    static bool Send(const QUrl &AUrl);
};
