#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The user's regional forms of dates, times and decimal numbers, as a value:
// readers and parsers get it as an input and never look at the system.
class TZNRegionalSettings
{
public:
    // The forms of the system's locale; Russia's when the system has none
    // (the C locale).
    static TZNRegionalSettings System();
    // Russia's forms: 10.11.2017, 9:05:03, decimal comma.
    static TZNRegionalSettings Russian();
    // By a locale name such as ru_RU; nothing for a name Qt does not know.
    static std::optional<TZNRegionalSettings> ByName(const QString &AName);

    // Qt format strings of the short date and the long time.
    const QString &ShortDateFormat() const { return FShortDateFormat; }
    const QString &LongTimeFormat() const { return FLongTimeFormat; }
    QChar DecimalSeparator() const { return FDecimalSeparator; }

    // Reads a date, a time, or a date and a time in these forms, leniently:
    // the numbers in the short date's order with its separator, a time of
    // hours and minutes with optional seconds and fraction. Nothing when the
    // text holds anything else. A time alone falls on 30 December 1899. The
    // value has no time zone: it is kept as UTC.
    std::optional<QDateTime> ReadDateTime(QStringView AText) const;
    QString FormatDate(QDate ADate) const;
    QString FormatTime(QTime ATime) const;
    std::optional<double> ReadNumber(QStringView AText) const;
    std::optional<qint64> ReadInteger(QStringView AText) const;
    QString FormatNumber(double AValue) const;
    // A count, its digits grouped in threes by the locale's group separator.
    QString FormatInteger(qint64 AValue) const;

    // The day that date-time arithmetic counts from.
    static QDate ZeroDate() { return QDate(1899, 12, 30); }

private:
    static QString Format(const QString &AFormat, QDate ADate, QTime ATime);
    TZNRegionalSettings(const QString &AShortDate, const QString &ALongTime, QChar ADecimal,
                        const QString &AGroupSeparator);

    QString FShortDateFormat;
    QString FLongTimeFormat;
    QChar FDecimalSeparator;
    QString FGroupSeparator;
    // Read from the short date: the order of day, month and year, and the
    // separator between them.
    char FOrder[3] = {'d', 'M', 'y'};
    QChar FDateSeparator = u'.';
    bool FTwelveHour = false;
};
