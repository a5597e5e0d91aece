/*
 * Reads pppd's log lines from whole files, a stream or the ip-down hook's values, turns them into
 * whole connections and delivers them to the session log as adapter lines. Each run first takes
 * the logger lock without waiting, so only one logger writes at a time, and keeps it until it
 * returns. A run over files reads every source in stamp order through zlib, split into lines, into
 * one PppdTranslator, then delivers the complete connections in batches sorted by up time. A
 * followed stream delivers after each block it reads and retries waiting connections once a
 * second. History lines without stamps end a run with a problem, because they cannot be dated.
 */
#include "log/pppdrun.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace dialtally {
namespace {

// How long a run over files and the hook wait for the data lock on each flush.
constexpr std::chrono::seconds kDataLockWait{30};
// Connections per batch of a run over whole files: a batch stays small however long the history.
constexpr std::size_t kConnectionsPerBatch = 1000;
// How long a stream that ended keeps trying to deliver what waits.
constexpr auto kFinalTries = std::chrono::seconds(10);
// Used both as zlib's buffer size and as the size of each block read.
constexpr std::size_t kReadBlock = 256 * 1024;
// A pppd line is short; a "line" this long without an end is cut.
constexpr std::size_t kMaxLine = 64 * 1024;

std::string Quoted(const std::string& path)
{
    return '"' + path + '"';
}

// A zero wait makes a second logger fail at once. EWOULDBLOCK means another holder has the lock;
// any other errno means the lock file itself could not be opened. The lock lasts as long as the
// caller's HandoverLock.
bool TakeLoggerLock(const HandoverFiles& files, HandoverLock& lock, std::string* problem)
{
    if (lock.Acquire(files.lock, HandoverLockKind::Logger, std::chrono::milliseconds(0)))
        return true;
    if (problem)
        *problem =
            errno == EWOULDBLOCK
                ? "another logger is already writing to " + Quoted(files.data) +
                      "; stop it first (dialtally-cli logging off, or close the logger)"
                : "cannot open the lock file " + Quoted(files.lock) + ": " + std::strerror(errno);
    return false;
}

// Splits a stream of bytes into lines; a line longer than kMaxLine is cut there.
class LineSplitter {
public:
    // Calls take once for each line, without its '\n'. A line split over two blocks is joined in
    // m_partial: blocks "ab\ncd" and "e\n" give "ab", then "cde".
    template <typename Take> void Add(std::string_view bytes, Take&& take)
    {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t end = bytes.find('\n', at);
            if (end == std::string_view::npos) {
                m_partial.append(bytes.substr(at));
                // The check follows the append, so a cut piece can exceed kMaxLine by up to the
                // rest of one block; what follows the cut starts a new line.
                if (m_partial.size() > kMaxLine)
                    Flush(take);
                return;
            }
            // With nothing pending, the line is passed straight from the block without a copy.
            if (m_partial.empty()) {
                take(bytes.substr(at, end - at));
            } else {
                m_partial.append(bytes.substr(at, end - at));
                Flush(take);
            }
            at = end + 1;
        }
    }
    // Passes pending text as a line; needed at the end of input, where the last line may have no
    // '\n'.
    template <typename Take> void Flush(Take&& take)
    {
        if (!m_partial.empty())
            take(std::string_view(m_partial));
        m_partial.clear();
    }

private:
    std::string m_partial;
};

// Reads a file through zlib, which passes a file that is not compressed through as it is.
bool ReadCompressedOrPlain(const std::string& source, PppdTranslator& translator,
                           const ReadingTimes& times, PppdRunResult& result, std::string* problem)
{
    // Standard input is read through a duplicated descriptor, so gzclose closes the duplicate and
    // not the process's standard input.
    const bool standardInput = source == "-";
    gzFile file =
        standardInput ? ::gzdopen(::dup(STDIN_FILENO), "rb") : ::gzopen(source.c_str(), "rb");
    if (!file) {
        if (problem)
            *problem = "cannot open the source " + Quoted(source) + ": " +
                       (errno ? std::strerror(errno) : "out of memory");
        return false;
    }
    ::gzbuffer(file, kReadBlock);
    std::vector<char> block(kReadBlock);
    LineSplitter lines;
    const auto take = [&](std::string_view line) {
        ++result.lines;
        // A whole-file read keeps no place in the source, so every line gets mark 0.
        translator.Take(line, 0, times);
    };
    for (;;) {
        // A negative count is an error: Z_ERRNO means errno holds the cause, otherwise zlib's
        // message tells it.
        const int n = ::gzread(file, block.data(), static_cast<unsigned>(block.size()));
        if (n < 0) {
            int code = 0;
            const char* message = ::gzerror(file, &code);
            if (problem)
                *problem = "cannot read the source " + Quoted(source) + ": " +
                           (code == Z_ERRNO ? std::strerror(errno) : message);
            ::gzclose(file);
            return false;
        }
        if (n == 0)
            break;
        lines.Add(std::string_view(block.data(), static_cast<std::size_t>(n)), take);
    }
    lines.Flush(take);
    ::gzclose(file);
    return true;
}

// A file's modification time, the reference for the year of its traditional stamps.
DateTime ReferenceOf(const std::string& source, const PppdRunOptions& options)
{
    struct stat info;
    if (source == "-" || ::stat(source.c_str(), &info) != 0)
        return options.clock();
    return options.localTime(static_cast<std::int64_t>(info.st_mtime));
}

// The stamp of the first stamped line among a file's first lines: where the file lies in time.
// Empty for standard input, which cannot be read twice, and for a file without stamps.
std::optional<DateTime> FirstStamp(const std::string& source, const ReadingTimes& times,
                                   const PppdRunOptions& options)
{
    // gzgets reads at most kMaxLine - 1 bytes at a time, so a longer line is looked at in pieces,
    // each counted as one of the 1000.
    constexpr int kLinesLooked = 1000;
    if (source == "-")
        return std::nullopt;
    gzFile file = ::gzopen(source.c_str(), "rb");
    if (!file)
        return std::nullopt;
    std::optional<DateTime> first;
    std::vector<char> line(kMaxLine);
    for (int i = 0; i < kLinesLooked && !first; ++i) {
        if (!::gzgets(file, line.data(), static_cast<int>(line.size())))
            break;
        first = LineStamp(line.data(), times, options.localTime);
    }
    ::gzclose(file);
    return first;
}

// Rotated logs are named newest first ("syslog syslog.1 syslog.2.gz"), and a connection that a
// rotation split is whole only when the older part is read first: the files with a stamp are
// read in the order of their first stamps, in the places among the sources that they took.
std::vector<std::string> InTimeOrder(const std::vector<std::string>& sources,
                                     const PppdRunOptions& options, DateTime now)
{
    // dated holds the indexes of the stamped sources and stamps their stamps, in the same order.
    // After the stable sort, each dated slot takes the next file in stamp order. Example: syslog
    // (stamp 3), syslog.1 (2), notes (none), syslog.2.gz (1) become syslog.2.gz, syslog.1, notes,
    // syslog; equal stamps keep their given order.
    std::vector<std::size_t> dated;
    std::vector<std::pair<DateTime, std::string>> stamps;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (const auto first =
                FirstStamp(sources[i], {now, ReferenceOf(sources[i], options)}, options)) {
            dated.push_back(i);
            stamps.emplace_back(*first, sources[i]);
        }
    }
    std::stable_sort(stamps.begin(), stamps.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> ordered = sources;
    for (std::size_t k = 0; k < dated.size(); ++k)
        ordered[dated[k]] = stamps[k].second;
    return ordered;
}

std::string UndatedProblem(const std::string& source)
{
    return "the source " + Quoted(source) +
           " holds pppd's lines without time stamps (pppd's own logfile): its history cannot be "
           "dated; follow it instead (--source without --once), which takes the lines written "
           "from then on";
}

// Copies the translator's and the deliverer's counters into the result.
void Count(const PppdTranslator& translator, PppdRunResult& result, const PppdDeliverer& deliverer)
{
    result.pppdLines = translator.PppdLines();
    result.dropped = static_cast<int>(translator.Dropped());
    result.delivered = deliverer.Delivered();
    result.already = deliverer.Already();
}

} // namespace

bool ReadPppdSourcesOnce(const HandoverFiles& files, const std::vector<std::string>& sources,
                         const PppdRunOptions& options, PppdRunResult* result, std::string* problem)
{
    // *result is written only after delivery; the early failures leave it as it was.
    PppdRunResult counted;
    HandoverLock loggerLock;
    if (!TakeLoggerLock(files, loggerLock, problem))
        return false;
    PppdTranslator translator(options.localTime);
    const DateTime now = options.clock();
    for (const std::string& source : InTimeOrder(sources, options, now)) {
        // All sources are read before anything is delivered, so an undated source stops the run
        // with nothing written.
        const std::int64_t undatedBefore = translator.UndatedLines();
        if (!ReadCompressedOrPlain(source, translator, {now, ReferenceOf(source, options), false},
                                   counted, problem))
            return false;
        if (translator.UndatedLines() > undatedBefore) {
            if (problem)
                *problem = UndatedProblem(source);
            return false;
        }
    }
    // Ended only after the last source, so a connection split over rotated files is joined first.
    translator.EndOfSource();
    PppdDeliverer deliverer(files, options.wording, options.report);
    std::vector<PppdConnection> complete = translator.TakeComplete();
    // Batches then go in up-time order across the whole history, not only within each flush.
    std::stable_sort(complete.begin(), complete.end(),
                     [](const auto& a, const auto& b) { return a.up < b.up; });
    bool delivered = true;
    // 2500 connections go as 1000, 1000 and 500. The loop stops at the first failed flush; earlier
    // batches stay delivered.
    for (std::size_t first = 0; first < complete.size() && delivered;
         first += kConnectionsPerBatch) {
        const std::size_t count = std::min(kConnectionsPerBatch, complete.size() - first);
        deliverer.Add(std::span(complete).subspan(first, count));
        delivered = deliverer.Flush(kDataLockWait, problem);
    }
    Count(translator, counted, deliverer);
    if (result)
        *result = counted;
    return delivered;
}

bool FollowPppdStream(int fd, const HandoverFiles& files, bool once,
                      const std::function<bool()>& stopRequested, const PppdRunOptions& options,
                      PppdRunResult* result, std::string* problem)
{
    PppdRunResult counted;
    HandoverLock loggerLock;
    if (!TakeLoggerLock(files, loggerLock, problem))
        return false;
    PppdTranslator translator(options.localTime);
    PppdDeliverer deliverer(files, options.wording, options.report);
    LineSplitter lines;
    std::vector<char> block(kReadBlock);
    std::string lastProblem;
    // A problem is reported only when it differs from the last one, so a lasting failure is told
    // once; a success clears it, so a later failure is told again.
    const auto deliver = [&](std::chrono::milliseconds lockWait) {
        deliverer.Add(translator.TakeComplete());
        std::string why;
        if (deliverer.Flush(lockWait, &why)) {
            lastProblem.clear();
            return true;
        }
        if (why != lastProblem && options.report)
            options.report(why + "; the connections wait");
        lastProblem = why;
        return false;
    };
    bool readFailed = false;
    while (!stopRequested()) {
        pollfd wait{fd, POLLIN, 0};
        // Connections that wait are tried again now and then, also while nothing comes in.
        if (::poll(&wait, 1, deliverer.HasPending() ? 1000 : -1) == 0) {
            deliver(std::chrono::seconds(5));
            continue;
        }
        const ssize_t n = ::read(fd, block.data(), block.size());
        // An interrupted or not-ready read is simply retried.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            if (problem)
                *problem = std::string("cannot read standard input: ") + std::strerror(errno);
            readFailed = true;
            break;
        }
        if (n == 0)
            break;
        // Every line of one block gets the same clock time.
        const DateTime now = options.clock();
        lines.Add(std::string_view(block.data(), static_cast<std::size_t>(n)),
                  [&](std::string_view line) {
                      ++counted.lines;
                      // The third value is true only when following, never in a once run.
                      translator.Take(line, 0, {now, now, !once});
                  });
        deliver(std::chrono::seconds(5));
    }
    // Only a once run that reached the end of the stream flushes the unfinished last line and ends
    // the source; a stopped or failed run leaves open connections open.
    if (once && !readFailed && !stopRequested()) {
        const DateTime now = options.clock();
        lines.Flush([&](std::string_view line) {
            ++counted.lines;
            translator.Take(line, 0, {now, now, false});
        });
        translator.EndOfSource();
    }
    // A stream read once is history: without stamps its lines cannot be dated.
    if (once && translator.UndatedLines() > 0) {
        if (problem)
            *problem = UndatedProblem("-");
        return false;
    }
    // Final tries come 500 ms apart, each waiting up to 5 s for the lock, so the last one may end
    // after the deadline.
    const auto deadline = std::chrono::steady_clock::now() + kFinalTries;
    bool delivered = deliver(std::chrono::seconds(5));
    while (!delivered && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        delivered = deliver(std::chrono::seconds(5));
    }
    Count(translator, counted, deliverer);
    if (result)
        *result = counted;
    // A read error's message is kept over the last delivery problem.
    if (!delivered && problem && !readFailed)
        *problem = lastProblem;
    return delivered && !readFailed;
}

bool DeliverPppHook(const HandoverFiles& files, const PppHookValues& values, DateTime now,
                    const PppdRunOptions& options, bool* delivered, std::string* problem)
{
    PppdConnection connection;
    connection.pid = values.pid;
    // The up time is counted back from now: now 1000000 with connectSeconds 3600 gives up 996400.
    connection.up = DateTime{now.seconds - values.connectSeconds};
    // A round trip through the day count fails for a date outside the session log's range.
    if (!FromDayCount(ToDayCount(connection.up))) {
        if (problem)
            *problem = "the connect time " + std::to_string(values.connectSeconds) +
                       " seconds is beyond any date the session log can hold";
        return false;
    }
    connection.down = now;
    // pppd counts the length from the moment the network came up, after its "Connect:".
    connection.rebuilt = true;
    connection.sent = values.sent;
    connection.received = values.received;
    PppdDeliverer deliverer(files, options.wording, options.report);
    deliverer.Add(std::span(&connection, 1));
    const bool ok = deliverer.Flush(kDataLockWait, problem);
    if (delivered)
        *delivered = deliverer.Delivered() > 0;
    return ok;
}

} // namespace dialtally
