/*
 * Turns typed text and stored doubles into exact money and whole-number values. ParseNumber reads
 * the text first in the given locale, then in the C locale, never with a thousands separator.
 * ScaledDecimal rounds the digits of the double's shortest decimal form to a whole count of
 * 10^-decimals, so a typed half rounds as a half. FractionDigits counts the written decimals for
 * CheckMoneyAmount. PatternText scales an amount in ten-thousandths by a unit factor in 128-bit
 * arithmetic and prints the per-minute and per-month texts.
 */
#include "analysis/tariffinput.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

namespace dialtally {
namespace {

// Money is held in ten-thousandths, the smallest amount of the money kind.
constexpr int kMoneyDecimals = 4;
// Ten to the kMoneyDecimals; ReadMoneyInput divides the units by it to give the amount back as a
// double.
constexpr std::int64_t kMoneyUnitsPerOne = 10000;

// Wide enough for a money amount times a unit factor.
using Wide = __int128;

// How ScaledDecimal rounds an exact half of its last kept digit.
enum class Half { ToEven, AwayFromZero };

std::optional<double> ParseNumber(const QString& text, const QLocale& locale)
{
    const QString trimmed = text.trimmed();
    // The user's locale first, then C, so a point works as the decimal separator in every locale.
    // A text that the locale reads only with a group separator fails there and is then tried in C.
    for (QLocale form : {locale, QLocale::c()}) {
        form.setNumberOptions(QLocale::RejectGroupSeparator);
        bool ok = false;
        const double value = form.toDouble(trimmed, &ok);
        // Infinity and NaN count as no number.
        if (ok && std::isfinite(value))
            return value;
    }
    return std::nullopt;
}

bool FitsInt64(Wide value)
{
    return value >= std::numeric_limits<std::int64_t>::min() &&
           value <= std::numeric_limits<std::int64_t>::max();
}

// value as a whole number of 10^-decimals, rounded on the shortest decimal form of the double,
// which holds the digits that were typed: a typed half is a half, whatever binary fraction
// stands for it.
std::optional<std::int64_t> ScaledDecimal(double value, int decimals, Half half)
{
    char buffer[512];
    // Fixed notation of the magnitude with the fewest digits that read back as the same double.
    // The sign is put back only after rounding, so both signs round alike.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    if (result.ec != std::errc())
        return std::nullopt;
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // More than 20 whole digits lies far outside the int64 range; refusing it here keeps the digit
    // loop from overflowing Wide.
    if (whole.size() > 20)
        return std::nullopt;
    Wide units = 0;
    for (const char digit : whole)
        units = units * 10 + (digit - '0');
    const auto kept = static_cast<std::size_t>(decimals);
    // Appends the kept decimals, padding with zeros: 1.5 with four decimals gives 15000.
    for (std::size_t i = 0; i < kept; ++i)
        units = units * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
    // With four decimals, 0.00015 keeps units 1 and next '5' with nothing but zeros after it, an
    // exact half, so ToEven raises the odd 1 to 2; 0.00025 stays at 2.
    if (fraction.size() > kept) {
        const char next = fraction[kept];
        const bool aboveHalf =
            fraction.substr(kept + 1).find_first_not_of('0') != std::string_view::npos;
        const bool exactHalf = next == '5' && !aboveHalf;
        if (next > '5' || (next == '5' && aboveHalf) ||
            (exactHalf && (half == Half::AwayFromZero || units % 2 != 0)))
            ++units;
    }
    if (value < 0)
        units = -units;
    // For money, the int64 range counted in ten-thousandths is the money range of the header.
    if (!FitsInt64(units))
        return std::nullopt;
    return static_cast<std::int64_t>(units);
}

// The decimals of the shortest form of value: the digits that were written.
std::size_t FractionDigits(double value)
{
    char buffer[512];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t point = text.find('.');
    // Digits after the point of the shortest fixed form: 0.12345 gives 5, which CheckMoneyAmount
    // refuses; 2.0 prints as "2" and gives 0.
    return point == std::string_view::npos ? 0 : text.size() - point - 1;
}

std::optional<std::int64_t> ReadMoneyUnits(const QString& text, const QLocale& locale)
{
    const auto value = ParseNumber(text, locale);
    if (!value)
        return std::nullopt;
    return ScaledDecimal(*value, kMoneyDecimals, Half::ToEven);
}

Wide PowerOfTen(int exponent)
{
    Wide power = 1;
    for (int i = 0; i < exponent; ++i)
        power *= 10;
    return power;
}

// numerator / denominator to the nearest whole number, a half away from zero.
Wide RoundedQuotient(Wide numerator, Wide denominator)
{
    const Wide magnitude = numerator < 0 ? -numerator : numerator;
    // Adding half the denominator before dividing rounds the magnitude: 5/2 gives (10 + 2) / 4 =
    // 3, and -5/2 gives -3. The denominator is taken as positive.
    const Wide quotient = (2 * magnitude + denominator) / (2 * denominator);
    return numerator < 0 ? -quotient : quotient;
}

// The format "#0.00#" (maxDecimals 3) or "#0.00##" (maxDecimals 4) of amount (money units)
// times factor / divisor: at least one whole digit, two decimals and up to maxDecimals where
// they are not zero, no thousands separator.
std::optional<QString> PatternText(double amount, int factor, int divisor, int maxDecimals,
                                   const QLocale& locale)
{
    const auto units = ScaledDecimal(amount, kMoneyDecimals, Half::ToEven);
    if (!units)
        return std::nullopt;
    // Units are ten-thousandths, so this is amount × factor / divisor in steps of 10^-maxDecimals.
    // For 3 per hour that is 30000 × 1 × 10000 / (60 × 10000) = 500, which prints as "0.0500" and
    // is trimmed to "0.05".
    const Wide scaled = RoundedQuotient(Wide(*units) * factor * PowerOfTen(maxDecimals),
                                        Wide(divisor) * PowerOfTen(kMoneyDecimals));
    // The result is money again and must stay inside its range.
    if (!FitsInt64(scaled * PowerOfTen(kMoneyDecimals - maxDecimals)))
        return std::nullopt;
    const Wide magnitude = scaled < 0 ? -scaled : scaled;
    const Wide one = PowerOfTen(maxDecimals);
    QString fraction = QString::number(static_cast<qint64>(magnitude % one))
                           .rightJustified(maxDecimals, QLatin1Char('0'));
    // Drops trailing zeros, but never below the two fixed decimals.
    while (fraction.size() > 2 && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    QString text =
        QString::number(static_cast<qint64>(magnitude / one)) + locale.decimalPoint() + fraction;
    if (scaled < 0)
        text.prepend(locale.negativeSign());
    return text;
}

} // namespace

MoneyFault CheckMoneyAmount(double value)
{
    // The range is checked first, because ScaledDecimal fails when the amount's ten-thousandths
    // leave int64.
    if (!std::isfinite(value) || !ScaledDecimal(value, kMoneyDecimals, Half::ToEven))
        return MoneyFault::OutOfRange;
    if (FractionDigits(value) > kMoneyDecimals)
        return MoneyFault::TooManyDecimals;
    return MoneyFault::None;
}

QString MoneyFaultText(MoneyFault fault)
{
    switch (fault) {
    case MoneyFault::None:
        break;
    case MoneyFault::TooManyDecimals:
        return QStringLiteral("more than four decimals");
    case MoneyFault::OutOfRange:
        return QStringLiteral("outside the money range (\u00B1922,337,203,685,477.5807)");
    }
    // None, and any value outside the enum, fall through to an empty text.
    return {};
}

std::optional<double> ReadMoneyInput(const QString& text, const QLocale& locale)
{
    const auto units = ReadMoneyUnits(text, locale);
    if (!units)
        return std::nullopt;
    return static_cast<double>(*units) / static_cast<double>(kMoneyUnitsPerOne);
}

std::optional<std::int16_t> ReadWholeInput(const QString& text, const QLocale& locale)
{
    const auto value = ParseNumber(text, locale);
    if (!value)
        return std::nullopt;
    // The range is checked after rounding: 32767.4 is accepted as 32767, while 32767.5 rounds to
    // the even 32768 and is refused.
    const auto whole = ScaledDecimal(*value, 0, Half::ToEven);
    if (!whole || *whole < std::numeric_limits<std::int16_t>::min() ||
        *whole > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<std::int16_t>(*whole);
}

std::optional<QString> PerMinuteAmount(double amount, TimeUnit unit, const QLocale& locale)
{
    switch (unit) {
    case TimeUnit::Second:
        // A second's rate times 60 is the minute's. An hour's rate is divided by 60 and keeps four
        // decimals.
        return PatternText(amount, 60, 1, 3, locale);
    case TimeUnit::Minute:
        return PatternText(amount, 1, 1, 3, locale);
    case TimeUnit::Hour:
        return PatternText(amount, 1, 60, 4, locale);
    }
    // Reached only for a value outside the enum.
    return std::nullopt;
}

std::optional<QString> PerMonthAmount(double amount, FlatUnit unit, const QLocale& locale)
{
    switch (unit) {
    case FlatUnit::Week:
        // Four weeks make a month and a year has twelve. For 10 per year that is 100000 × 1 × 1000
        // / (12 × 10000), which is 833.3 and rounds to 833, printed as "0.833".
        return PatternText(amount, 4, 1, 3, locale);
    case FlatUnit::Month:
        return PatternText(amount, 1, 1, 3, locale);
    case FlatUnit::Year:
        return PatternText(amount, 1, 12, 3, locale);
    }
    return std::nullopt;
}

} // namespace dialtally
