// The update killed while it puts sessions that arrive out of order in their place: before each
// run a batch of connections goes to the data file, half of them starting at random times
// before the log's last session (a history read late, a link that ended after a later one), so
// that the update rewrites a tail of the log of up to some megabytes. After the run to completion
// the log must be every delivered session once, in the order of their start.

#include "crashtest/operation.h"
#include "log/datafile.h"
#include "log/sessionlog.h"
#include "log/writeall.h"

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace dialtally {
namespace {

constexpr int kSessionsPerRun = 1500;
constexpr auto kLockWait = std::chrono::seconds(10);
// Starts are drawn from these ten years, to the second, each one once.
const std::int64_t kFirstStart = MakeDateTime(2015, 1, 1)->seconds;
const std::int64_t kStartRange = std::int64_t(10) * 365 * kSecondsPerDay;

// A connection as the Windows 95 adapter logs it: the lines for the data file and the records
// that the update makes of them.
struct Connection {
    std::string lines;
    std::string records;
};

std::string Line(DateTime time, const std::string& message)
{
    const CivilTime c = ToCivil(time);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d %02d:%02d:%02d.00", c.month, c.day, c.year,
                  c.hour, c.minute, c.second);
    return std::string("\"") + stamp + " - " + message + "\"\r\n";
}

std::string Record(DateTime time, std::int16_t code, std::int32_t value = 0)
{
    const LogRecordBytes bytes = EncodeRecord(MakeEvent(time, code, value));
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Connection MakeConnection(std::int64_t start, std::mt19937_64& rng)
{
    const DateTime up{start};
    const DateTime down{start + static_cast<std::int64_t>(Uniform(rng, 10, 7200))};
    const auto received = static_cast<std::int32_t>(Uniform(rng, 0, 9000000));
    const auto sent = static_cast<std::int32_t>(Uniform(rng, 0, 900000));
    Connection c;
    c.lines = Line(up, "IPCP : Layer started.") + Line(up, "IPCP : Layer up.") +
              Line(down, "Bytes Received " + std::to_string(received)) +
              Line(down, "Bytes Transmittted " + std::to_string(sent)) +
              Line(down, "Remote access driver log closed.");
    c.records = Record(up, 13) + Record(up, 11) + Record(down, 101, received) +
                Record(down, 102, sent) + Record(down, 2);
    return c;
}

class OrderOperation : public KilledOperation {
public:
    OrderOperation(const Tools& tools, Workspace ws) : m_tools(tools), m_ws(std::move(ws)) {}

    std::string Name() const override { return "update-in-order"; }
    const Workspace& Folders() const override { return m_ws; }

    std::string BeginRound(int, std::mt19937_64&) override { return "Windows 95"; }

    // Half the batches start after everything delivered (the common case); the others anywhere.
    void Grow(std::mt19937_64& rng) override
    {
        const bool late = Chance(rng, 0.5) && !m_delivered.empty();
        const std::int64_t last = m_delivered.empty() ? kFirstStart : m_delivered.rbegin()->first;
        std::map<std::int64_t, std::string> added;
        std::vector<std::pair<std::int64_t, std::string>> lines; // in the order of delivery
        while (static_cast<int>(added.size()) < kSessionsPerRun) {
            const std::int64_t start =
                late ? last + 7200 + static_cast<std::int64_t>(Uniform(rng, 0, kStartRange / 100))
                     : kFirstStart + static_cast<std::int64_t>(Uniform(rng, 0, kStartRange));
            if (m_delivered.count(start) || added.count(start))
                continue;
            const Connection c = MakeConnection(start, rng);
            lines.emplace_back(start, c.lines);
            added[start] = c.records;
        }
        if (late)
            std::sort(lines.begin(), lines.end());
        std::string batch;
        for (const auto& [start, text] : lines)
            batch += text;
        if (!Append(batch))
            throw std::runtime_error("cannot append to " + m_ws.InWindows("Dtally.dat"));
        m_delivered.merge(added);
    }

    ChildSpec Command() const override { return UpdateCommand(m_tools, m_ws, 1); }

    std::optional<std::string> Check() const override
    {
        std::string problems;
        for (const char* name : {"Dtally.wrk", "Dtally.jnl", "Dtally.ord"}) {
            if (FileExists(m_ws.InWindows(name)))
                problems += std::string(problems.empty() ? "" : "; ") + "\"" + name +
                            "\" is left after a completed update";
        }
        std::string expected;
        for (const auto& [start, records] : m_delivered)
            expected += records;
        if (const auto difference = DescribeLogDifference(ReadFile(m_ws.SessionLog()), expected))
            problems += (problems.empty() ? "" : "; ") + *difference;
        if (problems.empty())
            return std::nullopt;
        return problems;
    }

    void Reset() override
    {
        m_ws.Clear();
        m_delivered.clear();
    }

private:
    // As the logger appends: one batch under the data lock.
    bool Append(const std::string& batch) const
    {
        HandoverLock lock;
        if (!lock.Acquire(m_ws.InWindows("Dtally.lck"), HandoverLockKind::Data, kLockWait))
            return false;
        const std::string path = m_ws.InWindows("Dtally.dat");
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        const bool ok = WriteAll(fd, batch.data(), batch.size());
        return ::close(fd) == 0 && ok;
    }

    Tools m_tools;
    Workspace m_ws;
    std::map<std::int64_t, std::string> m_delivered; // records of each session, by its start
};

} // namespace

void RunOrderScenario(ScenarioContext& context, Tally& tally)
{
    std::string error;
    const auto ws = Workspace::Create(context.scratch, &error);
    if (!ws) {
        tally.violations.push_back({0, error});
        return;
    }
    OrderOperation operation(context.tools, *ws);
    DriveKilledOperation(operation, context, tally);
}

} // namespace dialtally
