#pragma once

#include "log/datetime.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace dialtally {

// The ledger "Dtally.ppp" beside the data file: every pppd connection that reached the data file,
// one line each, "PID UP DOWN" with the times as YYYY-MM-DDThh:mm:ss, appended in the same batch
// as the connection's lines. Whoever delivers a connection (the logger following a syslog, a run
// over a whole file, the ip-down hook) first looks it up here, so that no connection reaches the
// data file twice, whichever way and however often it is read.
//
// A connection whose up line went out while it was still up (a logger following pppd shows the
// open connection at once) has an open line first, "PID UP -"; its whole line follows with the
// rest of its lines, with the same up time. A whole connection that finds its open line delivers
// only the rest of its lines: the up line is in the data file already.
//
// A session of a link that is not pppd's (a network interface, a NetworkManager connection) is
// named by its link instead of a process: "link:wwan0 UP DOWN", the name escaped as one word
// (EscapedWord). Sessions of two links never match each other, nor a pppd connection.
struct LedgerEntry {
    std::int64_t pid = 0; // 0: the source did not tell
    DateTime up;
    DateTime down;
    bool open = false;  // only its up line was delivered; down is up
    std::string link{}; // empty: a pppd connection

    friend bool operator==(const LedgerEntry&, const LedgerEntry&) = default;
};

std::string LedgerLine(const LedgerEntry& entry); // with its line end
std::optional<LedgerEntry> ParseLedgerLine(std::string_view line);

// How long before the up time of a whole connection the open line of the same connection may
// stand: pppd counts a connection's length (the ip-down hook's CONNECT_TIME, "Connect time") from
// the moment the network came up, after the "Connect:" line that the open line has.
inline constexpr std::int64_t kOpenLineLead = 120;

// Two entries name the same connection when they are of the same link (none for pppd's), come
// from the same pppd process (or one does
// not know its process) and their times overlap or they end or begin at the same second: one
// pppd process carries one connection at a time. The times need not be equal: the ip-down hook
// knows the connection's length from pppd to the second, a connection rebuilt from its closing
// lines to six seconds, and the hook's up time is when the link came up, a few seconds after the
// "Connect:" line.
bool SameConnection(const LedgerEntry& a, const LedgerEntry& b);

// The ledger as read so far; what this process appends is read back like everything else. The
// file only grows, except that a batch cut short is taken back: a file shorter than what was read
// is read again from the start.
class Ledger {
public:
    // Reads what was appended since the last call. A line that does not read as an entry is
    // skipped and counted. False with *error when the file exists but cannot be read.
    bool Refresh(const std::string& path, std::string* error = nullptr);
    // Whether a whole connection like entry was delivered (open lines do not count).
    bool Holds(const LedgerEntry& entry) const;
    // Whether the up line of the connection that pppd process pid (or the link) began at up went
    // out.
    bool HoldsOpen(std::int64_t pid, DateTime up, std::string_view link = {}) const;
    // The open line, not yet followed by its whole line (the same process and up time), that the
    // whole connection
    // entry continues: the same process and up time; or, unless exact (entry's up time is that of
    // its "Connect:"), the one open line whose up time lies up to kOpenLineLead before entry's (a
    // connection told by the hook, or rebuilt from its length).
    std::optional<LedgerEntry> OpenLineFor(const LedgerEntry& entry, std::int64_t openPid,
                                           bool exact) const;
    std::size_t Size() const { return m_size; }
    std::int64_t SkippedLines() const { return m_skipped; }

private:
    void Add(const LedgerEntry& entry);
    void Clear();

    const std::vector<LedgerEntry>* WholeOf(const LedgerEntry& entry) const;

    std::map<std::int64_t, std::vector<LedgerEntry>> m_byPid;
    std::map<std::string, std::vector<LedgerEntry>, std::less<>> m_byLink;
    std::vector<LedgerEntry> m_openLines;
    std::size_t m_size = 0;
    off_t m_readTo = 0;
    std::int64_t m_skipped = 0;
};

} // namespace dialtally
