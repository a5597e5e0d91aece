#pragma once

#include "log/adapterphrases.h"
#include "log/datafile.h"
#include "log/ledger.h"
#include "log/pppd.h"
#include "platform/system.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dialtally {

// A pppd connection reaches the session log as the dial-up adapter would have logged it: a few
// adapter lines in the data file, in the dialect and language the update reads, with the
// connection's own times, so that the update builds exactly one session of it.

struct AdapterWording {
    Dialect dialect = Dialect::Windows98;
    AdapterLanguage language = AdapterLanguage::English;
};

// The session log keeps byte counts as 32-bit signed numbers.
inline constexpr std::uint64_t kMaxLoggedBytes = 2147483647;

// One connection as the data file and the ledger take it: whole, or its up line alone while it
// is up (key.open).
struct Delivery {
    LedgerEntry key;
    std::string fields; // data file fields, each double-quoted and ending CR LF
    DateTime up;
    std::size_t upLength = 0; // the up line's part of fields
    std::int64_t openPid = 0; // the process that logged its "Connect:"
    // Its up time is that of its "Connect:" line, which an open line of it has to the second;
    // else (rebuilt from its length, or told by the hook) it lies a little after it.
    bool upFromConnect = false;
};

// "MM-DD-YYYY hh:mm:ss.00 - message", the adapter's line.
std::string AdapterLineText(DateTime time, std::string_view message);

// Windows 98: the adapter's log opened (257) at up; bytes received (357), bytes transmitted (358)
// and the log closed (258) at down. Windows 95: IPCP layer started (13), since the log opened does
// not start a session there, then 101, 102 and the log closed (2). Without a byte line no counter
// lines. A count above kMaxLoggedBytes is written as that; *clamped tells.
Delivery DeliveryOf(const PppdConnection& connection, const AdapterWording& wording,
                    bool* clamped = nullptr);
// The up line alone of a connection that is up now.
Delivery UpDeliveryOf(const PppdOpenConnection& connection, const AdapterWording& wording);

// What one batch appends: the fields of the connections that are new, and their ledger lines.
struct BatchTexts {
    std::string data;
    std::string ledger;
    int connections = 0; // new whole ones, in data
    int opened = 0;      // up lines of connections still up, in data
    int already = 0;     // dropped: the ledger, or an earlier one of the batch, holds them
};

// Reads what the ledger gained and sorts the deliveries into new ones and those already
// delivered; of a whole connection whose up line went before, only the rest goes. Call with the
// data lock held, right before the batch is appended. False with *problem when the ledger cannot be
// read.
bool PrepareBatch(const HandoverFiles& files, Ledger& ledger, std::span<const Delivery> deliveries,
                  BatchTexts& texts, std::string* problem);

// For the writers that keep no place in a source (a run over a whole source, standard input, the
// ip-down hook): under the data lock (waiting up to lockWait) settles a batch that a dead writer
// left, then appends the new deliveries as one batch, leaving the place that the position file
// keeps for the logger as it is. *done tells what was written. False with *problem; nothing is
// written then.
bool DeliverConnections(const HandoverFiles& files, Ledger& ledger,
                        std::span<const Delivery> deliveries, std::chrono::milliseconds lockWait,
                        BatchTexts* done, std::string* problem);

// Connections waiting to be delivered, for the writers that keep no place: they stay until a
// delivery succeeds.
class PppdDeliverer {
public:
    using Reporter = std::function<void(const std::string& problem)>;

    PppdDeliverer(HandoverFiles files, AdapterWording wording, Reporter report);

    void Add(std::span<const PppdConnection> connections);
    // Delivers what waits, in order of up time. False with *problem when it could not; the
    // connections wait then.
    bool Flush(std::chrono::milliseconds lockWait, std::string* problem);
    bool HasPending() const { return !m_pending.empty(); }
    int Delivered() const { return m_delivered; }
    int Already() const { return m_already; }

private:
    HandoverFiles m_files;
    AdapterWording m_wording;
    Reporter m_report;
    Ledger m_ledger;
    std::vector<Delivery> m_pending;
    int m_delivered = 0;
    int m_already = 0;
    bool m_clampTold = false;
};

// What the warning about a byte count beyond the session log's range says.
std::string ClampedBytesWarning();

// A source whose lines are not the adapter's, as the companion logger follows it: its lines go
// in, whole connections come out.
class SourceTranslator {
public:
    virtual ~SourceTranslator() = default;
    // Before the lines of one look at the source.
    virtual void BeginReading() = 0;
    // One line without its line end; mark: where it begins.
    virtual void Take(std::string_view line, std::int64_t mark) = 0;
    // Moves the connections that are complete to out.
    virtual void TakeReady(std::vector<Delivery>& out) = 0;
    // The mark of the first line of the earliest connection still open; empty when none is.
    virtual std::optional<std::int64_t> EarliestOpenMark() const = 0;
};

// pppd's lines in syslog, the journal or its own logfile (log/pppd.h), each connection written
// in the given wording. The up line of the connection that came up first goes out as soon as its
// "Connect:" is read, so that a window following the logger shows it running; its bytes and down
// line follow when it ends. A connection that comes up while one is shown is written whole when
// it ends, after the shown one, and is shown itself only when nothing given out started later. A
// line without a time stamp takes the clock's time, except in the first look at the source: what
// stood there before the logger started cannot be dated. The clock is also the reference for the
// year of a traditional syslog stamp. The first byte count beyond the session log's range is
// reported once. With interfaceExists, a connection whose interface is gone (its pppd was killed)
// is over at its last line (PppdTranslator::CloseVanished).
class PppdSourceTranslator : public SourceTranslator {
public:
    using Clock = std::function<DateTime()>;
    using Reporter = std::function<void(const std::string& problem)>;
    using InterfaceProbe = std::function<bool(const std::string& name)>;

    PppdSourceTranslator(AdapterWording wording, Clock clock, Reporter report,
                         LocalTimeOf localTime = SystemLocalTime,
                         InterfaceProbe interfaceExists = nullptr);

    void BeginReading() override;
    void Take(std::string_view line, std::int64_t mark) override;
    void TakeReady(std::vector<Delivery>& out) override;
    std::optional<std::int64_t> EarliestOpenMark() const override;

private:
    AdapterWording m_wording;
    Clock m_clock;
    Reporter m_report;
    PppdTranslator m_translator;
    bool ShowsUp(const PppdConnection& connection) const;
    void Emit(const PppdConnection& connection, std::vector<Delivery>& out);

    InterfaceProbe m_interfaceExists;
    ReadingTimes m_times;
    int m_readings = 0;
    bool m_clampTold = false;
    // The connection whose up line went out while it is up; until it ends, the connections that
    // complete meanwhile wait, so that each session's lines stay together in the data file.
    std::optional<PppdOpenConnection> m_showing;
    std::vector<PppdConnection> m_waiting;
    std::optional<DateTime> m_latestUp; // of everything given out
};

// The local wall-clock time now.
DateTime LocalNow();

} // namespace dialtally
