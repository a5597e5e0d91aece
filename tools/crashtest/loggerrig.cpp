/*
 * Drives one logger process against a workspace source file that m_writer fills with a round's
 * generated lines, and checks the outcome against the shared Model. BeginRound makes the round's
 * lines and hands them to the writer. Start launches a numbered logger and, on the first start
 * after construction or Reset, waits for it to open the source. Checkpoint halts the writer, makes
 * sure a logger ran, ends it with SIGTERM, runs the update to completion and compares the
 * workspace with the model. The writer keeps a raw pointer into m_lines, so the lines are detached
 * before they are replaced.
 */
#include "crashtest/loggerrig.h"

#include "log/loggerplace.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dialtally {
namespace {

// How long Stop waits after SIGTERM before it kills the logger; the message in Stop states the
// same 30 s.
constexpr auto kStopWait = std::chrono::seconds(30);
// Limit on the update run in Checkpoint, after which RunToEnd reports it as hung.
constexpr auto kUpdateTimeout = std::chrono::seconds(60);
// Upper bound on both polls: for a fresh logger to open the source, and for a logger to install
// its SIGTERM handler.
constexpr auto kOpenWait = std::chrono::seconds(5);

// Links under /proc/<pid>/fd hold resolved absolute paths, so the source is resolved before
// comparing; if realpath fails, the path is returned as given.
std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Walks the process's descriptor links; false when the fd folder cannot be opened, for example
// once the process is gone.
bool HasOpen(pid_t pid, const std::string& path)
{
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        char target[PATH_MAX];
        const std::string link = folder + '/' + entry->d_name;
        // readlink does not terminate the buffer, so the string is built from the returned size;
        // "." and ".." fail readlink and are skipped by size > 0.
        const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
        if (size > 0 && std::string(target, static_cast<std::size_t>(size)) == path) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Whether the process has its own handler for the signal yet ("SigCgt" in its status).
bool Catches(pid_t pid, int signal)
{
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("SigCgt:");
    if (at == std::string::npos)
        return false;
    // The mask is hex after the label; +7 skips "SigCgt:" and strtoull skips the following
    // whitespace. Bit signal-1 is the signal's, so SIGTERM 15 is bit 14.
    const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (signal - 1)) & 1;
}

// No O_TRUNC: an existing file keeps its content; a failed open is ignored.
void CreateEmpty(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

LoggerRig::LoggerRig(const Tools& tools, const Workspace& ws, Model& model)
    : m_tools(tools), m_ws(ws), m_model(model), m_writer(ws.source, m_model)
{
    // The source must exist before a logger is started on it.
    CreateEmpty(m_ws.source);
}

LoggerRig::~LoggerRig()
{
    // The writer thread is halted before the logger is killed, so it stops appending lines to the
    // source first.
    m_writer.StopThread();
    if (m_logger.Running())
        m_logger.Kill();
}

std::string LoggerRig::RoundName() const
{
    // Needs BeginRound first; m_lines is null until then.
    return dialtally::RoundName(m_lines->options);
}

void LoggerRig::BeginRound(std::mt19937_64& rng, int dialect, std::int64_t sessions)
{
    std::string error;
    auto lines = GenerateRound(RoundOptions(rng, dialect, sessions), &error);
    if (!lines)
        throw std::runtime_error(error);
    // Detach the writer before m_lines is replaced, so it never points at the freed lines of the
    // previous round.
    m_writer.SetLines(nullptr);
    // The next Start gets this number, so RoundLoggerErrors reads only this round's error files.
    m_roundFirstStart = m_starts + 1;
    m_lines = std::make_unique<RoundLines>(std::move(*lines));
    m_writer.SetLines(m_lines.get());
}

ChildSpec LoggerRig::NextLoggerSpec(std::optional<rlim_t> fileSizeLimit)
{
    // Each start gets a new number, naming its outputs "logger-N", which LoggerErrors and
    // RoundLoggerErrors rebuild from m_starts.
    ChildSpec spec = LoggerCommand(m_tools, m_ws, "logger-" + std::to_string(++m_starts));
    spec.fileSizeLimit = fileSizeLimit;
    // A logger without a kept place reads an existing source from its end: lines written before
    // it opened the source are not its to deliver. Until a logger has kept a place, the loggers
    // are started to read the source, which is new, from its start; later ones go on from their
    // kept place.
    const auto position = ReadLoggerPosition(m_ws.InWindows("Dtally.pos"));
    if (!position || !position->source.Known())
        spec.arguments.push_back("--from-start");
    return spec;
}

ChildSpec LoggerRig::UpdateSpec(const std::string& outName) const
{
    return UpdateCommand(m_tools, m_ws, Dialect(), outName);
}

bool LoggerRig::Start(std::string* error, std::optional<rlim_t> fileSizeLimit)
{
    if (!m_logger.Start(NextLoggerSpec(fileSizeLimit), error))
        return false;
    // Polls every 1 ms until the source is among the logger's open files, kOpenWait passes, or
    // WaitUntil reports that the logger ended; m_fresh is cleared either way.
    if (m_fresh) {
        const std::string source = RealPath(m_ws.source);
        const auto deadline = Clock::now() + kOpenWait;
        while (!HasOpen(m_logger.Pid(), source) && Clock::now() < deadline &&
               !m_logger.WaitUntil(Clock::now() + std::chrono::milliseconds(1))) {
        }
        m_fresh = false;
    }
    return true;
}

std::optional<std::string> LoggerRig::Checkpoint(std::mt19937_64& rng)
{
    // Order matters: the writer is stopped and its partial line finished before the logger is
    // ended, so the source no longer changes under the update.
    m_writer.StopThread();
    m_writer.FinishLine();
    std::string problems;
    auto add = [&problems](const std::string& problem) {
        // Problems are joined with "; " so one message lists all of them.
        problems += (problems.empty() ? "" : "; ") + problem;
    };
    std::string error;
    // A logger is started only if none runs, so Stop always has a process to end.
    if (!m_logger.Running() && !Start(&error))
        add(error);
    // A random 0 to 50 ms pause lets SIGTERM land at different points of the logger's work.
    std::this_thread::sleep_for(std::chrono::milliseconds(Uniform(rng, 0, 50)));
    if (const auto problem = Stop())
        add(*problem);
    const ChildSpec update = UpdateSpec();
    const Finished run = RunToEnd(update, kUpdateTimeout);
    // run.error means the update could not be run at all; otherwise a hang, an end by signal or a
    // nonzero exit is reported with the tail of its stderr.
    if (!run.error.empty())
        add(run.error);
    else if (run.hung || !run.end.exited || run.end.exitCode != 0)
        add("the update ended with " + (run.hung ? std::string("a hang") : run.end.Describe()) +
            "; its errors: " + Tail(update.stderrPath));
    if (const auto difference = CheckCompleted(m_ws, m_model))
        add(*difference);
    if (problems.empty())
        return std::nullopt;
    // nullopt only when every step held; otherwise the stderr lines of all of this round's loggers
    // are added.
    return problems + "; the loggers of the round said: " + RoundLoggerErrors();
}

std::optional<std::string> LoggerRig::Stop()
{
    // A SIGTERM before the logger has its handler would end it as a kill does.
    const auto ready = Clock::now() + kOpenWait;
    // Polls every 1 ms and gives up after kOpenWait; SIGTERM is sent even if no handler showed up.
    while (m_logger.Running() && !Catches(m_logger.Pid(), SIGTERM) && Clock::now() < ready)
        m_logger.WaitUntil(Clock::now() + std::chrono::milliseconds(1));
    m_logger.Signal(SIGTERM);
    if (!m_logger.WaitUntil(Clock::now() + kStopWait)) {
        m_logger.Kill();
        return "the logger did not end within 30 s of SIGTERM";
    }
    // Only an exit with code 0 counts as a clean end; an end by signal is reported.
    if (!m_logger.End().exited || m_logger.End().exitCode != 0)
        return "the logger ended with " + m_logger.End().Describe() + " on SIGTERM";
    return std::nullopt;
}

std::string LoggerRig::LoggerErrors() const
{
    // The stderr file of the latest logger, since m_starts is the last number given.
    return m_ws.OutFile("logger-" + std::to_string(m_starts) + ".err");
}

std::string LoggerRig::RoundLoggerErrors() const
{
    constexpr std::size_t kMost = 1200;
    std::vector<std::string> seen;
    std::string text;
    // Reads every logger file of the round; for example, with m_roundFirstStart 3 and m_starts 5,
    // logger-3.err to logger-5.err.
    for (int start = m_roundFirstStart; start <= m_starts; ++start) {
        std::istringstream lines(
            ReadFile(m_ws.OutFile("logger-" + std::to_string(start) + ".err")));
        std::string line;
        while (std::getline(lines, line)) {
            // Empty lines and lines already seen are dropped, so a message repeated by several
            // loggers appears once.
            if (line.empty() || std::find(seen.begin(), seen.end(), line) != seen.end())
                continue;
            seen.push_back(line);
            text += (text.empty() ? "" : " | ") + line;
        }
    }
    // Cut to 1200 characters with "..." so the violation message stays readable.
    if (text.size() > kMost)
        text = text.substr(0, kMost) + "...";
    return text.empty() ? "(nothing)" : text;
}

// Kills what runs and empties workspace and model, but keeps m_lines, m_starts and
// m_roundFirstStart.
void LoggerRig::Reset()
{
    m_writer.StopThread();
    if (m_logger.Running())
        m_logger.Kill();
    m_ws.Clear();
    m_model.Reset();
    CreateEmpty(m_ws.source);
    m_writer.SetLines(m_lines.get());
    // The next Start waits again for the new source to be opened.
    m_fresh = true;
}

} // namespace dialtally
