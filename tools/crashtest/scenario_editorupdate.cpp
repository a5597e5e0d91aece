// The log editor's save killed at any moment while a feeder delivers lines and updates append
// them to the session log beside it. Each run of dialtally-crashtest-editsave --mark N reads the
// log as the editor does when it opens, takes every marker record out, puts its own marker N
// first, waits a little as a user would (the updates go on appending) and saves. The save must
// keep what was appended after the log was read, so the log after the round must be the last
// run's marker, then the log the round started with and every delivered line, each once; and
// the log that any killed run left must have been, markers aside, a beginning of that.

#include "crashtest/feeders.h"
#include "crashtest/operation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

namespace dialtally {
namespace {

// The code of the marker that dialtally-crashtest-editsave puts first; no adapter line has it.
constexpr std::int16_t kMarkerCode = 30999;
constexpr std::size_t kRecord = 14;
// About 1 MB of log to start with, and the feeder's lines, delivered all the while.
constexpr std::int64_t kStartSessions = 300;
constexpr std::int64_t kFeederSessions = 600;
// How long a run waits between reading the log and saving it, at most.
constexpr std::uint64_t kMaxPauseMs = 20;

bool WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
}

std::int16_t CodeOf(const std::string& log, std::size_t at)
{
    std::int16_t code;
    std::memcpy(&code, log.data() + at + 8, 2);
    return code;
}

struct Marked {
    std::string rest;                // the whole records without the markers
    std::vector<std::int32_t> marks; // the markers' values
    bool firstIsMarker = false;
    std::size_t torn = 0; // bytes of a record cut short at the end
};

Marked SplitMarkers(const std::string& log)
{
    Marked split;
    split.torn = log.size() % kRecord;
    for (std::size_t at = 0; at + kRecord <= log.size(); at += kRecord) {
        if (CodeOf(log, at) != kMarkerCode) {
            split.rest.append(log, at, kRecord);
            continue;
        }
        std::int32_t value;
        std::memcpy(&value, log.data() + at + 10, 4);
        split.marks.push_back(value);
        split.firstIsMarker = split.firstIsMarker || at == 0;
    }
    return split;
}

class EditorBesideUpdateOperation : public KilledOperation {
public:
    EditorBesideUpdateOperation(const Tools& tools, Workspace ws)
        : m_tools(tools), m_ws(std::move(ws)), m_feeder(m_ws.windows, m_updates)
    {
        const QFileInfo cli(QFile::decodeName(tools.cli.c_str()));
        m_program =
            QFile::encodeName(cli.dir().filePath(QStringLiteral("dialtally-crashtest-editsave")))
                .toStdString();
    }
    ~EditorBesideUpdateOperation() override { StopAlongside(); }

    std::string Name() const override { return "editor-update"; }
    const Workspace& Folders() const override { return m_ws; }

    std::string BeginRound(int, std::mt19937_64& rng) override
    {
        Reset();
        m_dialect = static_cast<int>(Uniform(rng, 1, 2));
        GeneratorOptions start = RoundOptions(rng, m_dialect, kStartSessions, RoundDates::InOrder);
        start.format = OutputFormat::SesLog;
        QString error;
        if (!GenerateLog(
                start,
                [this](std::string_view bytes) {
                    m_start.append(bytes);
                    return true;
                },
                &error))
            throw std::runtime_error(error.toStdString());
        std::string fedError;
        auto fed = GenerateRound(RoundOptions(rng, m_dialect, kFeederSessions, RoundDates::InOrder),
                                 &fedError);
        if (!fed)
            throw std::runtime_error(fedError);
        m_feeder.SetLines(nullptr);
        m_fed = std::make_unique<RoundLines>(std::move(*fed));
        m_feeder.SetLines(m_fed.get());
        WriteWholeFile(m_ws.SessionLog(), m_start);
        return RoundName(m_fed->options);
    }

    // What the run before left is kept for the check; the next run gets its own marker. While
    // the updates run beside, a save runs to its end first: the killed runs seldom get that far,
    // and the run to completion comes after the updates have stopped.
    void Grow(std::mt19937_64& rng) override
    {
        if (m_run > 0)
            m_left.push_back(ReadFile(m_ws.SessionLog()));
        if (m_beside) {
            NextRun(rng);
            SaveBesideUpdates();
            m_left.push_back(ReadFile(m_ws.SessionLog()));
        }
        NextRun(rng);
    }

    ChildSpec Command() const override
    {
        ChildSpec spec = UpdateCommand(m_tools, m_ws, m_dialect, "editsave");
        spec.program = m_program;
        spec.arguments = {
            "--program-dir", m_ws.program,          "--windows-dir", m_ws.windows,
            "--mark",        std::to_string(m_run), "--pause-ms",    std::to_string(m_pauseMs)};
        return spec;
    }

    void StartAlongside(std::uint64_t seed) override
    {
        m_beside = true;
        m_feeder.StartThread(seed);
        m_stopUpdates = false;
        m_updater = std::thread([this] {
            while (!m_stopUpdates) {
                RunToEnd(UpdateCommand(m_tools, m_ws, m_dialect, "alongside"),
                         std::chrono::seconds(60));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }

    void StopAlongside() override
    {
        m_beside = false;
        m_feeder.StopThread();
        m_stopUpdates = true;
        if (m_updater.joinable())
            m_updater.join();
    }

    std::optional<std::string> Check() const override
    {
        // What the feeder delivered and no update took yet goes in first.
        const Finished update = RunToEnd(UpdateCommand(m_tools, m_ws, m_dialect, "final-update"),
                                         std::chrono::seconds(60));
        if (!update.end.exited || update.end.exitCode != 0)
            return "the update after the save ended with " + update.end.Describe() + ": " +
                   Tail(m_ws.OutFile("final-update.err"));
        std::string problems;
        const auto problem = [&problems](const std::string& text) {
            problems += (problems.empty() ? "" : "; ") + text;
        };
        for (const std::string& failed : m_failures)
            problem(failed);
        const std::string expected = m_start + m_updates.Expected();
        for (std::size_t i = 0; i < m_left.size(); ++i) {
            const Marked left = SplitMarkers(m_left[i]);
            if (left.marks.size() > 1 || (left.marks.size() == 1 && !left.firstIsMarker))
                problem("after run " + std::to_string(i + 1) + " the log held " +
                        std::to_string(left.marks.size()) + " markers, not one first");
            if (expected.compare(0, left.rest.size(), left.rest) != 0)
                problem("after run " + std::to_string(i + 1) +
                        " the log was no beginning of "
                        "the expected one: " +
                        DescribeLogDifference(left.rest, expected.substr(0, left.rest.size()))
                            .value_or("?"));
        }
        const Marked log = SplitMarkers(ReadFile(m_ws.SessionLog()));
        if (log.marks != std::vector<std::int32_t>{static_cast<std::int32_t>(m_run)} ||
            !log.firstIsMarker)
            problem("the log does not begin with the one marker of the last run " +
                    std::to_string(m_run) + " (" + std::to_string(log.marks.size()) + " markers)");
        if (log.torn > 0)
            problem("the log ends in " + std::to_string(log.torn) + " bytes of a torn record");
        if (const auto difference = DescribeLogDifference(log.rest, expected))
            problem(*difference);
        if (problems.empty())
            return std::nullopt;
        return problems;
    }

    void Reset() override
    {
        StopAlongside();
        m_ws.Clear();
        m_updates.Reset();
        m_start.clear();
        m_left.clear();
        m_failures.clear();
        m_run = 0;
    }

    // How many saves ran to their end beside the updates, and how many records that an update
    // appended between a save's read and its write they kept.
    std::string Counts() const
    {
        return std::to_string(m_savesBeside) + " saves ran to their end beside updates and kept " +
               std::to_string(m_keptAppended) + " records appended meanwhile";
    }

private:
    void NextRun(std::mt19937_64& rng)
    {
        ++m_run;
        m_pauseMs = Uniform(rng, 0, kMaxPauseMs);
    }

    void SaveBesideUpdates()
    {
        const ChildSpec spec = Command();
        const Finished run = RunToEnd(spec, std::chrono::seconds(60));
        ++m_savesBeside;
        if (!run.error.empty() || run.hung || !run.end.exited || run.end.exitCode != 0) {
            m_failures.push_back("a save beside the updates ended with " +
                                 (run.hung ? std::string("a hang") : run.end.Describe()) + ": " +
                                 run.error + Tail(spec.stderrPath));
            return;
        }
        m_keptAppended += std::atoll(ReadFile(spec.stdoutPath).c_str());
    }

    Tools m_tools;
    Workspace m_ws;
    std::string m_program;
    Model m_updates;
    DataFeeder m_feeder;
    std::unique_ptr<RoundLines> m_fed;
    int m_dialect = 2;
    std::string m_start;
    int m_run = 0;
    std::uint64_t m_pauseMs = 0;
    std::vector<std::string> m_left; // the log as each run left it
    std::vector<std::string> m_failures;
    bool m_beside = false;
    int m_savesBeside = 0;
    std::int64_t m_keptAppended = 0;
    std::atomic<bool> m_stopUpdates{false};
    std::thread m_updater;
};

} // namespace

void RunEditorBesideUpdateScenario(ScenarioContext& context, Tally& tally)
{
    std::string error;
    const auto ws = Workspace::Create(context.scratch, &error);
    if (!ws) {
        tally.violations.push_back({0, error});
        return;
    }
    EditorBesideUpdateOperation operation(context.tools, *ws);
    DriveKilledOperation(operation, context, tally);
    context.progress("editor-update: " + operation.Counts());
}

} // namespace dialtally
