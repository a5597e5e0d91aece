/*
 * Reads network interface state from a sysfs tree. Names come from ROOT/class/net, and each
 * interface's operstate, flags, carrier, byte counters and ifindex are small attribute files.
 * ReadAttribute reads each one whole, and strict parsers check it. A file that is missing, too
 * long, not regular or malformed leaves only its own field empty, not the whole reading.
 * InterfaceIsUp combines operstate with the flags and carrier fallback, and InterfaceNameMatches
 * filters names by shell pattern.
 */
#include "platform/netdev.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dialtally {
namespace {

// A sysfs attribute is a line of a few bytes; anything longer is not one.
constexpr std::size_t kMaxAttribute = 64;
constexpr unsigned kInterfaceUpFlag = 0x1; // IFF_UP

std::string NetFolder(const std::string& sysfsRoot)
{
    return sysfsRoot + "/class/net";
}

// The whole small file, or empty when it cannot be read, is not a regular file or is too long.
std::optional<std::string> ReadAttribute(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info;
    std::optional<std::string> text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // One byte of room past kMaxAttribute lets an overlong file be noticed. Once 65 bytes are
        // in, size passes the limit and text stays empty.
        char buffer[kMaxAttribute + 1];
        std::size_t size = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buffer + size, sizeof buffer - size);
            if (n < 0 && errno == EINTR)
                continue;
            // Only end of file yields text; a read error leaves it empty.
            if (n <= 0) {
                if (n == 0)
                    text = std::string(buffer, size);
                break;
            }
            size += static_cast<std::size_t>(n);
            if (size > kMaxAttribute)
                break;
        }
    }
    ::close(fd);
    return text;
}

std::string_view WithoutLineEnd(std::string_view text)
{
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> ReadCounter(const std::string& path)
{
    const auto text = ReadAttribute(path);
    return text ? ParseCounterText(*text) : std::nullopt;
}

} // namespace

std::optional<std::uint64_t> ParseCounterText(std::string_view text)
{
    text = WithoutLineEnd(text);
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t value = 0;
    // from_chars reports an error for a value beyond 2^64-1, such as "18446744073709551616", and
    // the result is then empty.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::string> ParseStateWord(std::string_view text)
{
    text = WithoutLineEnd(text);
    // Only lowercase letters, digits, '-' and '_' are allowed, so "Up" or "up down" are rejected.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        }))
        return std::nullopt;
    return std::string(text);
}

bool InterfaceIsUp(const InterfaceReading& reading)
{
    // Example: operstate "unknown" with flags 0x1003 and carrier 1 counts as up, but "unknown"
    // without a carrier does not.
    return reading.operstate == "up" || (reading.operstate == "unknown" && reading.upWithCarrier);
}

std::vector<std::string> InterfaceNames(const std::string& sysfsRoot)
{
    std::vector<std::string> names;
    DIR* folder = ::opendir(NetFolder(sysfsRoot).c_str());
    if (!folder)
        return names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(folder);
    // readdir returns names in no set order, so they are sorted to give callers a stable list.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<InterfaceReading> ReadInterface(const std::string& sysfsRoot, const std::string& name)
{
    const std::string folder = NetFolder(sysfsRoot) + '/' + name;
    struct stat info;
    // The kernel's entries are links to the device's folder: followed, as the kernel means.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == ".." ||
        ::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    InterfaceReading reading;
    if (const auto text = ReadAttribute(folder + "/operstate"))
        reading.operstate = ParseStateWord(*text).value_or(std::string());
    // Flags and carrier are read only for "unknown"; for any other state upWithCarrier stays
    // false.
    if (reading.operstate == "unknown") {
        const auto flags = ReadAttribute(folder + "/flags");
        const auto carrier = ReadAttribute(folder + "/carrier");
        unsigned value = 0;
        const std::string_view flagText = flags ? WithoutLineEnd(*flags) : std::string_view();
        // flags is hexadecimal with a 0x prefix, such as "0x1003", and the digits after the prefix
        // must parse for the up bit to be tested.
        const bool hex =
            flagText.starts_with("0x") &&
            std::from_chars(flagText.data() + 2, flagText.data() + flagText.size(), value, 16).ec ==
                std::errc();
        // carrier is parsed as a counter, so only the text "1", with an optional line end, counts
        // as a carrier.
        reading.upWithCarrier = hex && (value & kInterfaceUpFlag) && carrier &&
                                ParseCounterText(*carrier) == std::uint64_t{1};
    }
    reading.received = ReadCounter(folder + "/statistics/rx_bytes");
    reading.sent = ReadCounter(folder + "/statistics/tx_bytes");
    // ifindex is stored rendered again from its parsed value, so "007" becomes "7" and anything
    // not numeric leaves index empty.
    if (const auto index = ReadAttribute(folder + "/ifindex"); index && ParseCounterText(*index))
        reading.index = std::to_string(*ParseCounterText(*index));
    return reading;
}

bool ReadInterfaceCounters(const std::string& sysfsRoot, const std::string& name,
                           std::uint64_t& received, std::uint64_t& sent)
{
    // Same name check as ReadInterface, but without a stat of the folder: a missing interface
    // shows up as failed counter reads.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    const std::string statistics = NetFolder(sysfsRoot) + '/' + name + "/statistics/";
    const auto rx = ReadCounter(statistics + "rx_bytes");
    const auto tx = ReadCounter(statistics + "tx_bytes");
    // Both or none: one missing counter discards the other.
    if (!rx || !tx)
        return false;
    received = *rx;
    sent = *tx;
    return true;
}

bool InterfaceNameMatches(const std::vector<std::string>& patterns, const std::string& name)
{
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        // FNM_PERIOD keeps a pattern such as "*" from matching a name that begins with a dot.
        return ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0;
    });
}

} // namespace dialtally
