/*
 * Groups the sessions that have both times into billing months and averages those months.
 * CalcMonthlyTotals walks the list in log order and opens a new entry whenever a session's billed
 * month differs from the last entry's, so entries follow the order in which the log meets them.
 * The flat fee opens each entry's service cost. AverageOfMonths then divides the summed totals by
 * the number of entries.
 */
#include "analysis/monthly.h"

#include "analysis/analysis.h"

#include <cmath>
#include <optional>

namespace dialtally {
namespace {

// Halves go to the even neighbour, as the monthly page has always rounded its averages.
std::int64_t RoundToWhole(double value)
{
    // Uses the current rounding mode; in the default mode, 2.5 gives 2 and 3.5 gives 4.
    return static_cast<std::int64_t>(std::nearbyint(value));
}

// The day of a time, counted from the epoch, earlier days negative.
std::int64_t DayOf(DateTime t)
{
    const std::int64_t day = t.seconds / kSecondsPerDay;
    // This is floor division. At -1 seconds, plain division gives day 0 with a remainder of -1, so
    // the day is corrected to -1.
    return t.seconds % kSecondsPerDay < 0 ? day - 1 : day;
}

} // namespace

MonthlySummary CalcMonthlyTotals(const SessionList& sessions, double vServFlatMonth,
                                 const BillingCycle& cycle)
{
    MonthlySummary summary;
    // Without a real session the summary has no months and no averages.
    if (!HasRealSession(sessions))
        return summary;
    std::vector<MonthTotals>& months = summary.months;
    // Sessions of one day fall in one month; a log holds many a day, so the calendar is asked
    // once a day.
    std::optional<std::int64_t> lastDay;
    BillingCycle::Cycle billed{};
    for (const SessionRecord& session : sessions) {
        if (!session.vUp || !session.vDown)
            continue;
        const std::int64_t day = DayOf(*session.vUp);
        // On the first session lastDay is empty, so the billing cycle is always looked up once.
        if (day != lastDay) {
            const CivilTime up = ToCivil(*session.vUp);
            billed = cycle.CycleOf(up.year, up.month, up.day);
            lastDay = day;
        }
        // Only the last entry is compared, so the same month met again after a different one opens
        // a second entry.
        if (months.empty() || months.back().month != billed.month) {
            MonthTotals& entry = months.emplace_back();
            entry.month = billed.month;
            entry.year = billed.year;
            entry.cycleStartDay = cycle.StartDay();
            entry.serviceCost = vServFlatMonth;
        }
        MonthTotals& entry = months.back();
        entry.seconds += session.lDur;
        entry.communicationCost += session.vCommCost.value_or(0.0);
        entry.serviceCost += session.vServCost.value_or(0.0);
        entry.transmitted += session.lTx;
        entry.received += session.lRx;
    }
    summary.averages = AverageOfMonths(months);
    return summary;
}

std::optional<MonthAverages> AverageOfMonths(const std::vector<MonthTotals>& months)
{
    if (months.empty())
        return std::nullopt;
    MonthTotals total;
    for (const MonthTotals& entry : months) {
        total.seconds += entry.seconds;
        total.communicationCost += entry.communicationCost;
        total.serviceCost += entry.serviceCost;
        total.transmitted += entry.transmitted;
        total.received += entry.received;
    }
    const auto n = static_cast<double>(months.size());
    MonthAverages averages;
    // The seconds are averaged and rounded first, then truncated to minutes. For example, 7230
    // seconds over 2 months gives 3615, which is 60 minutes.
    averages.minutes = RoundToWhole(static_cast<double>(total.seconds) / n) / 60;
    averages.communicationCost = total.communicationCost / n;
    averages.serviceCost = total.serviceCost / n;
    averages.sumCost = total.SumCost() / n;
    averages.transmitted = RoundToWhole(static_cast<double>(total.transmitted) / n);
    averages.received = RoundToWhole(static_cast<double>(total.received) / n);
    return averages;
}

} // namespace dialtally
