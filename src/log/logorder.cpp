#include "log/logorder.h"

#include "log/numberword.h"
#include "log/writeall.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace dialtally {
namespace {

const char kOrderHeader[] = "dialtally order 1";
// The log's last records that the update reads first; sessions are some twenty records long, so
// this holds the last few dozen of them.
constexpr std::size_t kFirstWindow = 512;

// What BuildSessions knows after an event, as far as it decides where a session begins.
struct BuildState {
    bool firstStart = true;
    bool inSession = false;
    bool hasUp = false;   // the current entry's connect time holds a date-time
    bool hasDown = false; // ... and its disconnect time
    // The next start, whatever its code, makes a new entry.
    bool Closed() const { return !inSession && hasDown; }
};

// Feeds one event through the rules of BuildSessions; true when it begins an entry of its own (a
// new entry, or the first start, which takes over entry 0).
bool Feed(BuildState& s, const LogEvent& event)
{
    const int code = event.iCode;
    if (s.inSession && IsRestartCode(code)) {
        s.hasDown = s.hasUp;
        s.inSession = false;
    }
    if (!s.inSession && IsStartCode(code)) {
        bool begins = false;
        if (s.firstStart) {
            s.firstStart = false;
            begins = true;
        } else if (s.hasDown) {
            s.hasDown = false;
            begins = true;
        }
        s.hasUp = EventTime(event).has_value();
        s.inSession = true;
        return begins;
    }
    if (IsEndCode(code)) {
        s.hasDown = EventTime(event).has_value();
        s.inSession = false;
    } else if (IsCounterCode(code)) {
        s.inSession = false;
    }
    return false;
}

// A run of events that moves as a whole: one session, or sessions that cannot be parted.
struct Unit {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::int64_t key = 0; // the time of its start, in seconds
    bool pinned = false;
};

// events[0, headEnd) stays where it is; the units follow it, in file order, up to the end.
struct Split {
    std::size_t headEnd = 0;
    std::vector<Unit> units;
};

// Splits events[from, end) into sessions, BuildSessions standing in state before events[from].
// The events before the first session that begins there, and those before from, are the head.
Split SplitUnits(std::span<const LogEvent> events, std::size_t from, BuildState state)
{
    const bool fileStart = state.firstStart;
    std::vector<std::size_t> begins;
    std::vector<bool> closedBefore; // of the run that ends where each session begins
    for (std::size_t i = from; i < events.size(); ++i) {
        const bool closed = state.Closed();
        if (Feed(state, events[i])) {
            begins.push_back(i);
            closedBefore.push_back(closed);
        }
    }
    closedBefore.push_back(state.Closed()); // of the last run
    Split split;
    if (begins.empty()) {
        split.headEnd = events.size();
        return split;
    }
    // At the start of the file with events before the first start, the first session stays
    // behind them; a head that is not closed holds on to the session after it.
    std::size_t next = fileStart && begins[0] > 0 ? 1 : 0;
    if (!(fileStart && begins[0] == 0)) {
        while (next < begins.size() && !closedBefore[next])
            ++next;
    }
    split.headEnd = next < begins.size() ? begins[next] : events.size();
    std::int64_t lastKey = std::numeric_limits<std::int64_t>::min();
    while (next < begins.size()) {
        Unit unit;
        unit.begin = begins[next];
        // A session that is not closed takes the next one with it.
        std::size_t last = next;
        while (last + 1 < begins.size() && !closedBefore[last + 1])
            ++last;
        unit.end = last + 1 < begins.size() ? begins[last + 1] : events.size();
        unit.pinned = last + 1 == begins.size() && !closedBefore[last + 1];
        // A start without a usable time keeps its place behind the session before it.
        const std::optional<DateTime> start = EventTime(events[unit.begin]);
        unit.key = start ? start->seconds : lastKey;
        lastKey = unit.key;
        split.units.push_back(unit);
        next = last + 1;
    }
    return split;
}

// The units from first on in the order of their start, stable; a pinned unit stays last.
std::vector<Unit> SortedFrom(const std::vector<Unit>& units, std::size_t first)
{
    std::vector<Unit> sorted(units.begin() + static_cast<std::ptrdiff_t>(first), units.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const Unit& a, const Unit& b) {
        if (a.pinned != b.pinned)
            return b.pinned;
        return a.key < b.key;
    });
    return sorted;
}

std::int64_t CountMoved(const std::vector<Unit>& units, std::size_t first,
                        const std::vector<Unit>& sorted)
{
    std::int64_t moved = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i)
        moved += sorted[i].begin != units[first + i].begin ? 1 : 0;
    return moved;
}

std::string SystemText(const std::string& action, const std::string& path, int error)
{
    return "Cannot " + action + " \"" + path + "\": " + std::strerror(error);
}

bool ReadAt(int fd, unsigned char* bytes, std::size_t length, off_t offset)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(fd, bytes + done, length - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool ReadRecords(int fd, std::int64_t first, std::int64_t count, std::vector<LogEvent>& events,
                 int* error)
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * kLogRecordSize);
    if (!ReadAt(fd, bytes.data(), bytes.size(),
                static_cast<off_t>(first * static_cast<std::int64_t>(kLogRecordSize)))) {
        *error = errno;
        return false;
    }
    events.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < events.size(); ++i)
        events[i] = DecodeRecord(bytes.data() + i * kLogRecordSize);
    return true;
}

bool WriteAt(int fd, const std::string& bytes, off_t offset)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                   offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The session log opened for reading and rewriting in place: the update's own descriptor
// appends, and an appending descriptor writes at the end whatever the offset.
class LogFile {
public:
    ~LogFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Open(const std::string& path, int* error)
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        struct stat info;
        if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
            *error = errno;
            return false;
        }
        if (!S_ISREG(info.st_mode)) {
            *error = EINVAL;
            return false;
        }
        m_device = info.st_dev;
        m_inode = info.st_ino;
        m_size = info.st_size;
        return true;
    }
    int Fd() const { return m_fd; }
    dev_t Device() const { return m_device; }
    ino_t Inode() const { return m_inode; }
    off_t Size() const { return m_size; }

private:
    int m_fd = -1;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    off_t m_size = 0;
};

// The sorted tail of the log and where it goes.
struct Rewrite {
    off_t from = 0;
    std::string bytes;
    std::int64_t moved = 0;
};

enum class Window { Done, Wider };

// The window's events in their new order: positions before from keep their event; from there on,
// position from + i takes events[order[i]].
struct Plan {
    std::size_t from = 0;
    std::vector<std::size_t> order;
    std::int64_t moved = 0;
    std::vector<Unit> units;     // the window's sessions from the first one known, before sorting
    std::size_t firstSorted = 0; // units from here on were sorted
    std::vector<Unit> sorted;
};

// Looks at the records from windowStart to the end, of which those from newFrom on are new.
// Done with plan->order empty when the log is in order; Wider when the window does not reach back
// to a session that starts no later than the new ones.
Window PlanRewrite(std::span<const LogEvent> events, std::int64_t windowStart, std::size_t newFrom,
                   Plan* plan)
{
    *plan = Plan();
    plan->from = events.size();
    BuildState state;
    std::size_t from = 0;
    if (windowStart > 0) {
        // After an end event BuildSessions' state is known (given that a start came before it).
        bool started = false;
        std::size_t sync = events.size();
        for (std::size_t i = 0; i < events.size() && sync == events.size(); ++i) {
            if (IsStartCode(events[i].iCode))
                started = true;
            else if (started && IsEndCode(events[i].iCode))
                sync = i;
        }
        if (sync >= newFrom)
            return Window::Wider;
        state.firstStart = false;
        state.hasDown = EventTime(events[sync]).has_value();
        from = sync + 1;
    }
    Split split = SplitUnits(events, from, state);
    if (split.headEnd > newFrom && windowStart > 0)
        return Window::Wider;
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    for (const Unit& unit : split.units) {
        if (unit.end > newFrom && !unit.pinned)
            earliest = std::min(earliest, unit.key);
    }
    std::size_t first = 0;
    while (first < split.units.size() && !split.units[first].pinned &&
           split.units[first].key <= earliest)
        ++first;
    // Only a session of the window that starts no later tells that none before it is later.
    if (first == 0 && windowStart > 0 && first < split.units.size())
        return Window::Wider;
    plan->units = std::move(split.units);
    plan->firstSorted = first;
    plan->sorted = SortedFrom(plan->units, first);
    plan->moved = CountMoved(plan->units, first, plan->sorted);
    if (plan->moved == 0)
        return Window::Done;
    plan->from = plan->units[first].begin;
    for (const Unit& unit : plan->sorted) {
        for (std::size_t i = unit.begin; i < unit.end; ++i)
            plan->order.push_back(i);
    }
    return Window::Done;
}

// Where the event at position index of the window stands after the plan.
std::size_t PlacedAt(const Plan& plan, std::size_t index)
{
    if (index < plan.from)
        return index;
    for (std::size_t i = 0; i < plan.order.size(); ++i) {
        if (plan.order[i] == index)
            return plan.from + i;
    }
    return index;
}

// The session (its positions after the plan) that holds the event at position index of the
// window; empty when it is the log's last one, or none.
std::optional<std::pair<std::size_t, std::size_t>>
SessionBeforeEnd(const Plan& plan, std::size_t index, std::size_t size)
{
    for (const Unit& unit : plan.units) {
        if (index < unit.begin || index >= unit.end)
            continue;
        const std::size_t begin = PlacedAt(plan, unit.begin);
        const std::size_t end = begin + (unit.end - unit.begin);
        if (end >= size)
            return std::nullopt;
        return std::make_pair(begin, end);
    }
    return std::nullopt;
}

bool ReadSmallFile(const std::string& path, std::string& text, int* error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = fd < 0 ? errno : EINVAL;
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    text.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    ::close(fd);
    return true;
}

const char kKeptHeader[] = "dialtally last session 1";

// The session that an update delivered last and put in its place before the log's end, in the
// log as that update left it (its identity and size), as byte offsets.
struct KeptSession {
    dev_t device = 0;
    ino_t inode = 0;
    off_t logSize = 0;
    std::int64_t begin = 0;
    std::int64_t end = 0;
};

std::string PendingPath(const std::string& keptPath)
{
    return keptPath + ".next";
}

// Only for the log as it was when the session was kept: anything that changed it since (another
// update, a deletion, an edit) makes the record stale.
std::optional<KeptSession> ReadKeptSession(const std::string& path, dev_t device, ino_t inode,
                                           off_t logSize)
{
    std::string text;
    int failure = 0;
    if (!ReadSmallFile(path, text, &failure) || text.size() > 200)
        return std::nullopt;
    std::istringstream line(text);
    std::string word;
    std::string header;
    for (int i = 0; i < 4 && line >> word; ++i)
        header += (i > 0 ? " " : "") + word;
    KeptSession kept;
    if (header != kKeptHeader || !ReadNumber(line, kept.device) || !ReadNumber(line, kept.inode) ||
        !ReadNumber(line, kept.logSize) || !ReadNumber(line, kept.begin) ||
        !ReadNumber(line, kept.end))
        return std::nullopt;
    const std::int64_t record = static_cast<std::int64_t>(kLogRecordSize);
    if (kept.device != device || kept.inode != inode || kept.logSize != logSize || kept.begin < 0 ||
        kept.begin >= kept.end || kept.end >= logSize || kept.begin % record != 0 ||
        kept.end % record != 0)
        return std::nullopt;
    return kept;
}

// The common case: the sessions that the new records begin, and the last ones before them, start
// in the order of time. Read in blocks and not kept, so that a large update costs little more
// than reading back what it wrote. True only when nothing can have to move; the starts of
// sessions that BuildSessions would keep together are compared too, so a doubt goes to the plan.
bool AppendedInOrder(int fd, std::int64_t appended, std::int64_t total)
{
    const std::int64_t windowStart =
        std::max<std::int64_t>(0, appended - static_cast<std::int64_t>(kFirstWindow));
    std::vector<LogEvent> before;
    int failure = 0;
    if (!ReadRecords(fd, windowStart, appended - windowStart, before, &failure))
        return false;
    BuildState state;
    std::size_t from = 0;
    if (windowStart > 0) {
        bool started = false;
        std::size_t sync = before.size();
        for (std::size_t i = 0; i < before.size() && sync == before.size(); ++i) {
            if (IsStartCode(before[i].iCode))
                started = true;
            else if (started && IsEndCode(before[i].iCode))
                sync = i;
        }
        if (sync == before.size())
            return false;
        state.firstStart = false;
        state.hasDown = EventTime(before[sync]).has_value();
        from = sync + 1;
    }
    std::int64_t latest = std::numeric_limits<std::int64_t>::min();
    std::int64_t begins = 0;
    std::int64_t firstBack = -1;  // the first begin that starts before an earlier one
    std::int64_t lastClosed = -1; // the last begin after a closed run: where a pinned unit begins
    const auto take = [&](const LogEvent& event) {
        const bool closed = state.Closed();
        if (!Feed(state, event))
            return;
        if (closed)
            lastClosed = begins;
        if (const std::optional<DateTime> start = EventTime(event)) {
            if (start->seconds < latest && firstBack < 0)
                firstBack = begins;
            latest = std::max(latest, start->seconds);
        }
        ++begins;
    };
    for (std::size_t i = from; i < before.size(); ++i)
        take(before[i]);
    constexpr std::int64_t kBlock = 8192;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(kBlock) * kLogRecordSize);
    for (std::int64_t at = appended; at < total; at += kBlock) {
        const std::int64_t count = std::min(kBlock, total - at);
        const std::size_t length = static_cast<std::size_t>(count) * kLogRecordSize;
        if (!ReadAt(fd, bytes.data(), length, static_cast<off_t>(at) * kLogRecordSize))
            return false;
        for (std::size_t i = 0; i < length; i += kLogRecordSize)
            take(DecodeRecord(bytes.data() + i));
    }
    // A run that is not closed at the end stays last, whatever its start.
    return firstBack < 0 || (!state.Closed() && lastClosed >= 0 && firstBack >= lastClosed);
}

bool BeginsWithoutStart(int fd, std::int64_t first)
{
    std::vector<LogEvent> events;
    int failure = 0;
    return ReadRecords(fd, first, 1, events, &failure) && !IsStartCode(events[0].iCode);
}

// The new records before the first start continue the session that the last update delivered:
// they go right after it. How many moved; 0 when none did.
std::size_t JoinKeptSession(std::vector<LogEvent>& events, std::size_t keptEnd, std::size_t newFrom)
{
    if (keptEnd >= newFrom)
        return 0;
    std::size_t leading = 0;
    while (newFrom + leading < events.size() && !IsStartCode(events[newFrom + leading].iCode))
        ++leading;
    const auto at = [&events](std::size_t i) {
        return events.begin() + static_cast<std::ptrdiff_t>(i);
    };
    std::rotate(at(keptEnd), at(newFrom), at(newFrom + leading));
    return leading;
}

std::string EncodedFrom(std::span<const LogEvent> events, const Plan& plan, std::size_t from)
{
    std::string bytes;
    bytes.reserve((events.size() - from) * kLogRecordSize);
    for (std::size_t i = from; i < events.size(); ++i) {
        const std::size_t source = i >= plan.from ? plan.order[i - plan.from] : i;
        const LogRecordBytes record = EncodeRecord(events[source]);
        bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    return bytes;
}

// Written before the log is touched and made the kept session only once the work file is gone:
// an update that is done again finds the session that the one before it kept.
bool WritePendingSession(const OrderFiles& files, const std::optional<KeptSession>& kept,
                         std::string* error)
{
    const std::string pending = PendingPath(files.lastSessionPath);
    if (!kept) {
        ::unlink(pending.c_str());
        return true;
    }
    const std::string text = std::string(kKeptHeader) + ' ' + std::to_string(kept->device) + ' ' +
                             std::to_string(kept->inode) + ' ' + std::to_string(kept->logSize) +
                             ' ' + std::to_string(kept->begin) + ' ' + std::to_string(kept->end) +
                             '\n';
    if (ReplaceSmallFile(pending, text, true))
        return true;
    *error = SystemText("write", pending, errno);
    ::unlink(pending.c_str());
    return false;
}

bool ForgetPendingSession(const OrderFiles& files, std::string* error)
{
    return WritePendingSession(files, std::nullopt, error);
}

std::string OrderFileText(const LogFile& log, const Rewrite& rewrite)
{
    return std::string(kOrderHeader) + ' ' + std::to_string(log.Device()) + ' ' +
           std::to_string(log.Inode()) + ' ' + std::to_string(rewrite.from) + ' ' +
           std::to_string(log.Size()) + '\n' + rewrite.bytes;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Puts the sorted tail into the log, after the order file holds it.
bool ApplyRewrite(const LogFile& log, const Rewrite& rewrite, const std::string& logPath,
                  std::string* error)
{
    if (!WriteAt(log.Fd(), rewrite.bytes, rewrite.from) || !SyncFileData(log.Fd())) {
        *error = SystemText("rewrite the tail of", logPath, errno);
        return false;
    }
    return true;
}

// The order file is whole on disk before the log is touched: from then on an interrupted update
// finishes the rewrite instead of cutting the log back.
bool RewriteThroughOrderFile(const OrderFiles& files, const LogFile& log, const Rewrite& rewrite,
                             std::string* error)
{
    if (!ReplaceSmallFile(files.orderPath, OrderFileText(log, rewrite), true) ||
        !SyncFolder(FolderOf(files.orderPath))) {
        *error = SystemText("write", files.orderPath, errno);
        ::unlink(files.orderPath.c_str());
        return false;
    }
    return ApplyRewrite(log, rewrite, files.logPath, error);
}

struct OrderFile {
    dev_t device = 0;
    ino_t inode = 0;
    off_t logSize = 0;
    Rewrite rewrite;
};

// Empty when the text is not a whole order file.
std::optional<OrderFile> ParseOrderFile(const std::string& text)
{
    const std::size_t lineEnd = text.find('\n');
    if (lineEnd == std::string::npos || lineEnd > 200)
        return std::nullopt;
    std::istringstream line(text.substr(0, lineEnd));
    std::string word1, word2, number;
    OrderFile file;
    if (!(line >> word1 >> word2 >> number) || word1 + ' ' + word2 + ' ' + number != kOrderHeader ||
        !ReadNumber(line, file.device) || !ReadNumber(line, file.inode) ||
        !ReadNumber(line, file.rewrite.from) || !ReadNumber(line, file.logSize))
        return std::nullopt;
    file.rewrite.bytes = text.substr(lineEnd + 1);
    const off_t record = static_cast<off_t>(kLogRecordSize);
    if (file.rewrite.from < 0 || file.rewrite.from % record != 0 || file.logSize % record != 0 ||
        file.logSize - file.rewrite.from != static_cast<off_t>(file.rewrite.bytes.size()))
        return std::nullopt;
    return file;
}

} // namespace

std::int64_t SortSessionsByStart(std::vector<LogEvent>& events)
{
    const Split split = SplitUnits(events, 0, BuildState());
    const std::vector<Unit> sorted = SortedFrom(split.units, 0);
    const std::int64_t moved = CountMoved(split.units, 0, sorted);
    if (moved == 0)
        return 0;
    std::vector<LogEvent> ordered(events.begin(),
                                  events.begin() + static_cast<std::ptrdiff_t>(split.headEnd));
    ordered.reserve(events.size());
    for (const Unit& unit : sorted)
        ordered.insert(ordered.end(), events.begin() + static_cast<std::ptrdiff_t>(unit.begin),
                       events.begin() + static_cast<std::ptrdiff_t>(unit.end));
    events = std::move(ordered);
    return moved;
}

bool SessionsInOrder(std::span<const LogEvent> events)
{
    const Split split = SplitUnits(events, 0, BuildState());
    return CountMoved(split.units, 0, SortedFrom(split.units, 0)) == 0;
}

bool PutAppendedInOrder(const OrderFiles& files, int logFd, off_t appendedFrom, std::int64_t* moved,
                        std::string* error)
{
    *moved = 0;
    LogFile log;
    int failure = 0;
    dev_t device;
    ino_t inode;
    if (!log.Open(files.logPath, &failure) || !FileIdentity(logFd, device, inode) ||
        device != log.Device() || inode != log.Inode()) {
        *error = SystemText("open", files.logPath, failure != 0 ? failure : ESTALE);
        return false;
    }
    const std::int64_t record = static_cast<std::int64_t>(kLogRecordSize);
    const std::int64_t appended = appendedFrom / record;
    const std::int64_t total = log.Size() / record;
    // The update cuts a torn end before it appends; a log with one is left to it.
    if (total <= appended || log.Size() % record != 0)
        return true;
    std::optional<KeptSession> kept =
        ReadKeptSession(files.lastSessionPath, log.Device(), log.Inode(), appendedFrom);
    if (kept && !BeginsWithoutStart(log.Fd(), appended))
        kept.reset(); // nothing joins it, so the window need not reach back to it
    if (!kept && AppendedInOrder(log.Fd(), appended, total))
        return true;
    const std::int64_t reachBack = kept ? kept->begin / record : appended;
    Plan plan;
    std::vector<LogEvent> events;
    std::size_t joinedAt = 0; // where the new records that continue the kept session went
    std::size_t lastNew = 0;  // the position of the last new record, after that
    for (std::int64_t window = kFirstWindow;; window *= 4) {
        const std::int64_t windowStart = std::max<std::int64_t>(0, reachBack - window);
        if (!ReadRecords(log.Fd(), windowStart, total - windowStart, events, &failure)) {
            *error = SystemText("read", files.logPath, failure);
            return false;
        }
        std::size_t newFrom = static_cast<std::size_t>(appended - windowStart);
        lastNew = events.size() - 1;
        joinedAt = events.size();
        if (kept) {
            const std::size_t keptEnd = static_cast<std::size_t>(kept->end / record - windowStart);
            const std::size_t leading = JoinKeptSession(events, keptEnd, newFrom);
            if (leading > 0) {
                joinedAt = keptEnd;
                if (newFrom + leading == events.size())
                    lastNew = keptEnd + leading - 1;
                newFrom = keptEnd;
            }
        }
        if (PlanRewrite(events, windowStart, newFrom, &plan) == Window::Done) {
            const std::size_t from = std::min(plan.from, joinedAt);
            if (from == events.size())
                return ForgetPendingSession(files, error);
            Rewrite rewrite;
            rewrite.from =
                static_cast<off_t>((windowStart + static_cast<std::int64_t>(from)) * record);
            rewrite.moved = plan.moved;
            rewrite.bytes = EncodedFrom(events, plan, from);
            const auto last = SessionBeforeEnd(plan, lastNew, events.size());
            std::optional<KeptSession> next;
            if (last)
                next =
                    KeptSession{log.Device(), log.Inode(), log.Size(),
                                (windowStart + static_cast<std::int64_t>(last->first)) * record,
                                (windowStart + static_cast<std::int64_t>(last->second)) * record};
            if (!WritePendingSession(files, next, error) ||
                !RewriteThroughOrderFile(files, log, rewrite, error))
                return false;
            *moved = rewrite.moved;
            return true;
        }
    }
}

bool FinishInterruptedOrder(const std::string& logPath, const std::string& orderPath,
                            bool* finished, std::string* error)
{
    *finished = false;
    std::string text;
    int failure = 0;
    if (!ReadSmallFile(orderPath, text, &failure)) {
        if (failure == ENOENT)
            return true;
        *error = SystemText("read", orderPath, failure);
        return false;
    }
    const std::optional<OrderFile> order = ParseOrderFile(text);
    LogFile log;
    if (!order || !log.Open(logPath, &failure) || log.Device() != order->device ||
        log.Inode() != order->inode || log.Size() != order->logSize) {
        // Not of this log as the interrupted update left it: the rewrite never began.
        RemoveOrderFile(orderPath);
        return true;
    }
    if (!ApplyRewrite(log, order->rewrite, logPath, error))
        return false;
    *finished = true;
    return true;
}

QString LogSortedText(std::int64_t moved)
{
    return QStringLiteral("%1 sessions changed their place; the log as it was is kept as "
                          "SesLog.bak.")
        .arg(moved);
}

bool SortSessionLog(const UpdateSettings& settings, SortReport* reportOut)
{
    SortReport local;
    SortReport& report = reportOut ? *reportOut : local;
    report = SortReport();
    UpdateReport update;
    const bool ok = ChangeSessionLog(
        settings,
        [&](QString* error) {
            EventList events;
            if (!ReadSessionLog(settings.programDir, events, error))
                return false;
            report.moved = SortSessionsByStart(events);
            if (report.moved == 0)
                return true;
            const bool replaced = ReplaceSessionLog(settings.programDir, events, &report.replace);
            *error = report.replace.error;
            return replaced;
        },
        &update);
    if (!ok && report.replace.error.isEmpty())
        report.replace.error = update.error;
    return ok;
}

void CommitKeptSession(const std::string& lastSessionPath)
{
    const std::string pending = PendingPath(lastSessionPath);
    if (::rename(pending.c_str(), lastSessionPath.c_str()) == 0)
        SyncFolder(FolderOf(lastSessionPath));
}

void DropPendingSession(const std::string& lastSessionPath)
{
    const std::string pending = PendingPath(lastSessionPath);
    ::unlink(pending.c_str());
    ::unlink((pending + ".new").c_str());
}

void ForgetKeptSession(const std::string& lastSessionPath)
{
    DropPendingSession(lastSessionPath);
    ::unlink(lastSessionPath.c_str());
}

void RemoveOrderFile(const std::string& orderPath)
{
    ::unlink(orderPath.c_str());
    ::unlink((orderPath + ".new").c_str());
}

} // namespace dialtally
