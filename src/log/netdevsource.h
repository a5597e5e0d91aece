#pragma once

#include "log/linksessions.h"
#include "platform/netdev.h"
#include "platform/netlink.h"

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dialtally {

// The network interfaces as a source of links: a session of an interface whose name matches runs
// from its operational state "up" (a carrier) to its going down or being removed. Its state is
// read from sysfs at every look; its counters at its coming up, every kSampleInterval while it is
// up and at its going down. The kernel's link messages (rtnetlink) only wake the source for a look
// at once and hand over a removed interface's last counters; without them (no netlink, or a sysfs
// tree of one's own) the looks come often enough to see a change within a second.
//
// A change that comes and goes between two looks is not seen: a link down and up again within
// one look is one session, its counters, if the interface was made anew, added as a reset.

inline constexpr std::chrono::milliseconds kSampleInterval{2000};
inline constexpr std::chrono::milliseconds kLookInterval{1000};

struct NetdevOptions {
    std::vector<std::string> patterns; // names or shell patterns ("wwan*")
    std::string sysfsRoot = kSystemSysfsRoot;
    std::chrono::milliseconds lookInterval = kLookInterval;
    std::chrono::milliseconds sampleInterval = kSampleInterval;
};

class NetdevSource {
public:
    NetdevSource(NetdevOptions options, LinkSessions& sessions);

    // Looks at every interface: what came up, went down or was removed, and the counters of those
    // up when their sample is due. The first look also ends the sessions that a logger before
    // kept and whose interface is not up now.
    void Look(DateTime now, std::chrono::steady_clock::time_point tick);
    // The last counters that the kernel's messages carry for an interface that is up and goes
    // down or is removed.
    void Take(const std::vector<LinkMessage>& messages, DateTime now);
    void SetLookInterval(std::chrono::milliseconds interval) { m_options.lookInterval = interval; }
    // How long until the next look is due.
    std::chrono::milliseconds UntilNextLook(std::chrono::steady_clock::time_point tick) const;

private:
    struct Up {
        std::chrono::steady_clock::time_point sampled;
    };
    void LookAt(const std::string& name, DateTime now, std::chrono::steady_clock::time_point tick);

    NetdevOptions m_options;
    LinkSessions& m_sessions;
    std::map<std::string, Up> m_up;
    bool m_firstLookDone = false;
    std::chrono::steady_clock::time_point m_lastLook{};
};

} // namespace dialtally
