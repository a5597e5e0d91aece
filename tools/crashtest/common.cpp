/*
 * Provides the shared steps of the crash-test scenarios. It lays out a workspace of folders under
 * one root and builds the update and logger command lines, with an environment kept inside that
 * workspace. It draws round options and kill plans from a seeded generator. RunMeasured fills a
 * Calibration, PlanKill reads it to choose a kill moment, and RunAndKill carries that plan out.
 * Afterwards, CountLeftovers and CountTornData record what a kill left behind, CheckCompleted
 * tests the log against the model after a full run, and Tally::Add merges counts kept separately.
 */
#include "crashtest/crashtest.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dialtally {
namespace {

// Bytes per session-log record: a 28-byte log is whole, while a 30-byte log counts as torn in
// CountLeftovers.
constexpr std::size_t kRecord = 14;
// A measured run still going after this long is killed and reported as hung.
constexpr auto kMeasuredRunTimeout = std::chrono::seconds(60);

bool MakeFolder(const std::string& path, std::string* error)
{
    // mkpath also succeeds when the folder already exists, so Create can be called again on a used
    // root.
    if (QDir().mkpath(QFile::decodeName(path.c_str())))
        return true;
    if (error)
        *error = "cannot create the folder \"" + path + "\"";
    return false;
}

// Removes only the files, hidden ones included, directly inside the folder; subfolders and the
// folder itself stay, and failed removals are ignored.
void EmptyFolder(const std::string& path)
{
    QDir dir(QFile::decodeName(path.c_str()));
    for (const QString& name :
         dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        dir.remove(name);
}

// Points the runtime, config and data locations into the workspace so children never share state
// with other scenarios, and fixes the locale and the offscreen Qt platform so no display is
// needed.
std::vector<std::pair<std::string, std::string>> ChildEnvironment(const Workspace& ws)
{
    return {{"DIALTALLY_RUNTIME_DIR", ws.run},
            {"XDG_CONFIG_HOME", ws.root + "/config"},
            {"XDG_DATA_HOME", ws.root + "/data"},
            {"LC_ALL", "C.UTF-8"},
            {"QT_QPA_PLATFORM", "offscreen"}};
}

} // namespace

std::optional<Workspace> Workspace::Create(const std::string& root, std::string* error)
{
    Workspace ws;
    ws.root = root;
    ws.program = root + "/program";
    ws.windows = root + "/windows";
    ws.run = root + "/run";
    ws.source = root + "/adapter/PPPLOG.TXT";
    ws.out = root + "/out";
    // Stops at the first folder that cannot be made, leaving the message from MakeFolder; the
    // adapter folder is made here because only the log file's path is kept.
    for (const std::string& folder : {ws.program, ws.windows, ws.run, root + "/adapter", ws.out}) {
        if (!MakeFolder(folder, error))
            return std::nullopt;
    }
    ::chmod(ws.run.c_str(), 0700);
    return ws;
}

void Workspace::Clear() const
{
    EmptyFolder(program);
    EmptyFolder(windows);
    EmptyFolder(run);
    // A missing adapter log is fine here; the result of remove is ignored.
    std::remove(source.c_str());
}

ChildSpec UpdateCommand(const Tools& tools, const Workspace& ws, int dialect,
                        const std::string& outName)
{
    ChildSpec spec;
    spec.program = tools.cli;
    spec.arguments = {"--program-dir", ws.program, "--windows-dir", ws.windows, "update"};
    spec.environment = ChildEnvironment(ws);
    // Dialect 1 gives "95"; any other value gives "98".
    spec.environment.emplace_back("DIALTALLY_SYSTEM", dialect == 1 ? "95" : "98");
    spec.stdoutPath = ws.OutFile(outName + ".out");
    spec.stderrPath = ws.OutFile(outName + ".err");
    return spec;
}

ChildSpec LoggerCommand(const Tools& tools, const Workspace& ws, const std::string& outName)
{
    ChildSpec spec;
    spec.program = tools.logger;
    spec.arguments = {"--windows-dir", ws.windows, "--source", ws.source, "--poll-ms", "5"};
    spec.environment = ChildEnvironment(ws);
    spec.stdoutPath = ws.OutFile(outName + ".out");
    spec.stderrPath = ws.OutFile(outName + ".err");
    return spec;
}

void Tally::CountKill(const std::string& kind, bool midOperation)
{
    // operator[] starts an unseen kind at zero counts.
    KillCount& count = kills[kind];
    ++count.kills;
    if (midOperation)
        ++count.midOperation;
}

// Sums counts kind by kind and appends the other tally's notes and violations after this one's,
// keeping their order.
void Tally::Add(const Tally& other)
{
    for (const auto& [kind, count] : other.kills) {
        kills[kind].kills += count.kills;
        kills[kind].midOperation += count.midOperation;
    }
    workFileSeen += other.workFileSeen;
    journalSeen += other.journalSeen;
    tornLogSeen += other.tornLogSeen;
    tornDataSeen += other.tornDataSeen;
    checks += other.checks;
    notes.insert(notes.end(), other.notes.begin(), other.notes.end());
    violations.insert(violations.end(), other.violations.begin(), other.violations.end());
}

KillCount Tally::Total() const
{
    KillCount total;
    for (const auto& [kind, count] : kills) {
        total.kills += count.kills;
        total.midOperation += count.midOperation;
    }
    return total;
}

// Both ends are inclusive: Uniform(rng, 0, 4) yields one of five values.
std::uint64_t Uniform(std::mt19937_64& rng, std::uint64_t low, std::uint64_t high)
{
    return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
}

bool Chance(std::mt19937_64& rng, double probability)
{
    // The draw lies in [0, 1), so probability 0 is never true and probability 1 is always true.
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < probability;
}

Clock::duration Microseconds(std::int64_t count)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(count));
}

std::string Milliseconds(Clock::duration duration)
{
    const double ms = std::chrono::duration<double, std::milli>(duration).count();
    char text[32];
    // For example, 1234 µs prints as "1.2 ms".
    std::snprintf(text, sizeof text, "%.1f ms", ms);
    return text;
}

// With firstDialect 1, rounds 0, 1, 2 give 1, 2, 1; with firstDialect 2, round 0 gives 2.
int RoundDialect(int firstDialect, int round)
{
    return (firstDialect - 1 + round) % 2 + 1;
}

GeneratorOptions RoundOptions(std::mt19937_64& rng, int dialect, std::int64_t sessions,
                              RoundDates dates)
{
    static const AdapterLanguage kLanguages[] = {AdapterLanguage::English, AdapterLanguage::Finnish,
                                                 AdapterLanguage::Dutch, AdapterLanguage::Spanish,
                                                 AdapterLanguage::Italian};
    GeneratorOptions options;
    options.sessions = sessions;
    options.months = 2;
    if (dates == RoundDates::Any) {
        // Rounds may start before the one before: the update puts late sessions in their place.
        options.startYear = static_cast<int>(Uniform(rng, 1997, 2030));
        options.startMonth = static_cast<int>(Uniform(rng, 1, 12));
    } else {
        // Each round starts after the one before; the gap is drawn from the seed.
        static int nextMonth = 1997 * 12;
        // nextMonth counts months as year*12 + month-1 and is static, so ordered rounds keep
        // climbing across every call in the process. From 1997*12, a draw of 2 gives March 1997;
        // adding the two months makes the next round, with a draw of 0, start in May 1997.
        nextMonth += static_cast<int>(Uniform(rng, 0, 3));
        options.startYear = nextMonth / 12;
        options.startMonth = nextMonth % 12 + 1;
        nextMonth += options.months;
    }
    options.dialect = dialect;
    // Uniform is drawn only for Windows 98 rounds, so the generator's stream differs by dialect.
    options.language = dialect == 1 ? AdapterLanguage::English : kLanguages[Uniform(rng, 0, 4)];
    options.seed = rng();
    return options;
}

std::string RoundName(const GeneratorOptions& options)
{
    // Indexed by the enum's value, so this order must match AdapterLanguage counting from 0.
    static const char* const kNames[] = {"English", "Finnish", "Dutch", "Spanish", "Italian"};
    return std::string(options.dialect == 1 ? "Windows 95 " : "Windows 98 ") +
           kNames[static_cast<int>(options.language)];
}

bool FileExists(const std::string& path)
{
    struct stat info;
    // Any stat failure, not only a missing file, reads as absent.
    return ::stat(path.c_str(), &info) == 0;
}

std::int64_t FileSize(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

namespace {

std::string SystemErrorText(const std::string& action, const std::string& path)
{
    return "cannot " + action + " " + path + ": " + std::strerror(errno);
}

} // namespace

// A missing file returns empty; any other open or read failure throws. It reads until end of file,
// so bytes appended during the read are included beyond the reserved size.
std::string ReadFile(const std::string& path)
{
    // A file that cannot be read is the tool's failure, never an empty session log.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        throw std::runtime_error(SystemErrorText("open", path));
    }
    struct stat info;
    std::string bytes;
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    char block[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The message is built before close so that errno still describes the read.
            const std::string why = SystemErrorText("read", path);
            ::close(fd);
            throw std::runtime_error(why);
        }
        if (n == 0)
            break;
        bytes.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

std::string Tail(const std::string& path, std::size_t bytes)
{
    std::string text = ReadFile(path);
    // A 1000-byte file with bytes 400 becomes "..." and its last 400 bytes; trailing line ends are
    // then dropped.
    if (text.size() > bytes)
        text = "..." + text.substr(text.size() - bytes);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text.empty() ? "(nothing)" : text;
}

void CountLeftovers(const Workspace& ws, Tally& tally)
{
    if (FileExists(ws.InWindows("Dtally.wrk")))
        ++tally.workFileSeen;
    if (FileExists(ws.InWindows("Dtally.jnl")))
        ++tally.journalSeen;
    const std::int64_t logSize = FileSize(ws.SessionLog());
    // A missing log (-1) or an empty one (0) is never counted torn.
    if (logSize > 0 && logSize % static_cast<std::int64_t>(kRecord) != 0)
        ++tally.tornLogSeen;
}

void CountTornData(const Workspace& ws, Tally& tally)
{
    const std::string data = ReadFile(ws.InWindows("Dtally.dat"));
    // A missing file reads as empty and is not counted; a one-byte file is torn because it cannot
    // end in CR LF.
    if (!data.empty() && (data.size() < 2 || data.compare(data.size() - 2, 2, "\r\n") != 0))
        ++tally.tornDataSeen;
}

std::optional<std::string> CheckCompleted(const Workspace& ws, const Model& model)
{
    std::string problems;
    for (const char* name : {"Dtally.wrk", "Dtally.jnl"}) {
        if (FileExists(ws.InWindows(name)))
            problems += std::string(problems.empty() ? "" : "; ") + "\"" + name +
                        "\" is left after a completed update";
    }
    // A missing session log is compared as empty; problems are joined with "; ".
    if (const auto difference = DescribeLogDifference(ReadFile(ws.SessionLog()), model.Expected()))
        problems += (problems.empty() ? "" : "; ") + *difference;
    if (problems.empty())
        return std::nullopt;
    return problems;
}

Finished RunToEnd(const ChildSpec& spec, Clock::duration timeout)
{
    Finished finished;
    Child child;
    // When the start fails, only the error is set and the end and duration keep their defaults.
    if (!child.Start(spec, &finished.error))
        return finished;
    // On timeout the child is killed, but its end and duration are still recorded.
    if (!child.WaitUntil(Clock::now() + timeout)) {
        finished.hung = true;
        child.Kill();
    }
    finished.end = child.End();
    finished.duration = child.Duration();
    return finished;
}

Finished RunMeasured(const ChildSpec& spec, bool tracing, Calibration& calibration)
{
    if (!tracing) {
        const Finished run = RunToEnd(spec, kMeasuredRunTimeout);
        // An untraced run updates only the duration, so firstChange stays at its estimate or
        // earlier value.
        if (run.error.empty() && !run.hung)
            calibration.duration = run.duration;
        return run;
    }
    const TracedRun traced = RunTraced(spec, 0, Clock::now() + kMeasuredRunTimeout);
    Finished run;
    run.end = traced.end;
    run.error = traced.error;
    run.duration = traced.duration;
    // In a traced run, a SIGKILL end is taken as the deadline kill and counts as hung.
    run.hung = traced.started && traced.end.KilledBySigkill();
    // Failed or hung runs leave the calibration as it was, the defaults being 30 ms, 10 ms and 0
    // changes.
    if (traced.started && !run.hung) {
        calibration.duration = traced.duration;
        calibration.firstChange = traced.firstChange;
        calibration.changes = traced.changes;
    }
    return run;
}

const char* TimingName(KillTiming timing)
{
    switch (timing) {
    case KillTiming::Change:
        return "at a file change";
    case KillTiming::Early:
        return "early";
    case KillTiming::Spread:
        return "spread";
    case KillTiming::Late:
        return "late";
    }
    return "";
}

KillPlan PlanKill(std::mt19937_64& rng, const Calibration& calibration, bool tracing)
{
    KillPlan plan;
    // With known changes and tracing, draws 0-34 kill at a change, 35-54 early, 55-79 spread and
    // 80-99 late; without them, 0-54 are early.
    const std::uint64_t draw = Uniform(rng, 0, 99);
    const bool byChange = tracing && calibration.changes > 0;
    const std::int64_t total =
        std::chrono::duration_cast<std::chrono::microseconds>(calibration.duration).count();
    if (byChange && draw < 35) {
        plan.timing = KillTiming::Change;
        // Picks a change from 1 to the counted number of changes, inclusive.
        plan.change =
            static_cast<int>(Uniform(rng, 1, static_cast<std::uint64_t>(calibration.changes)));
    } else if (draw < 55) {
        plan.timing = KillTiming::Early;
        plan.after = Microseconds(static_cast<std::int64_t>(Uniform(rng, 0, 2000)));
        // For example, a 10 ms first change plus a 1.5 ms draw kills 11.5 ms after the start.
        plan.afterStart = calibration.firstChange + plan.after;
    } else if (draw < 80) {
        plan.timing = KillTiming::Spread;
        plan.after = Microseconds(
            static_cast<std::int64_t>(Uniform(rng, 0, static_cast<std::uint64_t>(total))));
    } else {
        plan.timing = KillTiming::Late;
        // A total of 30000 µs and a draw of 900 give a kill at 27000 µs.
        plan.after =
            Microseconds(total * static_cast<std::int64_t>(Uniform(rng, 850, 1000)) / 1000);
    }
    return plan;
}

namespace {

// Watches folders for the first entry that is created, renamed or deleted.
class EntryWatch {
public:
    // Non-blocking, so Changed returns at once when no event is waiting; a failed init makes Works
    // false, and failed watches are ignored.
    explicit EntryWatch(const std::vector<std::string>& folders)
        : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        for (const std::string& folder : folders) {
            if (m_fd >= 0)
                ::inotify_add_watch(m_fd, folder.c_str(),
                                    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO);
        }
    }
    ~EntryWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Works() const { return m_fd >= 0; }
    bool Changed()
    {
        alignas(inotify_event) char events[4096];
        // Any event read counts as a change, and up to 4096 bytes of queued events are drained; an
        // empty queue or an error gives false.
        return m_fd >= 0 && ::read(m_fd, events, sizeof events) > 0;
    }

private:
    int m_fd;
};

} // namespace

KillOutcome RunAndKill(const ChildSpec& spec, const KillPlan& plan,
                       const std::vector<std::string>& watch)
{
    KillOutcome outcome;
    if (plan.timing == KillTiming::Change) {
        // Change kills are left to the tracer, with the same 60 s deadline as measured runs.
        const TracedRun run = RunTraced(spec, plan.change, Clock::now() + std::chrono::seconds(60));
        outcome.started = run.started;
        outcome.error = run.error;
        outcome.end = run.end;
        return outcome;
    }
    // The watch exists before the child starts so that its first entry change cannot be missed;
    // only early kills watch.
    EntryWatch entries(plan.timing == KillTiming::Early ? watch : std::vector<std::string>());
    Child child;
    outcome.started = child.Start(spec, &outcome.error);
    if (!outcome.started)
        return outcome;
    if (plan.timing == KillTiming::Early && entries.Works() && !watch.empty()) {
        // The first change of an entry (the rename, the journal) starts the clock.
        const auto giveUp = Clock::now() + std::chrono::seconds(10);
        // Polls every 50 µs until an entry changes, 10 s pass, or the child ends, then waits the
        // planned delay.
        while (!entries.Changed() && Clock::now() < giveUp &&
               !child.WaitUntil(Clock::now() + std::chrono::microseconds(50))) {
        }
        child.WaitUntil(Clock::now() + plan.after);
    } else {
        // An early kill without a working watch counts afterStart from the start; spread and late
        // kills count after.
        child.WaitUntil(child.Started() +
                        (plan.timing == KillTiming::Early ? plan.afterStart : plan.after));
    }
    // Only a SIGKILL end makes MidOperation true.
    outcome.end = child.Kill();
    return outcome;
}

} // namespace dialtally
