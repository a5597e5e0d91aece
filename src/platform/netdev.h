#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dialtally {

// Network interfaces as the kernel shows them in sysfs: ROOT/class/net/NAME/operstate,
// statistics/rx_bytes and statistics/tx_bytes (ROOT is "/sys"; a test gives a folder of plain
// files). Files are read whole and small, without blocking: a FIFO or a device planted in a
// tree that is not the kernel's neither hangs nor floods the reader.

inline constexpr const char* kSystemSysfsRoot = "/sys";

struct InterfaceReading {
    std::string operstate; // "up", "down", "dormant", "unknown", ...; empty when unreadable
    // For an interface whose driver does not tell its operational state ("unknown", as ppp and
    // many raw-IP modems): up administratively (flags) with a carrier.
    bool upWithCarrier = false;
    std::optional<std::uint64_t> received; // statistics/rx_bytes
    std::optional<std::uint64_t> sent;     // statistics/tx_bytes
    std::string index;                     // ifindex; empty when not there
};

// The interface carries traffic: operational state "up", or "unknown" while up with a carrier.
bool InterfaceIsUp(const InterfaceReading& reading);

// The interfaces' names in ROOT/class/net, sorted; empty when the folder cannot be read.
std::vector<std::string> InterfaceNames(const std::string& sysfsRoot);

// Empty when the interface is not there (its folder is gone).
std::optional<InterfaceReading> ReadInterface(const std::string& sysfsRoot,
                                              const std::string& name);

// Only the counters, for a sample: both or none.
bool ReadInterfaceCounters(const std::string& sysfsRoot, const std::string& name,
                           std::uint64_t& received, std::uint64_t& sent);

// A counter file's text: decimal digits and an optional line end; empty for anything else (a
// number beyond 64 bits too).
std::optional<std::uint64_t> ParseCounterText(std::string_view text);

// One word and an optional line end ("up\n"); empty for anything else.
std::optional<std::string> ParseStateWord(std::string_view text);

// Whether name matches one of the names or shell patterns ("wwan*", fnmatch).
bool InterfaceNameMatches(const std::vector<std::string>& patterns, const std::string& name);

} // namespace dialtally
