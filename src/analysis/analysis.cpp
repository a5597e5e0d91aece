/*
 * Reads the session log into a list, moves each session's up time back by the connect-time
 * allowance, and derives each session's duration and its H:MM:SS text. After that it computes
 * statistics and totals over an index range. ReadSessionList runs the progress bar around
 * LoadSessions and CalculateDurations. AnalyseAll and AnalyseRange only choose iFirst and iLast,
 * then hand the Statistics to Analyse, which clamps that range and fills in the extremes, the
 * error counters and the average. SumSessions adds bytes, seconds and costs over an inclusive
 * range, and SumRange turns those sums into locale texts.
 */
#include "analysis/analysis.h"

#include "analysis/formatting.h"

#include <charconv>
#include <limits>

namespace dialtally {
namespace {

bool HasBothTimes(const SessionRecord& session)
{
    return session.vUp && session.vDown;
}

char* PutTwoDigits(char* at, std::int64_t value)
{
    // Expects a value from 0 to 99. Callers pass minutes and seconds below 60, so a single digit
    // keeps its leading zero: 7 gives "07".
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
}

} // namespace

// Hours are written unpadded and minutes and seconds as two digits. For example, 3725 gives hours
// 1, minutes (3725 - 3600) / 60 = 2 and seconds 5, which is "1:02:05".
std::string DurationText(std::int64_t seconds)
{
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = (seconds - 3600 * hours) / 60;
    // Made in place and copied once: every session of a load gets its text.
    char buffer[32];
    // An int64 takes at most 20 characters, so the 24-character limit always holds it and leaves
    // room for ":MM:SS" inside the 32-byte buffer.
    char* end = std::to_chars(buffer, buffer + 24, hours).ptr;
    *end++ = ':';
    end = PutTwoDigits(end, minutes);
    *end++ = ':';
    end = PutTwoDigits(end, seconds % 60);
    return std::string(buffer, end);
}

namespace {

SessionList FinishReading(SessionList sessions, ProgressBar* bar,
                          std::int32_t additionalConnectSeconds)
{
    // Two steps of the bar are taken: one before the durations are worked out and one after.
    AdvanceProgress(bar, 1);
    CalculateDurations(sessions, additionalConnectSeconds);
    AdvanceProgress(bar, 1);
    return sessions;
}

// The bar runs from 0 to 10 and starts at 1. A null bar means no progress is shown, and
// FinishReading passes the same null pointer on.
void StartReading(ProgressBar* bar)
{
    if (!bar)
        return;
    bar->SetMin(0);
    bar->SetMax(10);
    bar->SetValue(1);
}

} // namespace

SessionList ReadSessionList(ProgressBar* bar, std::int32_t additionalConnectSeconds,
                            const UpdateSettings& update, UpdateReport* report, QString* readError)
{
    // This runs before LoadSessions is called, so the bar is set up before any step of the load
    // advances it.
    StartReading(bar);
    return FinishReading(LoadSessions(bar, update, report, readError), bar,
                         additionalConnectSeconds);
}

// The allowance is subtracted from vUp in place, so a second call on the same list would move
// every up time back again. For example, up at 1000, down at 1600 and an allowance of 30 give up
// at 970, lDur 630 and "0:10:30". A session with an up time and no down time is only shifted.
void CalculateDurations(SessionList& sessions, std::int32_t additionalConnectSeconds)
{
    for (SessionRecord& session : sessions) {
        if (!session.vUp)
            continue;
        session.vUp->seconds -= additionalConnectSeconds;
        if (!session.vDown)
            continue;
        std::int64_t seconds = session.vDown->seconds - session.vUp->seconds;
        // A down time earlier than the shifted up time gives a duration of zero rather than a
        // negative one.
        if (seconds < 0)
            seconds = 0;
        // A duration too large for lDur is stored as zero, so both it and its text stay
        // consistent.
        if (seconds > std::numeric_limits<std::int32_t>::max()) {
            session.lDur = 0;
            session.vDurText = "0:00:00";
            continue;
        }
        session.lDur = static_cast<std::int32_t>(seconds);
        session.vDurText = DurationText(seconds);
    }
}

bool HasRealSession(const SessionList& sessions)
{
    // A list of one session counts only when that session has a positive duration; any two or more
    // sessions count whatever their lengths.
    return sessions.size() > 1 || (sessions.size() == 1 && sessions.front().lDur > 0);
}

Statistics AnalyseAll(const SessionList& sessions)
{
    Statistics statistics;
    statistics.iFirst = 0;
    // For an empty list this is -1, so Analyse finds first > last and returns with every field
    // cleared.
    statistics.iLast = static_cast<SessionIndex>(sessions.size()) - 1;
    statistics.fSelection = false;
    Analyse(sessions, statistics);
    return statistics;
}

Statistics AnalyseRange(const SessionList& sessions, DateTime firstDay, DateTime lastDay,
                        bool toEnd)
{
    const auto count = static_cast<SessionIndex>(sessions.size());
    Statistics statistics;
    statistics.fSelection = true;
    // A scan that finds nothing leaves the range empty: the period holds no session.
    statistics.iFirst = count;
    for (SessionIndex i = 0; i < count; ++i) {
        const auto& up = sessions[static_cast<std::size_t>(i)].vUp;
        // This finds the first session, in list order, that starts on or after firstDay. The
        // same-day test also takes a session earlier on firstDay itself. Sessions without an up
        // time are passed over.
        if (up && (*up >= firstDay || IsSameDay(*up, firstDay))) {
            statistics.iFirst = i;
            break;
        }
    }
    statistics.iLast = count - 1;
    // With toEnd the range runs to the last session whatever lastDay says.
    if (!toEnd) {
        // If no session starts on or before lastDay, iLast stays -1 and the range is empty.
        statistics.iLast = -1;
        for (SessionIndex i = count - 1; i >= 0; --i) {
            const auto& up = sessions[static_cast<std::size_t>(i)].vUp;
            if (up && (*up < lastDay || IsSameDay(*up, lastDay))) {
                statistics.iLast = i;
                break;
            }
        }
    }
    Analyse(sessions, statistics);
    return statistics;
}

void Analyse(const SessionList& sessions, Statistics& statistics)
{
    // Every result is cleared first, so each early return below leaves empty statistics rather
    // than those of an earlier call.
    statistics.iErrors.fill(0);
    statistics.vFirstUp.reset();
    statistics.vLastDown.reset();
    statistics.vLongestUp.reset();
    statistics.vLongestDown.reset();
    statistics.vShortestUp.reset();
    statistics.vShortestDown.reset();
    statistics.iLongestMinutes = 0;
    statistics.iShortestMinutes = 0;
    statistics.dAverageMinutes = 0.0;
    statistics.iSessionCount = 0;

    const auto count = static_cast<SessionIndex>(sessions.size());
    // The range is clamped to the list: iFirst = -5 becomes 0 and iLast past the end becomes count
    // - 1.
    const SessionIndex first = std::max<SessionIndex>(statistics.iFirst, 0);
    const SessionIndex last = std::min<SessionIndex>(statistics.iLast, count - 1);
    if (first > last)
        return;

    // The first session with both times starts as the longest and the shortest; a later one
    // replaces it only when strictly longer or shorter, so the earliest of equal sessions wins.
    // The pass runs over the whole list at every refresh: the extremes are kept as indexes and
    // lengths and the counters summed in locals, so that nothing but the sessions is read.
    SessionIndex longest = -1;
    SessionIndex shortest = -1;
    std::int32_t longestSeconds = 0;
    std::int32_t shortestSeconds = 0;
    std::int64_t totalSeconds = 0;
    std::array<std::int64_t, kErrorCounterCount> errors{};
    for (SessionIndex i = first; i <= last; ++i) {
        const SessionRecord& session = sessions[static_cast<std::size_t>(i)];
        if (!HasBothTimes(session))
            continue;
        const std::int32_t seconds = session.lDur;
        if (longest < 0 || seconds > longestSeconds) {
            longest = i;
            longestSeconds = seconds;
        }
        if (shortest < 0 || seconds < shortestSeconds) {
            shortest = i;
            shortestSeconds = seconds;
        }
        totalSeconds += seconds;
        // Only sessions with both times add error counters; the sums are kept in int64 locals and
        // added to iErrors once the loop is done.
        const auto counters = ErrorCounters(session);
        for (std::size_t k = 0; k < errors.size(); ++k)
            errors[k] += counters[k];
    }
    for (std::size_t k = 0; k < errors.size(); ++k)
        statistics.iErrors[k] += errors[k];

    const SessionRecord& firstSession = sessions[static_cast<std::size_t>(first)];
    const SessionRecord& lastSession = sessions[static_cast<std::size_t>(last)];
    // The empty log's placeholder has nothing more to show. A session that is still open (an up
    // time, no down time) is a session all the same and is counted.
    if (first == last && !lastSession.vUp && !lastSession.vDown)
        return;
    // These come from the range's end sessions as they are, so either one stays empty when that
    // session lacks that time.
    statistics.vFirstUp = firstSession.vUp;
    statistics.vLastDown = lastSession.vDown;
    if (longest >= 0) {
        const SessionRecord& session = sessions[static_cast<std::size_t>(longest)];
        statistics.vLongestUp = session.vUp;
        statistics.vLongestDown = session.vDown;
        // Minutes are truncated: an lDur of 119 gives 1.
        statistics.iLongestMinutes = session.lDur / 60;
    }
    if (shortest >= 0) {
        const SessionRecord& session = sessions[static_cast<std::size_t>(shortest)];
        statistics.vShortestUp = session.vUp;
        statistics.vShortestDown = session.vDown;
        statistics.iShortestMinutes = session.lDur / 60;
    }
    // This counts every index of the clamped range. The average below truncates the total to whole
    // minutes before dividing, so 250 seconds over 3 sessions gives 4 / 3 = 1.33.
    statistics.iSessionCount = last - first + 1;
    // Sessions without both times count in the divisor too.
    statistics.dAverageMinutes =
        static_cast<double>(totalSeconds / 60) / static_cast<double>(statistics.iSessionCount);
}

// The range is inclusive and clamped to the list. When from > to the loop does not run and every
// total stays zero.
RangeTotals SumSessions(const SessionList& sessions, SessionIndex from, SessionIndex to)
{
    RangeTotals totals;
    const auto count = static_cast<SessionIndex>(sessions.size());
    for (SessionIndex i = std::max<SessionIndex>(from, 0); i <= to && i < count; ++i) {
        const SessionRecord& session = sessions[static_cast<std::size_t>(i)];
        totals.transmitted += session.lTx;
        totals.received += session.lRx;
        totals.seconds += session.lDur;
        if (session.vCommCost)
            totals.communicationCost = totals.communicationCost.value_or(0.0) + *session.vCommCost;
        if (session.vServCost)
            totals.serviceCost = totals.serviceCost.value_or(0.0) + *session.vServCost;
    }
    return totals;
}

RangeSummary SumRange(const SessionList& sessions, SessionIndex from, SessionIndex to,
                      const QLocale& locale)
{
    const RangeTotals totals = SumSessions(sessions, from, to);
    RangeSummary summary;
    summary.transmitted = FormatBytes(totals.transmitted, locale);
    summary.received = FormatBytes(totals.received, locale);
    // Seconds are truncated to whole minutes: 119 seconds gives "1 min".
    summary.duration = QString::number(totals.seconds / 60) + QStringLiteral(" min");
    const auto count = static_cast<SessionIndex>(sessions.size());
    const auto timeText = [&](const std::optional<DateTime>& t) {
        return t ? FormatDateTime(*t, locale) : QString();
    };
    // A period is shown only when both ends are valid indexes. A missing up or down time at either
    // end leaves that side as an empty text.
    if (from >= 0 && from < count && to >= 0 && to < count)
        summary.period = timeText(sessions[static_cast<std::size_t>(from)].vUp) +
                         QStringLiteral("  -  ") +
                         timeText(sessions[static_cast<std::size_t>(to)].vDown);
    if (totals.communicationCost)
        summary.communicationCosts = FormatCurrency(*totals.communicationCost, locale);
    if (totals.serviceCost)
        summary.serviceCosts = FormatCurrency(*totals.serviceCost, locale);
    return summary;
}

} // namespace dialtally
