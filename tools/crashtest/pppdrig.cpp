/*
 * Writes a generated pppd syslog into a file in controlled pieces and checks the session log that
 * the logger builds from it. The full text is generated up front; writes append it from m_written
 * under m_mutex, either from a seeded background thread or up to the next quiet point or
 * "Connect:" line. A quiet point is a recorded line end with its time, and ConnectionsWritten uses
 * it to tell which generated connections the file already holds. The two command builders add the
 * pppd source options to the logger command. CheckPppdSessions rebuilds sessions from the session
 * log and compares them with the expected connections as sorted lists of keys.
 */
#include "crashtest/pppdrig.h"

#include "log/sessionlog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <tuple>
#include <unistd.h>

namespace dialtally {
namespace {

using SessionKey = std::tuple<std::int64_t, std::int64_t, std::int32_t, std::int32_t>;

std::string DescribeKey(const SessionKey& key)
{
    // DateTime is built from the raw seconds that the key holds.
    return FormatIsoDateTime(DateTime{std::get<0>(key)}) + " to " +
           FormatIsoDateTime(DateTime{std::get<1>(key)}) + ", " + std::to_string(std::get<2>(key)) +
           " bytes sent, " + std::to_string(std::get<3>(key)) + " received";
}

// The months before this one, so that every stamp lies in the year before the clock.
GeneratorOptions SyslogOptions(std::uint64_t seed, std::int64_t sessions)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    GeneratorOptions options;
    // Ten months ending before the current month: in month 3, startMonth is 3 - 10 = -7, which the
    // loop wraps to month 5 of the year before.
    options.months = 10;
    options.startYear = local.tm_year + 1900;
    options.startMonth = local.tm_mon + 1 - options.months;
    while (options.startMonth < 1) {
        options.startMonth += 12;
        --options.startYear;
    }
    options.sessions = sessions;
    options.seed = seed;
    return options;
}

} // namespace

PppdSyslogWriter::PppdSyslogWriter(const std::string& path, std::uint64_t seed,
                                   std::int64_t sessions)
    : m_path(path)
{
    // Each line gets a newline; for quiet lines the text length after that newline is kept, so
    // m_quietEnds rises in order and lower_bound works on it.
    m_syslog = GeneratePppdSyslog(SyslogOptions(seed, sessions),
                                  [this](std::string_view line, DateTime time, bool quiet) {
                                      m_text.append(line);
                                      m_text.push_back('\n');
                                      if (quiet) {
                                          m_quietEnds.push_back(m_text.size());
                                          m_quietTimes.push_back(time);
                                      }
                                      return true;
                                  });
}

PppdSyslogWriter::~PppdSyslogWriter()
{
    StopThread();
    if (m_fd >= 0)
        ::close(m_fd);
}

bool PppdSyslogWriter::Open()
{
    if (m_fd >= 0)
        return true;
    // Opened lazily on the first write, in append mode; a failure is kept in m_lastError, and the
    // next write tries again.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        m_lastError = "cannot open \"" + m_path + "\": " + std::strerror(errno);
    return m_fd >= 0;
}

bool PppdSyslogWriter::WritePiece(std::size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // False once the whole text is written or the file cannot be opened, which ends the writer
    // thread's loop.
    if (m_written >= m_text.size() || !Open())
        return false;
    const std::size_t count = std::min(bytes, m_text.size() - m_written);
    const ssize_t n = ::write(m_fd, m_text.data() + m_written, count);
    if (n <= 0) {
        m_lastError = "cannot write \"" + m_path + "\": " + std::strerror(errno);
        return false;
    }
    // A short write advances m_written only by the bytes actually written; the callers loop until
    // their target.
    m_written += static_cast<std::size_t>(n);
    return true;
}

bool PppdSyslogWriter::WriteToQuietPoint()
{
    std::size_t target;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The first quiet end at or after m_written; if the file already ends at a quiet point,
        // that is the target and nothing is written.
        const auto next = std::lower_bound(m_quietEnds.begin(), m_quietEnds.end(), m_written);
        if (next == m_quietEnds.end())
            return false;
        target = *next;
    }
    // The lock is released first because WritePiece and BytesWritten take the non-recursive mutex
    // themselves.
    while (BytesWritten() < target) {
        if (!WritePiece(target - BytesWritten()))
            return false;
    }
    return true;
}

bool PppdSyslogWriter::WriteThroughNextConnect()
{
    std::size_t target;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Searches only the unwritten text, then writes through the end of the connect line found.
        const std::size_t connect = m_text.find("]: Connect: ", m_written);
        if (connect == std::string::npos)
            return false;
        target = m_text.find('\n', connect) + 1;
    }
    while (BytesWritten() < target) {
        if (!WritePiece(target - BytesWritten()))
            return false;
    }
    return true;
}

void PppdSyslogWriter::StartThread(std::uint64_t seed)
{
    // Any earlier thread is joined before m_stop is cleared, so only one thread writes at a time.
    StopThread();
    m_stop = false;
    m_thread = std::thread([this, seed] {
        std::mt19937_64 rng(seed);
        while (!m_stop) {
            // Pieces of 1 to 2000 bytes with pauses of 0 to 4000 microseconds, drawn from the
            // seed, so one seed repeats the same pattern; the thread ends at the end of the text
            // or on an error.
            if (!WritePiece(Uniform(rng, 1, 2000)))
                return;
            std::this_thread::sleep_for(
                Microseconds(static_cast<std::int64_t>(Uniform(rng, 0, 4000))));
        }
    });
}

void PppdSyslogWriter::StopThread()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<GeneratedConnection> PppdSyslogWriter::ConnectionsWritten() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Every connection before a quiet point is whole, and none has begun after it: those that
    // came up by the time of its line are the ones written.
    std::vector<GeneratedConnection> written;
    // Answers only when m_written sits exactly on a quiet end: with ends {120, 300}, 300 uses the
    // time of the second quiet line, while 250 gives an empty list.
    const auto quiet = std::lower_bound(m_quietEnds.begin(), m_quietEnds.end(), m_written);
    if (quiet == m_quietEnds.end() || *quiet != m_written)
        return written;
    const DateTime until = m_quietTimes[static_cast<std::size_t>(quiet - m_quietEnds.begin())];
    for (const GeneratedConnection& c : m_syslog.connections) {
        if (c.up <= until)
            written.push_back(c);
    }
    return written;
}

bool PppdSyslogWriter::Exhausted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // True with no quiet points at all, or once the last quiet point is written, even if bytes
    // after it remain.
    return m_quietEnds.empty() || m_written >= m_quietEnds.back();
}

std::size_t PppdSyslogWriter::BytesWritten() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

ChildSpec PppdLoggerCommand(const Tools& tools, const Workspace& ws, int dialect,
                            const std::string& language, const std::string& outName)
{
    ChildSpec spec = LoggerCommand(tools, ws, outName);
    spec.arguments.insert(spec.arguments.end(),
                          {"--source-format", "pppd", "--system", dialect == 1 ? "95" : "98",
                           "--language", language});
    return spec;
}

ChildSpec PppdOnceCommand(const Tools& tools, const Workspace& ws, int dialect,
                          const std::string& language, const std::string& outName)
{
    ChildSpec spec = LoggerCommand(tools, ws, outName);
    // Replaces the arguments from LoggerCommand entirely and keeps the rest of its spec, so the
    // logger reads ws.source in a single --once pass.
    spec.arguments = {"--windows-dir", ws.windows, "--source-format",
                      "pppd",          "--system", dialect == 1 ? "95" : "98",
                      "--language",    language,   "--once",
                      ws.source};
    return spec;
}

std::optional<std::string> CheckPppdSessions(const Workspace& ws,
                                             const std::vector<GeneratedConnection>& expected)
{
    std::string problems;
    const auto add = [&problems](const std::string& problem) {
        problems += (problems.empty() ? "" : "; ") + problem;
    };
    // After a completed update, neither the work file nor the journal may remain.
    for (const char* name : {"Dtally.wrk", "Dtally.jnl"}) {
        if (FileExists(ws.InWindows(name)))
            add(std::string("\"") + name + "\" is left after a completed update");
    }
    const std::string log = ReadFile(ws.SessionLog());
    if (log.size() % kLogRecordSize != 0)
        add("the session log ends in a torn record");
    EventList events;
    // Only whole records are decoded; a torn tail is reported above and not decoded.
    for (std::size_t at = 0; at + kLogRecordSize <= log.size(); at += kLogRecordSize)
        events.push_back(DecodeRecord(reinterpret_cast<const unsigned char*>(log.data() + at)));
    std::vector<SessionKey> found;
    for (const SessionRecord& s : BuildSessions(events)) {
        // Only sessions with an up or a down time count; a missing one becomes 0 in the key.
        if (s.vUp || s.vDown)
            found.emplace_back(s.vUp ? s.vUp->seconds : 0, s.vDown ? s.vDown->seconds : 0, s.lTx,
                               s.lRx);
    }
    std::vector<SessionKey> wanted;
    for (const GeneratedConnection& c : expected)
        wanted.emplace_back(c.up.seconds, std::max(c.down, c.up).seconds, c.transmitted,
                            c.received);
    std::sort(found.begin(), found.end());
    std::sort(wanted.begin(), wanted.end());
    if (found != wanted) {
        std::vector<SessionKey> missing, extra;
        // set_difference on sorted lists keeps duplicates, so a connection found twice but written
        // once shows up in extra as doubled.
        std::set_difference(wanted.begin(), wanted.end(), found.begin(), found.end(),
                            std::back_inserter(missing));
        std::set_difference(found.begin(), found.end(), wanted.begin(), wanted.end(),
                            std::back_inserter(extra));
        std::string what = std::to_string(found.size()) + " sessions where " +
                           std::to_string(wanted.size()) + " connections were written";
        if (!missing.empty())
            what += "; " + std::to_string(missing.size()) + " missing, the first " +
                    DescribeKey(missing.front());
        if (!extra.empty())
            what += "; " + std::to_string(extra.size()) + " not written or doubled, the first " +
                    DescribeKey(extra.front());
        add(what);
    }
    if (problems.empty())
        return std::nullopt;
    return problems;
}

} // namespace dialtally
