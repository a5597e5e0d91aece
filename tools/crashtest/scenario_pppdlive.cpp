// The logger following pppd's messages killed while a connection is up and only its up line has
// gone out. Each round writes the syslog on to just after a "Connect:" line, waits until the
// logger has written that connection's up line (its open line stands in the ledger), kills the
// logger, runs an update (sometimes killed) that moves the up line into the session log as the
// running session, then starts loggers that are killed again (early, after a while, or at a file
// change, while they read the open connection again), writes the syslog on to a line after which
// no connection is under way, stops the logger with SIGTERM, updates, and every connection
// written so far must be one session of the session log, with its times and bytes: the up line
// once, its rest once, nothing between them.

#include "crashtest/pppdrig.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace dialtally {
namespace {

constexpr std::int64_t kSessions = 20000;
constexpr int kMaxRestartKills = 3;
constexpr auto kUpLineWait = std::chrono::seconds(3);
constexpr auto kStopWait = std::chrono::seconds(30);
constexpr auto kRunTimeout = std::chrono::seconds(60);
constexpr auto kTracedCap = std::chrono::milliseconds(400);
constexpr auto kHandlerWait = std::chrono::seconds(5);

// Whether the process has its own handler for the signal yet ("SigCgt" in its status).
bool Catches(pid_t pid, int signal)
{
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("SigCgt:");
    if (at == std::string::npos)
        return false;
    const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (signal - 1)) & 1;
}

// The ledger's last line is an open line: the up line of a connection still up went out.
bool UpLineOut(const Workspace& ws)
{
    const std::string ledger = ReadFile(ws.InWindows("Dtally.ppp"));
    return ledger.size() >= 3 && ledger.compare(ledger.size() - 3, 3, " -\n") == 0;
}

class LiveRound {
public:
    LiveRound(ScenarioContext& context, Tally& tally, const Workspace& ws, int number)
        : m_context(context), m_tally(tally), m_ws(ws), m_number(number)
    {
        m_dialect = number % 2 == 0 ? 2 : 1;
    }

    ChildSpec Logger() { return PppdLoggerCommand(m_context.tools, m_ws, m_dialect, "en", Name()); }
    ChildSpec Update(const std::string& name) const
    {
        return UpdateCommand(m_context.tools, m_ws, m_dialect, name);
    }

    bool Start(std::string* problem) { return m_logger.Start(Logger(), problem); }
    const Workspace& Folders() const { return m_ws; }

    // The first kill: the up line is out, the rest is not.
    std::optional<std::string> KillAfterUpLine()
    {
        const auto deadline = Clock::now() + kUpLineWait;
        while (!UpLineOut(m_ws) && m_logger.Running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!m_logger.Running())
            return "the logger ended by itself with " + m_logger.End().Describe() + ": " +
                   Tail(m_ws.OutFile(Name() + ".err"));
        const bool out = UpLineOut(m_ws);
        m_tally.CountKill(out ? "pppd live/after the up line" : "pppd live/up line held back",
                          m_logger.Kill().KilledBySigkill());
        CountTornData(m_ws, m_tally);
        return std::nullopt;
    }

    // An update between the kills, half of them killed: the up line reaches the session log.
    std::optional<std::string> UpdateBetween()
    {
        if (Chance(m_context.rng, 0.5)) {
            const KillPlan plan = PlanKill(m_context.rng, m_updateCalibration, m_context.tracing);
            const KillOutcome outcome = RunAndKill(Update("update-killed"), plan);
            if (outcome.started)
                m_tally.CountKill(std::string("pppd live/update/") + TimingName(plan.timing),
                                  outcome.MidOperation());
            CountLeftovers(m_ws, m_tally);
        }
        return RunUpdate("update-between");
    }

    // A logger started again reads the open connection again; it is killed on the way.
    std::optional<std::string> KillRestarted()
    {
        std::mt19937_64& rng = m_context.rng;
        if (m_context.tracing && Chance(rng, 0.4)) {
            const int change = static_cast<int>(Uniform(rng, 1, 16));
            const TracedRun run = RunTraced(Logger(), change, Clock::now() + kTracedCap);
            if (!run.started)
                return run.error;
            if (run.end.KilledBySigkill())
                m_tally.CountKill(run.changes >= change ? "pppd live/restarted, at a file change"
                                                        : "pppd live/restarted, at the time cap",
                                  true);
            return std::nullopt;
        }
        std::string problem;
        if (!Start(&problem))
            return problem;
        const bool early = Chance(rng, 0.4);
        const auto after =
            early ? Microseconds(Uniform(rng, 0, 5000)) : Microseconds(Uniform(rng, 5000, 100000));
        if (m_logger.WaitUntil(m_logger.Started() + after))
            return "the logger ended by itself with " + m_logger.End().Describe();
        m_tally.CountKill(early ? "pppd live/restarted, early" : "pppd live/restarted, later",
                          m_logger.Kill().KilledBySigkill());
        CountTornData(m_ws, m_tally);
        return std::nullopt;
    }

    std::optional<std::string> Stop()
    {
        std::string problem;
        if (!m_logger.Running() && !Start(&problem))
            return problem;
        // SIGTERM before the handler stands would end it as the default does.
        const auto ready = Clock::now() + kHandlerWait;
        while (m_logger.Running() && !Catches(m_logger.Pid(), SIGTERM) && Clock::now() < ready)
            m_logger.WaitUntil(Clock::now() + std::chrono::milliseconds(1));
        m_logger.Signal(SIGTERM);
        if (!m_logger.WaitUntil(Clock::now() + kStopWait)) {
            m_logger.Kill();
            return "the logger did not end within 30 s of SIGTERM";
        }
        if (!m_logger.End().exited || m_logger.End().exitCode != 0)
            return "the logger ended with " + m_logger.End().Describe() +
                   " on SIGTERM: " + Tail(m_ws.OutFile(Name() + ".err"));
        return std::nullopt;
    }

    std::optional<std::string> RunUpdate(const std::string& name)
    {
        const ChildSpec update = Update(name);
        const Finished run = RunToEnd(update, kRunTimeout);
        if (!run.error.empty())
            return run.error;
        if (run.hung || !run.end.exited || run.end.exitCode != 0)
            return "the update ended with " +
                   (run.hung ? std::string("a hang") : run.end.Describe()) + ": " +
                   Tail(update.stderrPath);
        return std::nullopt;
    }

private:
    std::string Name() const { return "pppd-live-logger"; }

    ScenarioContext& m_context;
    Tally& m_tally;
    const Workspace& m_ws;
    int m_number;
    int m_dialect = 2;
    Child m_logger;
    Calibration m_updateCalibration;
};

std::optional<std::string> PlayRound(LiveRound& round, PppdSyslogWriter& writer,
                                     ScenarioContext& context)
{
    std::string problem;
    if (!round.Start(&problem))
        return problem;
    if (!writer.WriteThroughNextConnect())
        return "the syslog could not be written: " + writer.LastError();
    std::optional<std::string> found = round.KillAfterUpLine();
    if (!found)
        found = round.UpdateBetween();
    const int more = static_cast<int>(Uniform(context.rng, 0, kMaxRestartKills));
    for (int i = 0; i < more && !found; ++i)
        found = round.KillRestarted();
    if (!found && !writer.WriteToQuietPoint())
        found = "the syslog could not be written: " + writer.LastError();
    if (!found)
        found = round.Stop();
    if (!found)
        found = round.RunUpdate("update");
    if (!found)
        found = CheckPppdSessions(round.Folders(), writer.ConnectionsWritten());
    return found;
}

} // namespace

void RunPppdLiveScenario(ScenarioContext& context, Tally& tally)
{
    std::string error;
    auto ws = Workspace::Create(context.scratch, &error);
    if (!ws) {
        tally.violations.push_back({0, error});
        return;
    }
    ws->source = context.scratch + "/adapter/syslog";
    PppdSyslogWriter writer(ws->source, context.rng(), kSessions);
    for (int number = 1; tally.Total().kills < context.kills; ++number) {
        if (writer.Exhausted()) {
            tally.notes.push_back("the generated syslog was used up after " +
                                  std::to_string(number - 1) + " rounds");
            break;
        }
        LiveRound round(context, tally, *ws, number);
        ++tally.rounds;
        const std::optional<std::string> problem = PlayRound(round, writer, context);
        ++tally.checks;
        if (problem)
            tally.violations.push_back({number, *problem});
        context.progress("pppd live round " + std::to_string(number) + ": " +
                         std::to_string(tally.Total().kills) + " kills so far, " +
                         std::to_string(writer.ConnectionsWritten().size()) +
                         " connections written" + (problem ? "; VIOLATION" : ""));
        if (problem)
            return;
    }
}

} // namespace dialtally
