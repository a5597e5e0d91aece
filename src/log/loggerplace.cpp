/*
 * Reads and writes the logger's position file as lines of text: a header, one "source" line
 * (device, inode, offset and the tail in hexadecimal), an optional "unfinished" line, one "link"
 * line per kept session and an optional "batch" line. ReadLoggerPosition reads line by line under
 * one validity flag, accepting each kind only in its allowed order and number, and rejects the
 * whole file on an unknown word, a trailing word or a missing source line. WriteLoggerPosition
 * builds the same text in the same order and hands it to ReplaceSmallFile.
 */
#include "log/loggerplace.h"

#include "log/numberword.h"
#include "log/writeall.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace dialtally {
namespace {

const char kPositionHeader[] = "dtallywr position 1";
// A position file is a few hundred bytes, and an unfinished line in hexadecimal beside them;
// anything much larger is not one.
constexpr std::size_t kMaxKeptLinkLine = 512;
// The bound allows two hex digits per byte of an unfinished line, plus one line per kept link:
// 4096 + 2 * 65536 + 1024 * 512 = 659456 bytes.
constexpr std::size_t kMaxPositionFile =
    4096 + 2 * kMaxUnfinishedLine + kMaxKeptLinks * kMaxKeptLinkLine;

std::string HexText(const std::string& bytes)
{
    // Empty bytes become "-" so the field is still one word that the reader's >> can take; FromHex
    // turns "-" back into empty.
    if (bytes.empty())
        return "-";
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    // Each byte becomes two lowercase digits, high nibble first: bytes 0x0a 0xff give "0aff".
    for (const unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}

std::optional<std::string> FromHex(const std::string& text, std::size_t maxBytes)
{
    if (text == "-")
        return std::string();
    // The length is checked before decoding: a 33-byte tail is 66 digits, more than the 64 that
    // kPlaceTailBytes allows, so it is refused.
    if (text.size() % 2 != 0 || text.size() > 2 * maxBytes)
        return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        // The end check refuses a pair in which only the first character is a hex digit, such as
        // "a-".
        if (ec != std::errc() || end != text.data() + i + 2)
            return std::nullopt;
        bytes += static_cast<char>(value);
    }
    return bytes;
}

bool ReadPlace(std::istringstream& in, SourcePlace& place)
{
    std::string tail;
    // The offset must not be negative, and the tail must follow as a word ("-" when empty).
    if (!ReadNumber(in, place.device) || !ReadNumber(in, place.inode) ||
        !ReadNumber(in, place.offset) || place.offset < 0 || !(in >> tail))
        return false;
    const auto bytes = FromHex(tail, kPlaceTailBytes);
    if (!bytes)
        return false;
    place.tail = *bytes;
    return true;
}

// "unfinished HEX", the line after the source's place; older files have none.
bool ReadUnfinishedLine(std::istringstream& in, SourcePlace& place)
{
    std::string text;
    if (!(in >> text))
        return false;
    const auto bytes = FromHex(text, kMaxUnfinishedLine);
    // An empty unfinished line is refused, because the writer leaves the line out in that case.
    if (!bytes || bytes->empty())
        return false;
    place.unfinished = *bytes;
    return true;
}

// " ledger N" after the batch's place, when the batch appends to the ledger.
bool ReadLedgerLength(std::istringstream& in, off_t& length)
{
    std::string word;
    // No word left means the batch appends nothing to the ledger; ledgerBefore keeps its default
    // of -1.
    if (!(in >> word))
        return true;
    return word == "ledger" && ReadNumber(in, length) && length >= 0;
}

// "link LINK INSTANCE INTERFACE UP SAMPLED RECEIVED SENT COUNTER_RECEIVED COUNTER_SENT DOWN|-",
// after the source's place, one per session kept.
bool ReadKeptLink(std::istringstream& in, KeptLink& kept)
{
    // The five text words are read first, then the four counters as numbers, then the down word.
    std::string words[6]; // the last, the down time, is read after the numbers
    for (int i = 0; i < 5; ++i) {
        if (!(in >> words[i]))
            return false;
    }
    const auto link = UnescapedWord(words[0]);
    const auto instance = UnescapedWord(words[1]);
    const auto interfaceName = UnescapedWord(words[2]);
    const auto up = ParseIsoDateTime(words[3], 'T');
    const auto sampled = ParseIsoDateTime(words[4], 'T');
    // The link name must not be empty once unescaped; the instance and the interface may be.
    if (!link || link->empty() || !instance || !interfaceName || !up || !sampled ||
        !ReadNumber(in, kept.received) || !ReadNumber(in, kept.sent) ||
        !ReadNumber(in, kept.counterReceived) || !ReadNumber(in, kept.counterSent) ||
        !(in >> words[5]))
        return false;
    kept.link = *link;
    kept.instance = *instance;
    kept.interfaceName = *interfaceName;
    kept.up = *up;
    kept.sampled = *sampled;
    // "-" leaves down empty, which marks a session that was still up.
    if (words[5] != "-") {
        kept.down = ParseIsoDateTime(words[5], 'T');
        if (!kept.down)
            return false;
    }
    return true;
}

std::string KeptLinkText(const KeptLink& kept)
{
    return "link " + EscapedWord(kept.link) + ' ' + EscapedWord(kept.instance) + ' ' +
           EscapedWord(kept.interfaceName) + ' ' + FormatIsoDateTime(kept.up, 'T') + ' ' +
           FormatIsoDateTime(kept.sampled, 'T') + ' ' + std::to_string(kept.received) + ' ' +
           std::to_string(kept.sent) + ' ' + std::to_string(kept.counterReceived) + ' ' +
           std::to_string(kept.counterSent) + ' ' +
           (kept.down ? FormatIsoDateTime(*kept.down, 'T') : std::string("-")) + '\n';
}

std::string PlaceText(const SourcePlace& place)
{
    return std::to_string(place.device) + ' ' + std::to_string(place.inode) + ' ' +
           std::to_string(place.offset) + ' ' + HexText(place.tail);
}

// Reads at most one byte more than kMaxPositionFile, so a larger file arrives one byte too long
// and the caller refuses it without reading the rest; missing is set only for ENOENT.
bool ReadWholeSmallFile(const std::string& path, std::string& text, bool& missing)
{
    missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        return false;
    }
    text.resize(kMaxPositionFile + 1);
    std::size_t size = 0;
    for (;;) {
        const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            text.resize(size);
            return n == 0;
        }
        size += static_cast<std::size_t>(n);
        // The buffer is full, so the file is at least one byte over the limit; the caller's size
        // check refuses it.
        if (size == text.size()) {
            ::close(fd);
            text.resize(size);
            return true;
        }
    }
}

void SetText(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

} // namespace

std::optional<LoggerPosition> ReadLoggerPosition(const std::string& path, std::string* error)
{
    std::string text;
    bool missing = false;
    if (!ReadWholeSmallFile(path, text, missing)) {
        // A missing file gives no position and no error text, which tells it apart from one that
        // cannot be read.
        if (!missing)
            SetText(error, "cannot read \"" + path + "\": " + std::strerror(errno));
        return std::nullopt;
    }
    std::istringstream in(text);
    std::string line;
    LoggerPosition position;
    bool hasSource = false;
    // The header must be the whole first line; any other first line makes the file invalid.
    bool valid =
        text.size() <= kMaxPositionFile && std::getline(in, line) && line == kPositionHeader;
    while (valid && std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        // A second source line falls to the last branch and makes the file invalid; link lines are
        // taken only after the source, before any batch, and up to kMaxKeptLinks, so a 1025th is
        // refused.
        if (kind == "source" && !hasSource) {
            valid = ReadPlace(fields, position.source);
            hasSource = true;
        } else if (kind == "unfinished" && hasSource && position.source.unfinished.empty()) {
            valid = ReadUnfinishedLine(fields, position.source);
        } else if (kind == "link" && hasSource && !position.batch &&
                   position.source.links.size() < kMaxKeptLinks) {
            KeptLink kept;
            valid = ReadKeptLink(fields, kept);
            position.source.links.push_back(std::move(kept));
        } else if (kind == "batch" && !position.batch) {
            UnconfirmedBatch batch;
            valid = ReadNumber(fields, batch.device) && ReadNumber(fields, batch.inode) &&
                    ReadNumber(fields, batch.lengthBefore) && batch.lengthBefore >= 0 &&
                    ReadPlace(fields, batch.after) && ReadLedgerLength(fields, batch.ledgerBefore);
            position.batch = batch;
        } else {
            // Only a blank line passes here; any other word, or a kind out of its order,
            // invalidates the file.
            valid = kind.empty();
        }
        std::string rest;
        // A word left after a line's fields makes the file invalid.
        if (valid && (fields >> rest))
            valid = false;
    }
    if (!valid || !hasSource) {
        SetText(error, "\"" + path + "\" does not hold a logger position");
        return std::nullopt;
    }
    return position;
}

bool WriteLoggerPosition(const std::string& path, const LoggerPosition& position)
{
    std::string text =
        std::string(kPositionHeader) + "\nsource " + PlaceText(position.source) + '\n';
    // The line is written only when there are bytes, matching the reader's refusal of an empty
    // one.
    if (!position.source.unfinished.empty())
        text += "unfinished " + HexText(position.source.unfinished) + '\n';
    // The links of the place after a batch are not written: a batch cut short goes back to the
    // place before it, whose links are these.
    for (const KeptLink& kept : position.source.links)
        text += KeptLinkText(kept);
    if (position.batch) {
        const UnconfirmedBatch& batch = *position.batch;
        text += "batch " + std::to_string(batch.device) + ' ' + std::to_string(batch.inode) + ' ' +
                std::to_string(batch.lengthBefore) + ' ' + PlaceText(batch.after);
        // A ledgerBefore of -1 leaves the ledger part out, so the reader restores -1.
        if (batch.ledgerBefore >= 0)
            text += " ledger " + std::to_string(batch.ledgerBefore);
        text += '\n';
    }
    // Not forced to disk: it is written after every batch, and a killed logger, which the kept
    // place is for, leaves what it wrote in the system's cache.
    return ReplaceSmallFile(path, text, false);
}

} // namespace dialtally
