// The companion logger stopped with SIGTERM (Logging Off, a logout) while the adapter's log ends
// inside a line, again and again: the writer appends pieces cut anywhere and leaves the log inside
// a line, the logger is stopped, more pieces may follow while none runs (finishing the line or
// not), an update may run, and the logger is started again. A line must reach the session log
// whole, with its exact value, however often the logger was stopped on the way; a half line
// written at a stop would give a wrong value or lose the line.

#include "crashtest/loggerrig.h"

#include <thread>

namespace dialtally {
namespace {

// About 1.8 MB of lines, more than a round's stops get through.
constexpr std::int64_t kSessionsPerRound = 600;
constexpr int kMinStopsPerRound = 4;
constexpr int kMaxStopsPerRound = 12;
constexpr auto kUpdateTimeout = std::chrono::seconds(60);

class LoggerStops {
public:
    LoggerStops(LoggerRig& rig, ScenarioContext& context, Tally& tally)
        : m_rig(rig), m_context(context), m_tally(tally)
    {
    }

    // One stop: pieces until the log ends inside a line (or the lines run out), a moment for the
    // logger to read them, SIGTERM. False after a violation.
    bool StopOnce(int round)
    {
        std::mt19937_64& rng = m_context.rng;
        std::string error;
        if (!m_rig.Logger().Running() && !m_rig.Start(&error))
            return Violation(round, error);
        SourceWriter& writer = m_rig.Writer();
        WritePieces(static_cast<int>(Uniform(rng, 1, 8)));
        while (!writer.InsideLine() && writer.LinesLeft())
            writer.WritePiece(Uniform(rng, 1, 200));
        // The logger looks every 5 ms; a stop may come before or after it read the last piece.
        std::this_thread::sleep_for(
            Microseconds(static_cast<std::int64_t>(Uniform(rng, 0, 15000))));
        const bool inside = writer.InsideLine();
        if (const auto problem = m_rig.Stop())
            return Violation(round, *problem + "; its errors: " + Tail(m_rig.LoggerErrors()));
        m_tally.CountKill(inside ? "logger stopped/inside a line" : "logger stopped/at a line end",
                          true);
        CountTornData(m_rig.Folders(), m_tally);
        if (Chance(rng, 0.3) && !Update(round))
            return false;
        // While no logger runs the line may be finished, or more written, or nothing.
        if (Chance(rng, 0.5))
            WritePieces(static_cast<int>(Uniform(rng, 1, 4)));
        return true;
    }

private:
    void WritePieces(int count)
    {
        std::mt19937_64& rng = m_context.rng;
        for (int i = 0; i < count && m_rig.Writer().LinesLeft(); ++i) {
            m_rig.Writer().WritePiece(Uniform(rng, 1, 3000));
            std::this_thread::sleep_for(
                Microseconds(static_cast<std::int64_t>(Uniform(rng, 0, 2000))));
        }
    }

    bool Update(int round)
    {
        const ChildSpec update = m_rig.UpdateSpec("update-between");
        const Finished run = RunToEnd(update, kUpdateTimeout);
        if (run.error.empty() && !run.hung && run.end.exited && run.end.exitCode == 0)
            return true;
        return Violation(round, "an update between two loggers ended with " +
                                    (run.hung ? std::string("a hang") : run.end.Describe()) + ": " +
                                    run.error + Tail(update.stderrPath));
    }

    bool Violation(int round, const std::string& what)
    {
        m_tally.violations.push_back({round, what});
        return false;
    }

    LoggerRig& m_rig;
    ScenarioContext& m_context;
    Tally& m_tally;
};

} // namespace

void RunLoggerStopScenario(ScenarioContext& context, Tally& tally)
{
    std::string error;
    const auto ws = Workspace::Create(context.scratch, &error);
    if (!ws) {
        tally.violations.push_back({0, error});
        return;
    }
    Model model;
    LoggerRig rig(context.tools, *ws, model);
    LoggerStops stopper(rig, context, tally);
    const int firstDialect = static_cast<int>(Uniform(context.rng, 1, 2));
    int stopsLeft = context.kills;
    for (int round = 1; stopsLeft > 0; ++round) {
        rig.BeginRound(context.rng, RoundDialect(firstDialect, round - 1), kSessionsPerRound);
        ++tally.rounds;
        const int stops = std::min<int>(
            stopsLeft,
            static_cast<int>(Uniform(context.rng, kMinStopsPerRound, kMaxStopsPerRound)));
        const KillCount before = tally.Total();
        bool held = true;
        for (int i = 0; i < stops && held; ++i)
            held = stopper.StopOnce(round);
        const KillCount made = tally.Total();
        stopsLeft -= stops;
        const auto problem = rig.Checkpoint(context.rng);
        ++tally.checks;
        if (problem)
            tally.violations.push_back({round, "at the check after the stops: " + *problem});
        context.progress("logger-stop round " + std::to_string(round) + " (" + rig.RoundName() +
                         "): " + std::to_string(made.kills - before.kills) + " stops, " +
                         std::to_string(rig.Writer().LinesWritten()) + " lines written so far" +
                         (problem || !held ? "; VIOLATION" : ""));
        if (problem || !held)
            rig.Reset();
    }
}

} // namespace dialtally
