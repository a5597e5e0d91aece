/*
 * Turns what the interfaces matching the configured patterns show under the sysfs root into
 * sessions. Each Look passes every such interface, and every one still tracked in m_up, to LookAt:
 * an interface newly up with both counters starts a session, one no longer up ends it, and one
 * still up is sampled at most once per sample interval. Take adds samples from link messages
 * between looks, and UntilNextLook says when Look is due again.
 */
#include "log/netdevsource.h"

#include <algorithm>

namespace dialtally {

NetdevSource::NetdevSource(NetdevOptions options, LinkSessions& sessions)
    : m_options(std::move(options)), m_sessions(sessions)
{
}

void NetdevSource::LookAt(const std::string& name, DateTime now,
                          std::chrono::steady_clock::time_point tick)
{
    const std::optional<InterfaceReading> reading = ReadInterface(m_options.sysfsRoot, name);
    // A missing counter makes an interface count as down, so a session never starts without
    // counters to measure from.
    const bool up = reading && InterfaceIsUp(*reading) && reading->received && reading->sent;
    const auto known = m_up.find(name);
    if (!up) {
        if (known == m_up.end())
            return;
        std::optional<LinkCounters> last;
        // Ending still passes the final counters when they can be read, for example when the
        // interface is administratively down but present.
        if (reading && reading->received && reading->sent)
            last = LinkCounters{*reading->received, *reading->sent};
        m_sessions.Down(name, now, last);
        m_up.erase(known);
        return;
    }
    const LinkCounters counters{*reading->received, *reading->sent};
    if (known == m_up.end()) {
        m_sessions.Up({name, reading->index, name}, now, counters);
        m_up[name] = {tick};
        return;
    }
    if (tick - known->second.sampled >= m_options.sampleInterval) {
        m_sessions.Sample(name, now, counters);
        known->second.sampled = tick;
    }
}

void NetdevSource::Look(DateTime now, std::chrono::steady_clock::time_point tick)
{
    m_lastLook = tick;
    std::vector<std::string> names;
    for (const std::string& name : InterfaceNames(m_options.sysfsRoot)) {
        if (InterfaceNameMatches(m_options.patterns, name))
            names.push_back(name);
    }
    // Those up before and gone from the folder now were removed.
    std::vector<std::string> gone;
    for (const auto& [name, up] : m_up) {
        // binary_search needs names in ascending order; the filter keeps the order InterfaceNames
        // gives.
        if (!std::binary_search(names.begin(), names.end(), name))
            gone.push_back(name);
    }
    // Appending the gone names lets LookAt end their sessions, since their reading fails.
    names.insert(names.end(), gone.begin(), gone.end());
    for (const std::string& name : names)
        LookAt(name, now, tick);
    // EndUnconfirmed runs only after the first full pass has had the chance to call Up for every
    // interface up now.
    if (!m_firstLookDone) {
        m_sessions.EndUnconfirmed();
        m_firstLookDone = true;
    }
}

void NetdevSource::Take(const std::vector<LinkMessage>& messages, DateTime now)
{
    // Only the messages of an interface going away or down carry counters worth more than the
    // next sample: a busy interface (a wireless one scanning) sends many others.
    constexpr std::uint8_t kOperationalUp = 6; // IF_OPER_UP
    for (const LinkMessage& message : messages) {
        const bool leaving =
            message.removed || (message.operstate && *message.operstate != kOperationalUp);
        if (leaving && message.received && message.sent && m_up.contains(message.name))
            m_sessions.Sample(message.name, now, {*message.received, *message.sent});
    }
}

std::chrono::milliseconds
NetdevSource::UntilNextLook(std::chrono::steady_clock::time_point tick) const
{
    const auto due = m_lastLook + m_options.lookInterval;
    if (due <= tick)
        return std::chrono::milliseconds(0);
    // duration_cast truncates, so 1 ms is added: 2.4 ms left gives 3, waking at or after due
    // rather than just before it.
    return std::chrono::duration_cast<std::chrono::milliseconds>(due - tick) +
           std::chrono::milliseconds(1);
}

} // namespace dialtally
