/*
 * Works out the current month of use, the use so far within it, and a projection to the month's
 * end. CurrentMonthSpan picks the calendar month or the billing cycle that holds now. MonthSoFar
 * adds up the sessions whose up time falls in that span, with the flat fee counted once.
 * EstimateMonth then scales those totals by the ratio of the whole span to its elapsed part,
 * keeping the flat fee out of the scaling, and EstimateRow relabels the monthly row built from the
 * result.
 */
#include "analysis/estimate.h"

#include "analysis/summarytexts.h"

#include <algorithm>
#include <cmath>

namespace dialtally {
namespace {

std::int64_t Scaled(std::int64_t value, double factor)
{
    // llround rounds halves away from zero: 2.5 becomes 3.
    return static_cast<std::int64_t>(std::llround(static_cast<double>(value) * factor));
}

} // namespace

MonthSpan CalendarMonthOf(DateTime now)
{
    const CivilTime civil = ToCivil(now);
    MonthSpan span;
    // When MakeDateTime gives no value, a bound falls back to now. That can leave the span empty,
    // and EstimateMonth then returns nothing.
    span.start = MakeDateTime(civil.year, civil.month, 1).value_or(now);
    span.end = MakeDateTime(civil.year, civil.month + 1, 1).value_or(now);
    return span;
}

MonthSpan CurrentMonthSpan(DateTime now, const BillingCycle& cycle)
{
    if (cycle.IsCalendarMonth())
        return CalendarMonthOf(now);
    const CivilTime civil = ToCivil(now);
    const BillingCycle::Cycle current = cycle.CycleOf(civil.year, civil.month, civil.day);
    const QDate first = cycle.FirstDay(current);
    // The end is the day after the cycle's last day, because a MonthSpan excludes its end.
    const QDate next = cycle.LastDay(current).addDays(1);
    MonthSpan span;
    span.start = MakeDateTime(first.year(), first.month(), first.day()).value_or(now);
    span.end = MakeDateTime(next.year(), next.month(), next.day()).value_or(now);
    // The calendar path above keeps the default of 1.
    span.cycleStartDay = cycle.StartDay();
    return span;
}

std::optional<MonthTotals> MonthSoFar(const SessionList& sessions, const MonthSpan& span,
                                      double vServFlatMonth)
{
    std::optional<MonthTotals> month;
    // Every session is looked at: the log holds sessions in the order they were recorded, and
    // one recorded under a wrong clock stands among them out of order.
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
        const SessionRecord& session = *it;
        // Open sessions and sessions outside the span are skipped; the loop never stops early,
        // because an out-of-order session may stand anywhere in the list.
        if (!session.vUp || !session.vDown || !span.Holds(*session.vUp))
            continue;
        // The entry is created on the first matching session, and its month and year come from the
        // span's start rather than from the session. The flat fee is its opening service cost.
        if (!month) {
            const CivilTime start = ToCivil(span.start);
            month.emplace();
            month->month = start.month;
            month->year = start.year;
            month->cycleStartDay = span.cycleStartDay;
            month->serviceCost = vServFlatMonth;
        }
        month->seconds += session.lDur;
        month->communicationCost += session.vCommCost.value_or(0.0);
        month->serviceCost += session.vServCost.value_or(0.0);
        month->transmitted += session.lTx;
        month->received += session.lRx;
    }
    return month;
}

std::optional<MonthTotals> EstimateMonth(const SessionList& sessions, const MonthSpan& span,
                                         DateTime now, double vServFlatMonth)
{
    return EstimateMonth(MonthSoFar(sessions, span, vServFlatMonth), span, now, vServFlatMonth);
}

std::optional<MonthTotals> EstimateMonth(std::optional<MonthTotals> soFar, const MonthSpan& span,
                                         DateTime now, double vServFlatMonth)
{
    std::optional<MonthTotals> month = std::move(soFar);
    // There is no estimate when the span held no session or when the span is not positive.
    if (!month || span.Seconds() <= 0)
        return std::nullopt;
    const std::int64_t whole = span.Seconds();
    const std::int64_t elapsed =
        std::clamp<std::int64_t>(now.seconds - span.start.seconds, kSecondsPerDay, whole);
    const double factor = static_cast<double>(whole) / static_cast<double>(elapsed);
    month->seconds = Scaled(month->seconds, factor);
    month->communicationCost *= factor;
    // The flat fee is taken out before scaling and added back afterwards. With a fee of 10, 16 so
    // far and a factor of 3, this gives (16 - 10) * 3 + 10 = 28.
    month->serviceCost = (month->serviceCost - vServFlatMonth) * factor + vServFlatMonth;
    month->transmitted = Scaled(month->transmitted, factor);
    month->received = Scaled(month->received, factor);
    return month;
}

QStringList EstimateRow(const MonthTotals& estimate, const QLocale& locale)
{
    QStringList row = MonthRow(estimate, false, locale);
    // The month's label in the first column is replaced; the other columns stay as MonthRow built
    // them.
    row.front() = QStringLiteral("ESTIMATE");
    return row;
}

} // namespace dialtally
