#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dialtally {

// The kernel's news of network interfaces over rtnetlink (a NETLINK_ROUTE socket in the link
// group): an interface made, changed or removed. It wakes a link source at once instead of at its
// next look, and a removed interface's last counters come with its removal.

// One RTM_NEWLINK or RTM_DELLINK message.
struct LinkMessage {
    bool removed = false; // RTM_DELLINK
    int index = 0;
    std::string name;                      // IFLA_IFNAME; empty when the message carries none
    unsigned flags = 0;                    // IFF_UP, IFF_RUNNING, IFF_LOWER_UP ...
    std::optional<std::uint8_t> operstate; // IFLA_OPERSTATE; 6 is up
    std::optional<std::uint64_t> received; // IFLA_STATS64
    std::optional<std::uint64_t> sent;
};

// The link messages of one datagram from the socket, in order. Other messages are passed over; a
// message or attribute whose length does not fit ends the reading there (what came before
// stands). Never fails.
std::vector<LinkMessage> ParseLinkMessages(std::string_view datagram);

class LinkMonitor {
public:
    LinkMonitor() = default;
    LinkMonitor(const LinkMonitor&) = delete;
    LinkMonitor& operator=(const LinkMonitor&) = delete;
    ~LinkMonitor();

    // False with *error when the socket cannot be had (no netlink in a container, say): the
    // caller looks at the interfaces by itself then.
    bool Open(std::string* error);
    void Close();
    // For poll(); -1 when not open.
    int Fd() const { return m_fd; }
    // Waits up to wait for a message (not open: for the whole wait); a signal ends the wait early.
    // True when a message waits.
    bool Wait(std::chrono::milliseconds wait) const;
    // Reads every datagram waiting, without blocking, and appends its messages; datagrams that are
    // not the kernel's are dropped. *lost is set when messages were dropped because the socket's
    // buffer was full: everything must be looked at again. False when the socket failed.
    bool Read(std::vector<LinkMessage>& out, bool* lost);

private:
    int m_fd = -1;
};

} // namespace dialtally
