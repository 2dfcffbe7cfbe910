/*
 * Formats unsigned decimals, zero-padded decimals, fixed-width uppercase hex and dd.mm.yyyy dates
 * by appending bytes to a string. Dates travel as a day count from 1970-01-01, and AppendDate
 * converts through CivilFromDays.
 */
#pragma once

// Numbers and dates as the generated logs write them, appended to a byte
// string without locale or allocation of their own.

#include <cstddef>
#include <cstdint>
#include <string>

// Digits are collected lowest first and then pushed in reverse. Twenty slots fit the largest
// 64-bit value, and the do-while makes zero write "0".
inline void AppendUInt(std::string &AOut, std::uint64_t AValue)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + AValue % 10);
        AValue /= 10;
    } while (AValue != 0);
    while (count > 0)
        AOut.push_back(digits[--count]);
}

// AWidth must be 1 to 10 to fit the buffer. High digits beyond the width are dropped, so 123 at
// width 2 gives "23".
inline void AppendPadded(std::string &AOut, unsigned AValue, int AWidth)
{
    char digits[10];
    for (int i = AWidth - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + AValue % 10);
        AValue /= 10;
    }
    AOut.append(digits, static_cast<std::size_t>(AWidth));
}

// Writes AWidth nibbles, most significant first, so 255 at width 4 gives "00FF".
inline void AppendHex(std::string &AOut, std::uint64_t AValue, int AWidth)
{
    static const char Hex[] = "0123456789ABCDEF";
    for (int shift = (AWidth - 1) * 4; shift >= 0; shift -= 4)
        AOut.push_back(Hex[(AValue >> shift) & 0xF]);
}

struct TCivilDate
{
    int Year;
    unsigned Month;
    unsigned Day;
};

// Days since 1970-01-01 and back, after H. Hinnant's civil calendar algorithms.
inline std::int64_t DaysFromCivil(int AYear, unsigned AMonth, unsigned ADay)
{
    // Counts years from March, so January and February belong to the previous year and the leap
    // day falls last.
    const int year = AYear - (AMonth <= 2 ? 1 : 0);
    const int era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (AMonth > 2 ? AMonth - 3 : AMonth + 9) + 2) / 5 + ADay - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return std::int64_t(era) * 146097 + std::int64_t(dayOfEra) - 719468;
}

inline TCivilDate CivilFromDays(std::int64_t ADays)
{
    // Re-bases so that day 0 is 0000-03-01. For example, 0 becomes 719468, giving era 4, dayOfYear
    // 306, month 1, day 1 and year 1970.
    ADays += 719468;
    const std::int64_t era = (ADays >= 0 ? ADays : ADays - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(ADays - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int year = static_cast<int>(std::int64_t(yearOfEra) + era * 400) + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

inline void AppendDate(std::string &AOut, std::int64_t ADays)
{
    const TCivilDate date = CivilFromDays(ADays);
    AppendPadded(AOut, date.Day, 2);
    AOut.push_back('.');
    AppendPadded(AOut, date.Month, 2);
    AOut.push_back('.');
    AppendPadded(AOut, static_cast<unsigned>(date.Year), 4);
}

constexpr std::int64_t MsPerDay = 86'400'000;
