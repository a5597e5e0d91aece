/*
 * Converts between calendar date-times and a count of seconds from midnight of 1899-12-30, the day
 * 0 of Weekday and ToDayCount. MakeDateTime carries months and days that run past their ends into
 * the next unit, then checks the result against the usable range. ToCivil, Weekday and ToDayCount
 * split the seconds with floor division, so a time before the epoch still has a time of day
 * counted from midnight. ParseIsoDateTime reads only the fixed 19-character form, and accepts it
 * only when FormatIsoDateTime writes the same text back.
 */
#include "log/datetime.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace dialtally {
namespace {

constexpr std::int64_t kEpochFromUnixDays = -25569; // 1899-12-30 counted from 1970-01-01

// Rounds the quotient toward minus infinity, unlike C++ division: FloorDiv(-1, 400) is -1, not 0,
// so a - q * b stays in 0 .. b - 1 for a positive b.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // January and February count as the end of the year before, so the leap day falls last and the
    // day-of-year formula needs no leap test.
    y -= m <= 2;
    const std::int64_t era = FloorDiv(y, 400);
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil: z counts days from 1970-01-01.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
    month = static_cast<int>(m);
    day = static_cast<int>(d);
}

bool InUsableRange(std::int64_t seconds)
{
    return seconds >= kFirstUsableDay * kSecondsPerDay &&
           seconds < (kLastUsableDay + 1) * kSecondsPerDay;
}

} // namespace

std::optional<DateTime> MakeDateTime(std::int64_t year, std::int64_t month, std::int64_t day,
                                     std::int64_t hour, std::int64_t minute, std::int64_t second)
{
    // Callers pass fields of a few digits; anything near the limits of the arithmetic is far
    // outside the usable range anyway.
    constexpr std::int64_t kLimit = std::int64_t{1} << 40;
    for (std::int64_t v : {year, month, day, hour, minute, second}) {
        if (v > kLimit || v < -kLimit)
            return std::nullopt;
    }
    // Floor division carries the month into the year: month 13 becomes January of the next year,
    // month 0 December of the year before.
    const std::int64_t monthIndex = month - 1;
    year += FloorDiv(monthIndex, 12);
    // Bounds the year that DaysFromCivil gets.
    if (year < 0 || year > 10000)
        return std::nullopt;
    const auto normalizedMonth =
        static_cast<unsigned>(monthIndex - FloorDiv(monthIndex, 12) * 12 + 1);
    // Days past the end of the month are added to its first day, so 2024-02-30 becomes 2024-03-01.
    // Subtracting kEpochFromUnixDays moves the count from 1970-01-01 to 1899-12-30.
    const std::int64_t days =
        DaysFromCivil(year, normalizedMonth, 1) + (day - 1) - kEpochFromUnixDays;
    const std::int64_t seconds = days * kSecondsPerDay + hour * 3600 + minute * 60 + second;
    if (!InUsableRange(seconds))
        return std::nullopt;
    return DateTime{seconds};
}

CivilTime ToCivil(DateTime t)
{
    // Floor division keeps secondOfDay in 0 .. 86399 before the epoch too: -1 second is day -1 at
    // 23:59:59.
    const std::int64_t days = FloorDiv(t.seconds, kSecondsPerDay);
    const std::int64_t secondOfDay = t.seconds - days * kSecondsPerDay;
    CivilTime c;
    CivilFromDays(days + kEpochFromUnixDays, c.year, c.month, c.day);
    c.hour = static_cast<int>(secondOfDay / 3600);
    c.minute = static_cast<int>(secondOfDay / 60 % 60);
    c.second = static_cast<int>(secondOfDay % 60);
    return c;
}

int Weekday(DateTime t)
{
    // Day 0 was a Saturday.
    const std::int64_t days = FloorDiv(t.seconds, kSecondsPerDay);
    // Day 0 gives 6 % 7 + 1 = 7 and day 1, a Sunday, gives 1, so the result runs 1 .. 7 from
    // Sunday to Saturday.
    const std::int64_t shifted = days + 6;
    return static_cast<int>(shifted - FloorDiv(shifted, 7) * 7) + 1;
}

double ToDayCount(DateTime t)
{
    // For 18:00 on 1899-12-29, days is -1 and the fraction is 0.75, so the count is -1.75, not the
    // -0.25 that the seconds alone give.
    const std::int64_t days = FloorDiv(t.seconds, kSecondsPerDay);
    const double fraction = static_cast<double>(t.seconds - days * kSecondsPerDay) /
                            static_cast<double>(kSecondsPerDay);
    // Before the epoch the time of day still counts forward from midnight.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

std::string FormatIsoDateTime(DateTime t, char dateTimeSeparator)
{
    const CivilTime c = ToCivil(t);
    // Holds the 19 characters and a terminating zero even with a five-digit year.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d%c%02d:%02d:%02d", c.year, c.month, c.day,
                  dateTimeSeparator, c.hour, c.minute, c.second);
    return buffer;
}

std::optional<DateTime> ParseIsoDateTime(std::string_view text, char dateTimeSeparator)
{
    constexpr std::size_t kLength = 19;
    if (text.size() != kLength || text[4] != '-' || text[7] != '-' ||
        text[10] != dateTimeSeparator || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    int fields[6];
    const std::size_t starts[6] = {0, 5, 8, 11, 14, 17};
    const std::size_t lengths[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        const char* first = text.data() + starts[i];
        const auto [end, ec] = std::from_chars(first, first + lengths[i], fields[i]);
        if (ec != std::errc() || end != first + lengths[i])
            return std::nullopt;
    }
    // The round trip below also refuses hour 24 or minute 60, which MakeDateTime carries into the
    // next day or hour. It refuses a sign that from_chars took in a field, such as "-1" for a
    // month.
    const std::optional<DateTime> time =
        MakeDateTime(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]);
    // Only the one spelling of each time is read: "2024-02-30" is no date.
    if (!time || FormatIsoDateTime(*time, dateTimeSeparator) != text)
        return std::nullopt;
    return time;
}

} // namespace dialtally
