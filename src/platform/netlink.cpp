/*
 * Listens to the kernel's rtnetlink link group and decodes its datagrams. LinkMonitor owns one
 * non-blocking socket, and Wait polls it. Read drains every waiting datagram and hands each one to
 * ParseLinkMessages. That function walks the netlink headers and, for RTM_NEWLINK and RTM_DELLINK,
 * the attribute list that fills a LinkMessage. Open must succeed before Read returns messages, and
 * Close or the destructor releases the socket.
 */
#include "platform/netlink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dialtally {
namespace {

constexpr std::size_t kAlign = 4;
constexpr std::size_t kReceiveBuffer = 64 * 1024;

std::size_t Aligned(std::size_t length)
{
    // Rounds up to a multiple of 4: 5, 6, 7 and 8 all give 8, while 4 stays 4.
    return (length + kAlign - 1) & ~(kAlign - 1);
}

template <typename T> T ReadAt(std::string_view bytes, std::size_t at)
{
    T value;
    // memcpy instead of a pointer cast, because a position in the byte buffer need not suit T's
    // alignment.
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// rtnl_link_stats64 begins rx_packets, tx_packets, rx_bytes, tx_bytes, each 64 bits.
constexpr std::size_t kStatsReceivedAt = 16;
constexpr std::size_t kStatsSentAt = 24;

void ReadAttributes(std::string_view attributes, LinkMessage& message)
{
    std::size_t at = 0;
    while (attributes.size() - at >= sizeof(rtattr)) {
        const auto header = ReadAt<rtattr>(attributes, at);
        // A length below the header size or beyond what is left stops attribute reading, and
        // fields already filled stay.
        if (header.rta_len < sizeof(rtattr) || header.rta_len > attributes.size() - at)
            return;
        const std::string_view payload =
            attributes.substr(at + sizeof(rtattr), header.rta_len - sizeof(rtattr));
        switch (header.rta_type) {
        case IFLA_IFNAME:
            // The name is cut at its first NUL; without one the whole payload is kept.
            message.name = std::string(payload.substr(0, payload.find('\0')));
            break;
        case IFLA_OPERSTATE:
            if (!payload.empty())
                message.operstate = static_cast<std::uint8_t>(payload[0]);
            break;
        case IFLA_STATS64:
            // At least 32 bytes are needed, the end of tx_bytes at offset 24. A shorter payload
            // leaves both counters unset.
            if (payload.size() >= kStatsSentAt + sizeof(std::uint64_t)) {
                message.received = ReadAt<std::uint64_t>(payload, kStatsReceivedAt);
                message.sent = ReadAt<std::uint64_t>(payload, kStatsSentAt);
            }
            break;
        default:
            break;
        }
        at += Aligned(header.rta_len);
    }
}

} // namespace

std::vector<LinkMessage> ParseLinkMessages(std::string_view datagram)
{
    std::vector<LinkMessage> messages;
    std::size_t at = 0;
    while (datagram.size() - at >= sizeof(nlmsghdr)) {
        const auto header = ReadAt<nlmsghdr>(datagram, at);
        if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > datagram.size() - at)
            break;
        const std::string_view body =
            datagram.substr(at + sizeof(nlmsghdr), header.nlmsg_len - sizeof(nlmsghdr));
        if ((header.nlmsg_type == RTM_NEWLINK || header.nlmsg_type == RTM_DELLINK) &&
            body.size() >= sizeof(ifinfomsg)) {
            const auto info = ReadAt<ifinfomsg>(body, 0);
            LinkMessage message;
            message.removed = header.nlmsg_type == RTM_DELLINK;
            message.index = info.ifi_index;
            message.flags = info.ifi_flags;
            // Attributes start after ifinfomsg padded to 4 bytes; a body shorter than that gives
            // an empty attribute list.
            ReadAttributes(body.substr(Aligned(sizeof(ifinfomsg)) <= body.size()
                                           ? Aligned(sizeof(ifinfomsg))
                                           : body.size()),
                           message);
            messages.push_back(std::move(message));
        }
        const std::size_t next = Aligned(header.nlmsg_len);
        // Stops when the padded length reaches the end. Example: a 100-byte datagram holding one
        // 100-byte message ends here, not at the loop test.
        if (next >= datagram.size() - at)
            break;
        at += next;
    }
    return messages;
}

LinkMonitor::~LinkMonitor()
{
    Close();
}

void LinkMonitor::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Reset to -1 so that a second Close, or the destructor after Close, does nothing.
    m_fd = -1;
}

bool LinkMonitor::Open(std::string* error)
{
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl address = {};
    address.nl_family = AF_NETLINK;
    // RTMGRP_LINK subscribes to the link notifications, and nl_pid 0 lets the kernel pick the
    // port.
    address.nl_groups = RTMGRP_LINK;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (error)
            *error =
                std::string("cannot listen to the kernel's link messages: ") + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool LinkMonitor::Wait(std::chrono::milliseconds wait) const
{
    // A negative wait is clamped to 0, so poll returns at once.
    const auto milliseconds = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
    if (m_fd < 0) {
        // Without a socket the wait becomes a plain sleep, so a caller's loop keeps its pace
        // whether or not netlink is open.
        timespec delay{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
        ::nanosleep(&delay, nullptr);
        return false;
    }
    pollfd waitFor{m_fd, POLLIN, 0};
    return ::poll(&waitFor, 1, milliseconds) > 0 && (waitFor.revents & POLLIN);
}

bool LinkMonitor::Read(std::vector<LinkMessage>& out, bool* lost)
{
    if (m_fd < 0)
        return false;
    std::string buffer(kReceiveBuffer, '\0');
    for (;;) {
        sockaddr_nl sender = {};
        socklen_t senderLength = sizeof sender;
        const ssize_t n = ::recvfrom(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The queue is drained, which is the normal way out of the loop.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            // ENOBUFS means the kernel dropped notifications because the receive queue overflowed.
            // Reading goes on, and *lost tells the caller to look at every interface again.
            if (errno == ENOBUFS) {
                if (lost)
                    *lost = true;
                continue;
            }
            return false;
        }
        // Only the kernel speaks for the interfaces.
        if (senderLength != sizeof sender || sender.nl_family != AF_NETLINK || sender.nl_pid != 0)
            continue;
        for (LinkMessage& message :
             ParseLinkMessages(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
            out.push_back(std::move(message));
    }
}

} // namespace dialtally
