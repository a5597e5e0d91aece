/*
 * Reads and writes the small journal an update keeps beside its work file: a header line, a "log"
 * line with the session log's device, inode and length, and a "path" line with its path in hex.
 * Writing builds the three lines and replaces the journal as a whole. Reading takes at most one
 * byte past the size limit from a regular file and parses it strictly. A missing journal gives
 * none and no damage; an unreadable or malformed one gives none, sets damaged and, if asked, a
 * reason.
 */
#include "log/updatejournal.h"

#include "log/numberword.h"
#include "log/writeall.h"
#include "platform/files.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace dialtally {
namespace {

const char kHeader[] = "dialtally update journal 1";
constexpr std::size_t kMaxJournal = 8192;

// Each byte becomes two lowercase digits, high half first (byte 0x2f gives "2f"), so a path
// holding spaces or line ends still reads back as one word.
std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}

// Odd lengths fail, and each pair must be wholly hex digits; bytes is cleared first, so on failure
// it holds only the pairs read so far.
bool FromHex(const std::string& text, std::string& bytes)
{
    if (text.size() % 2 != 0)
        return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (ec != std::errc() || end != text.data() + i + 2)
            return false;
        bytes += static_cast<char>(value);
    }
    return true;
}

bool ReadAll(const std::string& path, std::string& text, int& error)
{
    // A link or a FIFO in the journal's place is not a journal; a FIFO would hang the update.
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) {
        error = errno;
        return false;
    }
    // One byte more than a journal can hold tells a file that is too long.
    text.assign(kMaxJournal + 1, '\0');
    std::size_t size = 0;
    error = 0;
    // Stops at end of file, at an error or when the buffer is full; EINTR retries the read.
    while (size < text.size()) {
        const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(size);
    return error == 0;
}

std::optional<UpdateJournal> Parse(const std::string& text)
{
    std::istringstream in(text);
    std::string header, logLine, pathLine, rest;
    // After three lines, any further non-blank text (in >> rest) rejects the journal, as does a
    // text over kMaxJournal.
    if (text.size() > kMaxJournal || !std::getline(in, header) || header != kHeader ||
        !std::getline(in, logLine) || !std::getline(in, pathLine) || (in >> rest))
        return std::nullopt;
    UpdateJournal journal;
    std::istringstream log(logLine), path(pathLine);
    std::string word, hex, extra;
    // Exactly "log", device, inode and a non-negative length; a fourth number makes it damaged.
    if (!(log >> word) || word != "log" || !ReadNumber(log, journal.device) ||
        !ReadNumber(log, journal.inode) || !ReadNumber(log, journal.length) || journal.length < 0 ||
        (log >> extra))
        return std::nullopt;
    if (!(path >> word) || word != "path" || !(path >> hex) || (path >> extra) ||
        !FromHex(hex, journal.logPath) || journal.logPath.empty())
        return std::nullopt;
    return journal;
}

} // namespace

std::optional<UpdateJournal> ReadUpdateJournal(const std::string& path, bool* damaged,
                                               std::string* error)
{
    *damaged = false;
    std::string text;
    int readError = 0;
    if (!ReadAll(path, text, readError)) {
        // No journal file means no interrupted update to finish, so this is not damage.
        if (readError == ENOENT)
            return std::nullopt;
        *damaged = true;
        if (error)
            *error = readError == EINVAL ? "it is " + NonRegularKind(path) + ", not a file"
                                         : std::string(std::strerror(readError));
        return std::nullopt;
    }
    std::optional<UpdateJournal> journal = Parse(text);
    if (!journal) {
        *damaged = true;
        if (error)
            *error = "it does not hold a session log and its length";
    }
    return journal;
}

bool WriteUpdateJournal(const std::string& path, const UpdateJournal& journal)
{
    // Example: device 2049, inode 12, length 140 and path "/a" give lines "log 2049 12 140" and
    // "path 2f61".
    const std::string text = std::string(kHeader) + "\nlog " + std::to_string(journal.device) +
                             ' ' + std::to_string(journal.inode) + ' ' +
                             std::to_string(journal.length) + "\npath " + Hex(journal.logPath) +
                             '\n';
    // On disk before the data file is renamed: after a power failure a work file without its
    // journal could not be told from one that was never started.
    return ReplaceSmallFile(path, text, true);
}

} // namespace dialtally
