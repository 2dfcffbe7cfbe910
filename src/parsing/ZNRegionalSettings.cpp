/*
 * Reads and writes dates, times and numbers in one set of regional forms: a short date format, a
 * long time format, a decimal separator and a group separator. The constructor derives from the
 * date format the order of day, month and year and their separator, and from the time format
 * whether hours run to twelve; ReadDateTime scans text with those through TScanner. Format writes
 * common numeric pattern letters itself and hands any other format to Qt.
 */
#include "ZNRegionalSettings.h"

#include <QLocale>

using namespace Qt::StringLiterals;

namespace {

// A Qt long time format without its time zone.
QString WithoutTimeZone(QString AFormat)
{
    // Drops every letter t, Qt's time zone mark, then the blanks left at either end: "HH:mm:ss t"
    // becomes "HH:mm:ss".
    AFormat.remove(u't');
    return AFormat.trimmed();
}

// A cursor over a text view that must outlive it. Take, Number and TakeWord move the position only
// on success, so a failed read leaves it in place for another try.
class TScanner
{
public:
    explicit TScanner(QStringView AText) : FText(AText) {}

    bool AtEnd() const { return FPos >= FText.size(); }
    QChar Peek() const { return AtEnd() ? QChar() : FText.at(FPos); }
    void SkipBlanks()
    {
        while (!AtEnd() && FText.at(FPos).unicode() <= u' ')
            ++FPos;
    }
    bool Take(QChar AChar)
    {
        if (Peek() != AChar)
            return false;
        ++FPos;
        return true;
    }
    // Up to AMaxDigits decimal digits; their count goes to ADigits.
    std::optional<int> Number(int AMaxDigits, int *ADigits = nullptr)
    {
        int value = 0;
        int digits = 0;
        // Stops after AMaxDigits, so "20171" with a maximum of 4 yields 2017 and leaves the 1 for
        // the next read.
        while (!AtEnd() && digits < AMaxDigits && FText.at(FPos) >= u'0' && FText.at(FPos) <= u'9') {
            value = value * 10 + (FText.at(FPos).unicode() - u'0');
            ++FPos;
            ++digits;
        }
        if (ADigits)
            *ADigits = digits;
        // No digit read gives nothing and leaves the position unchanged.
        return digits ? std::optional<int>(value) : std::nullopt;
    }
    bool TakeWord(QStringView AWord)
    {
        if (FText.mid(FPos).startsWith(AWord, Qt::CaseInsensitive)) {
            FPos += AWord.size();
            return true;
        }
        return false;
    }
    qsizetype Pos() const { return FPos; }
    void SetPos(qsizetype APos) { FPos = APos; }

private:
    QStringView FText;
    qsizetype FPos = 0;
};

} // namespace

TZNRegionalSettings::TZNRegionalSettings(const QString &AShortDate, const QString &ALongTime, QChar ADecimal,
                                         const QString &AGroupSeparator)
    : FShortDateFormat(AShortDate), FLongTimeFormat(ALongTime), FDecimalSeparator(ADecimal),
      FGroupSeparator(AGroupSeparator)
{
    // Collects the first three letters d, M or y, a repeated letter counting once, and takes as
    // separator the last non-letter seen between the first and second field: "dd.MM.yyyy" gives d,
    // M, y and "."; "M/d/yyyy" gives M, d, y and "/". Slots not filled keep their defaults.
    int found = 0;
    for (qsizetype i = 0; i < AShortDate.size() && found < 3; ++i) {
        const QChar c = AShortDate.at(i);
        if (c == u'd' || c == u'M' || c == u'y') {
            if (found == 0 || FOrder[found - 1] != c.toLatin1())
                FOrder[found++] = c.toLatin1();
        } else if (found == 1 && !c.isLetter()) {
            FDateSeparator = c;
        }
    }
    // Qt's AM/PM mark, in either case, makes the time twelve-hour.
    FTwelveHour = ALongTime.contains(u"ap"_s, Qt::CaseInsensitive);
}

TZNRegionalSettings TZNRegionalSettings::System()
{
    const QLocale locale = QLocale::system();
    // A system without regional settings of its own (the C locale) reads the
    // logs in the forms they are written in.
    if (locale.language() == QLocale::C)
        return Russian();
    return TZNRegionalSettings(locale.dateFormat(QLocale::ShortFormat),
                               WithoutTimeZone(locale.timeFormat(QLocale::LongFormat)),
                               locale.decimalPoint().at(0), locale.groupSeparator());
}

TZNRegionalSettings TZNRegionalSettings::Russian()
{
    return TZNRegionalSettings(u"dd.MM.yyyy"_s, u"H:mm:ss"_s, u',', u"\u00A0"_s);
}

std::optional<TZNRegionalSettings> TZNRegionalSettings::ByName(const QString &AName)
{
    // These names get the fixed forms of Russian() rather than Qt's.
    if (AName == u"ru_RU"_s || AName == u"ru"_s)
        return Russian();
    const QLocale locale(AName);
    // Qt gives the C locale for any name it does not know; only C and POSIX are accepted as
    // meaning it, and get ISO-like forms with a decimal dot and no group separator.
    if (locale.language() == QLocale::C && AName != u"C"_s && AName != u"POSIX"_s)
        return std::nullopt;
    if (locale.language() == QLocale::C)
        return TZNRegionalSettings(u"yyyy-MM-dd"_s, u"HH:mm:ss"_s, u'.', QString());
    return TZNRegionalSettings(locale.dateFormat(QLocale::ShortFormat),
                               WithoutTimeZone(locale.timeFormat(QLocale::LongFormat)),
                               locale.decimalPoint().at(0), locale.groupSeparator());
}

std::optional<QDateTime> TZNRegionalSettings::ReadDateTime(QStringView AText) const
{
    // Tries a date, then a time after it; either may be absent but not both. Text that starts like
    // a date but does not finish as one is read again from its start as a time: "9:05:03" fails at
    // ":" where a date separator is due, then reads as hours, minutes and seconds.
    TScanner scan(AText);
    scan.SkipBlanks();
    QDate date = ZeroDate();
    bool hasDate = false;

    // A date: three numbers in the short date's order.
    const qsizetype start = scan.Pos();
    int parts[3] = {0, 0, 0};
    int yearDigits = 0;
    bool dateRead = true;
    for (int i = 0; i < 3 && dateRead; ++i) {
        if (i > 0 && !scan.Take(FDateSeparator)) {
            dateRead = false;
            break;
        }
        int digits = 0;
        const std::optional<int> number = scan.Number(FOrder[i] == 'y' ? 4 : 2, &digits);
        if (!number)
            dateRead = false;
        else
            parts[i] = *number;
        if (FOrder[i] == 'y')
            yearDigits = digits;
    }
    if (dateRead) {
        int day = 0, month = 0, year = 0;
        for (int i = 0; i < 3; ++i) {
            if (FOrder[i] == 'd')
                day = parts[i];
            else if (FOrder[i] == 'M')
                month = parts[i];
            else
                year = parts[i];
        }
        // Two-digit years fall within fifty years of 2000.
        if (yearDigits <= 2)
            year += year < 50 ? 2000 : 1900;
        // A date that reads but does not exist, such as 31.02.2017, gives nothing; the text is not
        // tried as a time then.
        date = QDate(year, month, day);
        if (!date.isValid())
            return std::nullopt;
        hasDate = true;
        scan.SkipBlanks();
    } else {
        scan.SetPos(start);
    }

    QTime time(0, 0);
    if (!scan.AtEnd()) {
        const std::optional<int> hours = scan.Number(2);
        if (!hours || !scan.Take(u':'))
            return std::nullopt;
        const std::optional<int> minutes = scan.Number(2);
        if (!minutes)
            return std::nullopt;
        int seconds = 0;
        int milliseconds = 0;
        if (scan.Take(u':')) {
            const std::optional<int> read = scan.Number(2);
            if (!read)
                return std::nullopt;
            seconds = *read;
            if (scan.Take(FDecimalSeparator)) {
                int digits = 0;
                const std::optional<int> fraction = scan.Number(3, &digits);
                if (!fraction)
                    return std::nullopt;
                // The fraction is scaled to milliseconds by its digit count: ",5" is 500, ",05" is
                // 50, ",123" is 123; a fourth digit stays unread and fails the end check.
                milliseconds = *fraction * (digits == 1 ? 100 : digits == 2 ? 10 : 1);
            }
        }
        int hour = *hours;
        scan.SkipBlanks();
        // AM and PM are looked for when the format is twelve-hour or text remains; 12 AM becomes
        // 0, 12 PM stays 12, 1 PM becomes 13.
        if (FTwelveHour || !scan.AtEnd()) {
            if (scan.TakeWord(u"AM") && hour <= 12)
                hour = hour == 12 ? 0 : hour;
            else if (scan.TakeWord(u"PM") && hour <= 12)
                hour = hour == 12 ? 12 : hour + 12;
        }
        scan.SkipBlanks();
        if (!scan.AtEnd())
            return std::nullopt;
        time = QTime(hour, *minutes, seconds, milliseconds);
        // Hours over 23 or minutes and seconds over 59 give nothing.
        if (!time.isValid())
            return std::nullopt;
    } else if (!hasDate) {
        return std::nullopt;
    }
    // Date-time values here are plain calendar values: no time zone, no
    // daylight saving, as the logs write them.
    return QDateTime(date, time, Qt::UTC);
}

namespace {

// Collects the digits of a non-negative value lowest first, pads with zeros to AWidth and writes
// them back in order: 5 at width 2 gives "05", 2017 at width 2 gives "2017". Twelve places hold
// the ten digits of the largest int.
void AppendNumber(QString &AOut, int AValue, int AWidth)
{
    char16_t digits[12];
    int count = 0;
    do {
        digits[count++] = char16_t(u'0' + AValue % 10);
        AValue /= 10;
    } while (AValue > 0 && count < 12);
    for (int i = count; i < AWidth; ++i)
        AOut += u'0';
    while (count > 0)
        AOut += QChar(digits[--count]);
}

} // namespace

// Splits the format into runs of one character, so "yyyy" is one run of 4. Runs d, dd, M, MM, yy,
// yyyy, H, HH, m, mm, s, ss, and h or hh without an AM/PM mark become numbers; the listed
// punctuation is copied. Any other run, such as MMM or a quote, sends the whole format to Qt.
QString TZNRegionalSettings::Format(const QString &AFormat, QDate ADate, QTime ATime)
{
    // The numeric forms, written directly: dates and times are formatted for
    // every event of a replication log. Anything else goes to Qt.
    QString out;
    out.reserve(AFormat.size() + 4);
    const qsizetype size = AFormat.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = AFormat.at(i);
        qsizetype run = 1;
        while (i + run < size && AFormat.at(i + run) == c)
            ++run;
        const char16_t u = c.unicode();
        if (u == u'd' && run <= 2)
            AppendNumber(out, ADate.day(), int(run));
        else if (u == u'M' && run <= 2)
            AppendNumber(out, ADate.month(), int(run));
        else if (u == u'y' && (run == 2 || run == 4))
            AppendNumber(out, run == 2 ? ADate.year() % 100 : ADate.year(), int(run));
        else if ((u == u'H' || u == u'h') && run <= 2 && !(u == u'h' && AFormat.contains(u"ap"_s, Qt::CaseInsensitive)))
            AppendNumber(out, ATime.hour(), int(run));
        else if (u == u'm' && run <= 2)
            AppendNumber(out, ATime.minute(), int(run));
        else if (u == u's' && run <= 2)
            AppendNumber(out, ATime.second(), int(run));
        else if (u == u'.' || u == u':' || u == u'/' || u == u'-' || u == u' ' || u == u',')
            out += QString(run, c);
        else
            return ADate.isValid() && !ATime.isValid() ? ADate.toString(AFormat)
                   : !ADate.isValid()                   ? ATime.toString(AFormat)
                                                        : QDateTime(ADate, ATime, Qt::UTC).toString(AFormat);
        i += run;
    }
    return out;
}

// The invalid QTime here, or QDate in FormatTime, makes a format Qt must handle go through
// QDate::toString or QTime::toString alone.
QString TZNRegionalSettings::FormatDate(QDate ADate) const { return Format(FShortDateFormat, ADate, QTime()); }

QString TZNRegionalSettings::FormatTime(QTime ATime) const { return Format(FLongTimeFormat, QDate(), ATime); }

std::optional<double> TZNRegionalSettings::ReadNumber(QStringView AText) const
{
    QString text = AText.trimmed().toString();
    // Under a decimal comma a dot is refused rather than read as a decimal point, so "1.5" gives
    // nothing while "1,5" gives 1.5.
    if (text.isEmpty() || (text.contains(u'.') && FDecimalSeparator != u'.'))
        return std::nullopt;
    text.replace(FDecimalSeparator, u'.');
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

std::optional<qint64> TZNRegionalSettings::ReadInteger(QStringView AText) const
{
    bool ok = false;
    const qint64 value = AText.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

QString TZNRegionalSettings::FormatInteger(qint64 AValue) const
{
    // The magnitude is taken unsigned so that the smallest qint64 negates without overflow.
    QString digits = QString::number(AValue < 0 ? -quint64(AValue) : quint64(AValue));
    // Separators go in every third place from the right: "1234567" gets them before index 4 and
    // then 1, giving "1 234 567" with a blank separator.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, FGroupSeparator);
    return AValue < 0 ? u'-' + digits : digits;
}

QString TZNRegionalSettings::FormatNumber(double AValue) const
{
    // Fifteen significant digits; large or tiny values may come out in exponent form such as
    // "1e+20".
    QString text = QString::number(AValue, 'g', 15);
    if (FDecimalSeparator != u'.')
        text.replace(u'.', FDecimalSeparator);
    return text;
}
