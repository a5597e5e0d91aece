// The logger following a network interface (--source-format netdev over a sysfs tree of plain
// files) killed while the link is up, and while it delivers the session's end. Each round brings
// the interface up, starts the logger and kills it early or once the up line is out, starts and
// kills it again a few times (updates beside it, half of them killed), and then either lets the
// link go down under a running logger (sometimes killed right after, while it writes the end), or
// takes it down while no logger runs and starts one after. Afterwards every session must be in the
// session log once: with the up time that the first kept place gave it (a restarted logger goes
// on with the same session, no second up line), and with the bytes that the logger saw at the
// down, or, where a logger was killed before it wrote the end, those of the last sample kept.

#include "crashtest/crashtest.h"
#include "log/loggerplace.h"
#include "log/sessionlog.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

namespace dialtally {
namespace {

constexpr const char* kInterface = "wwan0";
constexpr auto kShowWait = std::chrono::seconds(5);
constexpr auto kDeliverWait = std::chrono::seconds(8);
constexpr auto kStopWait = std::chrono::seconds(30);
constexpr auto kRunTimeout = std::chrono::seconds(60);
constexpr int kMaxRestartKills = 2;

struct Expected {
    std::int64_t up = 0;
    std::int64_t received = 0;
    std::int64_t sent = 0;
    friend auto operator<=>(const Expected&, const Expected&) = default;
};

std::string Describe(const Expected& e)
{
    return "up " + FormatIsoDateTime(DateTime{e.up}) + ", " + std::to_string(e.received) + "/" +
           std::to_string(e.sent) + " bytes";
}

bool WriteAtOnce(const std::string& path, const std::string& text)
{
    const std::string aside = path + ".new";
    std::FILE* file = std::fopen(aside.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written && std::rename(aside.c_str(), path.c_str()) == 0;
}

class Interface {
public:
    explicit Interface(std::string root) : m_folder(root + "/class/net/" + kInterface)
    {
        ::mkdir(root.c_str(), 0755);
        ::mkdir((root + "/class").c_str(), 0755);
        ::mkdir((root + "/class/net").c_str(), 0755);
        ::mkdir(m_folder.c_str(), 0755);
        ::mkdir((m_folder + "/statistics").c_str(), 0755);
    }
    bool Set(bool up, std::uint64_t received, std::uint64_t sent)
    {
        return WriteAtOnce(m_folder + "/statistics/rx_bytes", std::to_string(received) + "\n") &&
               WriteAtOnce(m_folder + "/statistics/tx_bytes", std::to_string(sent) + "\n") &&
               WriteAtOnce(m_folder + "/operstate", up ? "up\n" : "down\n");
    }

private:
    std::string m_folder;
};

std::optional<KeptLink> KeptSession(const Workspace& ws)
{
    const auto position = ReadLoggerPosition(ws.InWindows("Dtally.pos"));
    if (position) {
        for (const KeptLink& kept : position->source.links) {
            if (kept.link == kInterface)
                return kept;
        }
    }
    return std::nullopt;
}

int WholeLines(const Workspace& ws)
{
    const std::string ledger = ReadFile(ws.InWindows("Dtally.ppp"));
    int count = 0;
    for (std::size_t at = 0, end; (end = ledger.find('\n', at)) != std::string::npos;
         at = end + 1) {
        const std::string_view line(ledger.data() + at, end - at);
        if (line.starts_with("link:") && !line.ends_with(" -"))
            ++count;
    }
    return count;
}

// Whether the process has its own handler for the signal yet ("SigCgt" in its status): a
// SIGTERM before that would end it as the default does.
bool Catches(pid_t pid, int signal)
{
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("SigCgt:");
    if (at == std::string::npos)
        return false;
    const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (signal - 1)) & 1;
}

bool UpLineOut(const Workspace& ws)
{
    const std::string ledger = ReadFile(ws.InWindows("Dtally.ppp"));
    return ledger.size() >= 3 && ledger.compare(ledger.size() - 3, 3, " -\n") == 0;
}

class NetdevRound {
public:
    NetdevRound(ScenarioContext& context, Tally& tally, const Workspace& ws, Interface& link,
                std::uint64_t base)
        : m_context(context), m_tally(tally), m_ws(ws), m_link(link), m_base(base)
    {
    }

    // The session this round leaves, if any; a problem otherwise.
    std::optional<std::string> Play(std::optional<Expected>& session)
    {
        const std::uint64_t rx0 = m_base, tx0 = m_base / 2;
        if (!m_link.Set(true, rx0, tx0))
            return "the interface's files could not be written";
        std::string problem;
        if (!m_logger.Start(Logger(), &problem))
            return problem;
        KillEarlyOrShown();
        Remember();
        const int restarts = static_cast<int>(Uniform(m_context.rng, 0, kMaxRestartKills));
        for (int i = 0; i < restarts; ++i) {
            if (auto found = UpdateBeside())
                return found;
            if (!m_logger.Start(Logger(), &problem))
                return problem;
            KillEarlyOrShown();
            Remember();
        }
        const std::uint64_t rx1 = rx0 + Uniform(m_context.rng, 1, 1u << 20);
        const std::uint64_t tx1 = tx0 + Uniform(m_context.rng, 1, 1u << 16);
        if (Chance(m_context.rng, 0.5)) {
            // Down while no logger runs: the session ends at the last sample kept.
            if (!m_link.Set(false, rx1, tx1))
                return "the interface's files could not be written";
            Finish(KeptSession(m_ws), session);
            return StartAndDeliver();
        }
        // The counters move before the logger starts, so that its first look shows in the kept
        // place: a session kept before goes on from its base, a new one begins here.
        const std::uint64_t rxm = rx0 + 1, txm = tx0 + 1;
        const bool keptBefore = KeptSession(m_ws).has_value();
        if (!m_link.Set(true, rxm, txm))
            return "the interface's files could not be written";
        if (!m_logger.Start(Logger(), &problem))
            return problem;
        if (!WaitFor(
                [&] {
                    const auto kept = KeptSession(m_ws);
                    return kept && kept->counterReceived == rxm;
                },
                kShowWait))
            return "the logger kept no session of the interface that is up";
        Remember();
        const std::uint64_t rxBase = keptBefore ? rx0 : rxm, txBase = keptBefore ? tx0 : txm;
        const int before = WholeLines(m_ws);
        if (!m_link.Set(false, rx1, tx1))
            return "the interface's files could not be written";
        if (Chance(m_context.rng, 0.5)) {
            // Killed while it writes the end: up to the settling second and a little more.
            std::this_thread::sleep_for(Microseconds(Uniform(m_context.rng, 0, 1500000)));
            const bool delivered = WholeLines(m_ws) > before;
            m_tally.CountKill(delivered ? "netdev/after the end" : "netdev/before the end",
                              m_logger.Kill().KilledBySigkill());
            const std::optional<KeptLink> kept = KeptSession(m_ws);
            if (kept || !delivered)
                Finish(kept, session);
            else
                session = Expected{*m_up, std::int64_t(rx1 - rxBase), std::int64_t(tx1 - txBase)};
            return StartAndDeliver();
        }
        session = Expected{*m_up, std::int64_t(rx1 - rxBase), std::int64_t(tx1 - txBase)};
        if (!WaitFor([&] { return WholeLines(m_ws) > before; }, kDeliverWait))
            return "the logger did not write the end of the session";
        return Stop();
    }

    std::optional<std::string> Stop()
    {
        if (!m_logger.Running())
            return std::nullopt;
        WaitFor([&] { return Catches(m_logger.Pid(), SIGTERM); }, kShowWait);
        m_logger.Signal(SIGTERM);
        if (!m_logger.WaitUntil(Clock::now() + kStopWait)) {
            m_logger.Kill();
            return "the logger did not end within 30 s of SIGTERM";
        }
        if (!m_logger.End().exited || m_logger.End().exitCode != 0)
            return "the logger ended with " + m_logger.End().Describe() +
                   " on SIGTERM: " + Tail(m_ws.OutFile("netdev-logger.err"));
        return std::nullopt;
    }

private:
    ChildSpec Logger() const
    {
        ChildSpec spec = LoggerCommand(m_context.tools, m_ws, "netdev-logger");
        spec.arguments = {"--windows-dir", m_ws.windows, "--source-format", "netdev",
                          "--interface",   "wwan*",      "--sysfs-root",    SysfsRoot(),
                          "--poll-ms",     "20",         "--system",        "98"};
        return spec;
    }
    std::string SysfsRoot() const { return m_ws.root + "/sys"; }

    template <typename Condition> bool WaitFor(Condition&& holds, Clock::duration wait)
    {
        const auto deadline = Clock::now() + wait;
        while (!holds() && m_logger.Running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return holds();
    }

    void KillEarlyOrShown()
    {
        const bool early = Chance(m_context.rng, 0.4);
        if (early)
            m_logger.WaitUntil(m_logger.Started() + Microseconds(Uniform(m_context.rng, 0, 20000)));
        else
            WaitFor([&] { return UpLineOut(m_ws); }, kShowWait);
        m_tally.CountKill(early ? "netdev/early" : "netdev/after the up line",
                          m_logger.Kill().KilledBySigkill());
        CountTornData(m_ws, m_tally);
    }

    // The up time that the first kept place of the round gives the session.
    void Remember()
    {
        if (!m_up)
            if (const auto kept = KeptSession(m_ws))
                m_up = kept->up.seconds;
    }

    // The session as the next logger will end it: at the last sample kept, when one is kept.
    void Finish(const std::optional<KeptLink>& kept, std::optional<Expected>& session)
    {
        if (!kept)
            return;
        session = Expected{m_up.value_or(kept->up.seconds), std::int64_t(kept->received),
                           std::int64_t(kept->sent)};
    }

    std::optional<std::string> StartAndDeliver()
    {
        std::string problem;
        if (!m_logger.Start(Logger(), &problem))
            return problem;
        // The next logger's first look ends the kept session; it is written a second later.
        if (!WaitFor([&] { return !KeptSession(m_ws).has_value(); }, kDeliverWait))
            return "the logger did not write the session kept before";
        return Stop();
    }

    std::optional<std::string> UpdateBeside()
    {
        if (Chance(m_context.rng, 0.5)) {
            const KillPlan plan = PlanKill(m_context.rng, m_updateCalibration, false);
            const KillOutcome outcome =
                RunAndKill(UpdateCommand(m_context.tools, m_ws, 2, "u-k"), plan);
            if (outcome.started)
                m_tally.CountKill(std::string("netdev/update/") + TimingName(plan.timing),
                                  outcome.MidOperation());
            CountLeftovers(m_ws, m_tally);
        }
        return RunUpdate(m_context, m_ws);
    }

public:
    static std::optional<std::string> RunUpdate(ScenarioContext& context, const Workspace& ws)
    {
        const ChildSpec update = UpdateCommand(context.tools, ws, 2, "update");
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
    ScenarioContext& m_context;
    Tally& m_tally;
    const Workspace& m_ws;
    Interface& m_link;
    std::uint64_t m_base;
    Child m_logger;
    std::optional<std::int64_t> m_up;
    Calibration m_updateCalibration;
};

std::optional<std::string> CheckSessions(const Workspace& ws, std::vector<Expected> wanted)
{
    const std::string log = ReadFile(ws.SessionLog());
    if (log.size() % kLogRecordSize != 0)
        return "the session log ends in a torn record";
    EventList events;
    for (std::size_t at = 0; at + kLogRecordSize <= log.size(); at += kLogRecordSize)
        events.push_back(DecodeRecord(reinterpret_cast<const unsigned char*>(log.data() + at)));
    std::vector<Expected> found;
    for (const SessionRecord& s : BuildSessions(events)) {
        if (s.vUp || s.vDown) {
            if (!s.vUp || !s.vDown)
                return "a session without its " + std::string(s.vUp ? "end" : "start");
            found.push_back({s.vUp->seconds, s.lRx, s.lTx});
        }
    }
    std::sort(found.begin(), found.end());
    std::sort(wanted.begin(), wanted.end());
    if (found == wanted)
        return std::nullopt;
    std::string what = std::to_string(found.size()) + " sessions where " +
                       std::to_string(wanted.size()) + " were expected";
    for (std::size_t i = 0; i < std::max(found.size(), wanted.size()); ++i) {
        if (i >= found.size() || i >= wanted.size() || found[i] != wanted[i]) {
            what += "; first difference: " +
                    (i < found.size() ? Describe(found[i]) : std::string("none")) + " where " +
                    (i < wanted.size() ? Describe(wanted[i]) : std::string("none")) +
                    " was expected";
            break;
        }
    }
    return what;
}

} // namespace

void RunNetdevScenario(ScenarioContext& context, Tally& tally)
{
    std::string error;
    auto ws = Workspace::Create(context.scratch, &error);
    if (!ws) {
        tally.violations.push_back({0, error});
        return;
    }
    Interface link(ws->root + "/sys");
    std::vector<Expected> sessions;
    for (int number = 1; tally.Total().kills < context.kills; ++number) {
        NetdevRound round(context, tally, *ws, link, std::uint64_t(number) << 32);
        ++tally.rounds;
        std::optional<Expected> session;
        std::optional<std::string> problem = round.Play(session);
        if (!problem)
            problem = round.Stop();
        if (!problem)
            problem = NetdevRound::RunUpdate(context, *ws);
        if (session)
            sessions.push_back(*session);
        if (!problem)
            problem = CheckSessions(*ws, sessions);
        ++tally.checks;
        if (problem)
            tally.violations.push_back({number, *problem});
        context.progress("netdev round " + std::to_string(number) + ": " +
                         std::to_string(tally.Total().kills) + " kills so far, " +
                         std::to_string(sessions.size()) + " sessions" +
                         (problem ? "; VIOLATION" : ""));
        if (problem)
            return;
    }
}

} // namespace dialtally
