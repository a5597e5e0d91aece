#pragma once

#include "log/datetime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace dialtally {

// A session of a link as the logger keeps it: up (its up line shown or waiting), or over and not
// yet delivered (down set). Its bytes are what its counters grew by from up to the last sample,
// the pieces of a counter that was reset added together.
struct KeptLink {
    std::string link;     // its name in the ledger: the interface, the connection
    std::string instance; // tells one appearance of the link from the next; empty: not known
    std::string interfaceName;
    DateTime up;
    DateTime sampled; // the last counter sample
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
    // The interface's counters at the last sample.
    std::uint64_t counterReceived = 0;
    std::uint64_t counterSent = 0;
    std::optional<DateTime> down;

    friend bool operator==(const KeptLink&, const KeptLink&) = default;
};
// More waiting sessions than this are not a place but a broken file.
inline constexpr std::size_t kMaxKeptLinks = 1024;

// A place in the adapter's log: the file (device and inode), the offset up to which its lines
// are delivered, and the bytes just before that offset. A log that was emptied and has grown
// again past the offset still has the same identity; its bytes before the offset tell.
// A place with no file (device and inode 0) is none: a writer that keeps no place in a source
// (the ip-down hook, a run over a whole file) leaves it so when the file held none before.
// A logger that stops while the log's last line has no line end yet keeps its place before that
// line and the line's bytes beside it: the next logger reads the line whole from the file once it
// is finished, or, when the file was replaced or emptied meanwhile, writes the kept bytes.
//
// A source of links (a network interface, NetworkManager) has no file: its place is the sessions
// it has not finished delivering, each kept as a KeptLink beside the place, so that a logger
// killed while a link is up is followed by one that goes on with the same session.
struct SourcePlace {
    dev_t device = 0;
    ino_t inode = 0;
    off_t offset = 0;
    std::string tail;         // at most kPlaceTailBytes
    std::string unfinished{}; // at most kMaxUnfinishedLine; begins at offset
    std::vector<KeptLink> links{};

    bool Known() const { return device != 0 || inode != 0; }
};
inline constexpr std::size_t kPlaceTailBytes = 32;
// An adapter line is a few hundred bytes; the logger cuts a longer "line" without an end at this
// length and writes it as it stands, so an unfinished line never holds more.
inline constexpr std::size_t kMaxUnfinishedLine = 64 * 1024;

// A batch that the logger was appending: the data file it went to, that file's length before
// the batch, the place in the adapter's log once the batch is delivered, and the length of the
// ledger of delivered connections ("Dtally.ppp") before the batch, when the batch appends to it.
struct UnconfirmedBatch {
    dev_t device = 0;
    ino_t inode = 0;
    off_t lengthBefore = 0;
    SourcePlace after;
    off_t ledgerBefore = -1; // -1: the batch appends nothing to the ledger
};

// What "Dtally.pos" holds: the place up to which every line is in the data file (with the bytes
// of an unfinished line, if a stopped logger kept them), and the batch under way, if any. The
// logger writes the batch before it appends and removes it, with the new place, once the batch is
// complete; both under the data lock. So a batch that is still named in the file when the data lock
// is free was cut short by the logger's death.
struct LoggerPosition {
    SourcePlace source;
    std::optional<UnconfirmedBatch> batch;
};

// Empty when there is no position file. A file that does not read as a position also gives none,
// with *error saying why.
std::optional<LoggerPosition> ReadLoggerPosition(const std::string& path,
                                                 std::string* error = nullptr);
// Replaces the file in one step (written aside, then renamed); false with errno set.
bool WriteLoggerPosition(const std::string& path, const LoggerPosition& position);

} // namespace dialtally
