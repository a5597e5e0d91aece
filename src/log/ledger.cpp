/*
 * Reads and writes the ledger's lines and keeps an index of them in memory, so that a delivery can
 * ask whether a connection already went out. LedgerLine and ParseLedgerLine convert between an
 * entry and its "OWNER UP DOWN" text, with "-" as the down field of an open line. Refresh reads
 * only the bytes appended since its previous call, parses each complete line and files it through
 * Add: open lines in one list, whole entries by link name or by pid. Holds, HoldsOpen and
 * OpenLineFor query that index, so they see nothing until Refresh has run; m_readTo links one
 * Refresh to the next.
 */
#include "log/ledger.h"

#include "log/numberword.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dialtally {
namespace {

// "YYYY-MM-DDThh:mm:ss"
constexpr std::size_t kTimeLength = 19;
constexpr std::string_view kLinkPrefix = "link:";

std::optional<DateTime> ParseTime(std::string_view text)
{
    return ParseIsoDateTime(text, 'T');
}

// The first word: a process id, or "link:NAME".
bool ParseOwner(std::string_view word, LedgerEntry& entry)
{
    // A word with the prefix is always taken as a link name, even when the rest is digits; an
    // empty name or one that does not unescape rejects the whole line.
    if (word.starts_with(kLinkPrefix)) {
        const auto link = UnescapedWord(word.substr(kLinkPrefix.size()));
        if (!link || link->empty())
            return false;
        entry.link = *link;
        return true;
    }
    // The whole word must be consumed: "12x" stops at 'x' and fails. from_chars accepts a leading
    // minus, so "-5" parses and only the sign check rejects it; "0" is accepted as the unknown
    // process.
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), entry.pid);
    return ec == std::errc() && end == word.data() + word.size() && entry.pid >= 0;
}

} // namespace

std::string LedgerLine(const LedgerEntry& entry)
{
    // With a link the pid is not written, so a link entry always reads back with pid 0.
    const std::string owner = entry.link.empty()
                                  ? std::to_string(entry.pid)
                                  : std::string(kLinkPrefix) + EscapedWord(entry.link);
    // An open entry writes "-" whatever its down value holds; ParseLedgerLine then sets down to
    // up.
    return owner + ' ' + FormatIsoDateTime(entry.up, 'T') + ' ' +
           (entry.open ? std::string("-") : FormatIsoDateTime(entry.down, 'T')) + '\n';
}

std::optional<LedgerEntry> ParseLedgerLine(std::string_view line)
{
    // Any run of trailing CR and LF is dropped, so a line passed with its line end, or with CRLF,
    // still parses.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    LedgerEntry entry;
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos || !ParseOwner(line.substr(0, blank), entry))
        return std::nullopt;
    const std::string_view times = line.substr(blank + 1);
    // Open form: exactly 19 + 2 = 21 characters after the owner, ending in " -".
    if (times.size() == kTimeLength + 2 && times.ends_with(" -")) {
        const auto up = ParseTime(times.substr(0, kTimeLength));
        if (!up)
            return std::nullopt;
        entry.up = *up;
        entry.down = *up;
        entry.open = true;
        return entry;
    }
    // Whole form: 19 + 1 + 19 = 39 characters with the blank at index 19; any other length or
    // separator fails.
    if (times.size() != 2 * kTimeLength + 1 || times[kTimeLength] != ' ')
        return std::nullopt;
    const auto up = ParseTime(times.substr(0, kTimeLength));
    const auto down = ParseTime(times.substr(kTimeLength + 1));
    if (!up || !down)
        return std::nullopt;
    entry.up = *up;
    entry.down = *down;
    return entry;
}

bool SameConnection(const LedgerEntry& a, const LedgerEntry& b)
{
    if (a.link != b.link)
        return false;
    // Pid 0 on either side matches any pid. The test below rejects spans that only touch: a from
    // 10:00 to 11:00 and b from 11:00 to 12:00 give a.up < b.down true but b.up < a.down false,
    // and neither ends nor begins are equal.
    if (a.pid != b.pid && a.pid != 0 && b.pid != 0)
        return false;
    // Spans that only touch belong to two connections: pppd ended one where it began the next.
    // The same end is the same connection: a connection rebuilt from its closing lines ends at
    // the very line that ended it when its start was read.
    return a.up == b.up || a.down == b.down || (a.up < b.down && b.up < a.down);
}

// m_skipped survives, so SkippedLines keeps counting across a reread from the start.
void Ledger::Clear()
{
    m_byPid.clear();
    m_byLink.clear();
    m_openLines.clear();
    m_size = 0;
    m_readTo = 0;
}

bool Ledger::Refresh(const std::string& path, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is an empty ledger, not an error; clearing forgets entries read from a
        // file that has since been removed.
        if (errno == ENOENT) {
            Clear();
            return true;
        }
        if (error)
            *error = "cannot read the ledger \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    struct stat info;
    // If fstat fails the old position is kept and reading goes on from it.
    if (::fstat(fd, &info) == 0 && info.st_size < m_readTo)
        Clear();
    std::string text;
    char block[64 * 1024];
    for (;;) {
        // The offset is the saved position plus what this call has already collected; the loop
        // stops only at end of file.
        const ssize_t n =
            ::pread(fd, block, sizeof block, m_readTo + static_cast<off_t>(text.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = "cannot read the ledger \"" + path + "\": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // Up to the last line end: a line being appended right now is read next time.
    std::size_t at = 0;
    // Only text up to the last '\n' is parsed. For "A\nB" at ends at 2, so m_readTo grows by 2 and
    // "B" is read again next time, once its line end has arrived.
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        if (const auto entry = ParseLedgerLine(std::string_view(text).substr(at, end - at)))
            Add(*entry);
        else
            ++m_skipped;
    }
    m_readTo += static_cast<off_t>(at);
    return true;
}

bool Ledger::Holds(const LedgerEntry& entry) const
{
    const auto matches = [&entry](const std::vector<LedgerEntry>& entries) {
        for (const LedgerEntry& held : entries) {
            if (SameConnection(held, entry))
                return true;
        }
        return false;
    };
    // Link sessions are looked up only among their own link, and the pid buckets below never hold
    // link entries, so the two kinds never match. Open lines live apart and are never checked
    // here.
    if (!entry.link.empty()) {
        const auto own = m_byLink.find(entry.link);
        return own != m_byLink.end() && matches(own->second);
    }
    // An unknown process may be any process, so every pid bucket is searched.
    if (entry.pid == 0) {
        for (const auto& [pid, entries] : m_byPid) {
            if (matches(entries))
                return true;
        }
        return false;
    }
    const auto own = m_byPid.find(entry.pid);
    // Entries whose process was unknown can match a known one, so bucket 0 is searched as well.
    const auto unknown = m_byPid.find(0);
    return (own != m_byPid.end() && matches(own->second)) ||
           (unknown != m_byPid.end() && matches(unknown->second));
}

void Ledger::Add(const LedgerEntry& entry)
{
    if (entry.open)
        m_openLines.push_back(entry);
    else if (!entry.link.empty())
        m_byLink[entry.link].push_back(entry);
    else
        m_byPid[entry.pid].push_back(entry);
    // Counts every parsed line, open lines included.
    ++m_size;
}

bool Ledger::HoldsOpen(std::int64_t pid, DateTime up, std::string_view link) const
{
    // Exact equality of all three fields; none of SameConnection's tolerance applies.
    return std::any_of(m_openLines.begin(), m_openLines.end(), [&](const LedgerEntry& open) {
        return open.pid == pid && open.up == up && open.link == link;
    });
}

const std::vector<LedgerEntry>* Ledger::WholeOf(const LedgerEntry& entry) const
{
    if (!entry.link.empty()) {
        const auto own = m_byLink.find(entry.link);
        return own != m_byLink.end() ? &own->second : nullptr;
    }
    // Only the exact pid's bucket: whole entries with pid 0 are not found for a known pid.
    const auto own = m_byPid.find(entry.pid);
    return own != m_byPid.end() ? &own->second : nullptr;
}

std::optional<LedgerEntry> Ledger::OpenLineFor(const LedgerEntry& entry, std::int64_t openPid,
                                               bool exact) const
{
    // An open line counts as followed once a whole entry in its bucket has the same up time.
    const auto followed = [this](const LedgerEntry& open) {
        const std::vector<LedgerEntry>* whole = WholeOf(open);
        return whole && std::any_of(whole->begin(), whole->end(),
                                    [&](const LedgerEntry& done) { return done.up == open.up; });
    };
    std::optional<LedgerEntry> found;
    int near = 0;
    for (const LedgerEntry& open : m_openLines) {
        if (open.link != entry.link)
            continue;
        // An exact match wins at once, even when near candidates were seen earlier.
        if (open.pid == openPid && open.up == entry.up && !followed(open))
            return open;
        // Near match: the open line's up lies from kOpenLineLead seconds before entry's up up to
        // that up, and before its down. With entry.up at 10:02:00 an open line at 10:00:30, 90
        // seconds earlier, qualifies. The pid is not compared here.
        if (!exact && open.up.seconds <= entry.up.seconds &&
            open.up.seconds >= entry.up.seconds - kOpenLineLead && open.up < entry.down &&
            !followed(open)) {
            found = open;
            ++near;
        }
    }
    // Two or more near candidates are ambiguous and give nothing.
    return near == 1 ? found : std::nullopt;
}

} // namespace dialtally
