#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dialtally {

// A local wall-clock time to whole seconds, counted from 30 December 1899 00:00:00, the day-count
// epoch of the session log. It carries no time zone: the adapter writes local time and every
// calculation (clock hours, weekdays, months) is done on that local calendar.
struct DateTime {
    std::int64_t seconds = 0;

    friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

struct CivilTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;

    friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

inline constexpr std::int64_t kSecondsPerDay = 86400;

// Calendar arithmetic: a field beyond its range rolls over into the next unit (month 13 is
// January of the following year, hour 24 is midnight of the next day, day 0 the last day of the
// month before). Empty when the result falls outside 1 January 100 .. 31 December 9999, the
// range of dates that the session log can hold.
std::optional<DateTime> MakeDateTime(std::int64_t year, std::int64_t month, std::int64_t day,
                                     std::int64_t hour = 0, std::int64_t minute = 0,
                                     std::int64_t second = 0);

CivilTime ToCivil(DateTime t);

// 1 = Sunday .. 7 = Saturday.
int Weekday(DateTime t);

// Days since 30 December 1899; the time of day is the fraction, also for days before the epoch
// (-1.25 is 29 December 1899 06:00). Fractions are rounded to the nearest second. Empty for NaN,
// infinities and day counts outside the usable range. Inline: a load converts every start and
// end of the log, and an optional returned from a call is passed through memory.
inline constexpr std::int64_t kFirstUsableDay = -657434; // 100-01-01
inline constexpr std::int64_t kLastUsableDay = 2958465;  // 9999-12-31
inline std::optional<DateTime> FromDayCount(double dayCount)
{
    // NaN fails both comparisons.
    if (!(dayCount >= static_cast<double>(kFirstUsableDay) &&
          dayCount < static_cast<double>(kLastUsableDay + 1)))
        return std::nullopt;
    // Within the usable range a conversion to an integer is the truncation, and of the rounded
    // fraction, never negative, the floor.
    const auto wholeDays = static_cast<std::int64_t>(dayCount);
    const double fraction = dayCount - static_cast<double>(wholeDays);
    const double fractionSize = fraction < 0 ? -fraction : fraction;
    const std::int64_t seconds =
        wholeDays * kSecondsPerDay +
        static_cast<std::int64_t>(fractionSize * static_cast<double>(kSecondsPerDay) + 0.5);
    // Rounding may carry the last second of 31 December 9999 over the end.
    if (seconds < kFirstUsableDay * kSecondsPerDay ||
        seconds >= (kLastUsableDay + 1) * kSecondsPerDay)
        return std::nullopt;
    return DateTime{seconds};
}
double ToDayCount(DateTime t);

// "YYYY-MM-DD hh:mm:ss"
std::string FormatIsoDateTime(DateTime t, char dateTimeSeparator = ' ');
// Reads back exactly the spelling that FormatIsoDateTime writes; empty for anything else.
std::optional<DateTime> ParseIsoDateTime(std::string_view text, char dateTimeSeparator = ' ');

} // namespace dialtally
