/*
 * Turns pppd connections into session log entries and writes them out in batches while holding the
 * data lock. DeliveryOf renders a finished connection as quoted CRLF lines (up line, byte
 * counters, closing line) together with a ledger key. UpDeliveryOf renders only the up line of a
 * connection that is still open. PrepareBatch checks each delivery against the ledger and the
 * batch built so far, so nothing is written twice; when an up line already stands in the data
 * file, it appends only the rest of the connection. PppdDeliverer collects connections from a
 * source read once, while PppdSourceTranslator, used when following, keeps the given-out up times
 * in order and shows at most one open connection at a time.
 */
#include "log/pppddelivery.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace dialtally {
namespace {

// Writes the last two decimal digits of value, zero-padded: 7 gives "07", and 2024 gives "24".
void PutTwo(std::string& out, int value)
{
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

// A count above kMaxLoggedBytes is written as kMaxLoggedBytes and sets clamped. clamped is never
// reset here, so one flag gathers both counters of a connection.
std::int32_t Clamped(std::uint64_t count, bool& clamped)
{
    if (count <= kMaxLoggedBytes)
        return static_cast<std::int32_t>(count);
    clamped = true;
    return static_cast<std::int32_t>(kMaxLoggedBytes);
}

// A field is the adapter line in double quotes, ended by CRLF.
void AddField(std::string& fields, DateTime time, std::string_view message)
{
    fields += '"';
    fields += AdapterLineText(time, message);
    fields += "\"\r\n";
}

void AddCounter(std::string& fields, DateTime time, const Phrase& phrase, std::int32_t count)
{
    std::string message(phrase.text);
    message += ' ';
    message += std::to_string(count);
    AddField(fields, time, message);
}

} // namespace

std::string ClampedBytesWarning()
{
    return "a connection moved more than " + std::to_string(kMaxLoggedBytes) +
           " bytes, more than the session log can hold; its count is written as " +
           std::to_string(kMaxLoggedBytes);
}

// The format is "MM-DD-YYYY HH:MM:SS.00 - message", whose fixed part is 25 characters, hence the
// reserve. The year 2024 takes two PutTwo calls: 2024/100 gives "20", and 2024 itself gives "24".
std::string AdapterLineText(DateTime time, std::string_view message)
{
    const CivilTime c = ToCivil(time);
    std::string line;
    line.reserve(25 + message.size());
    PutTwo(line, c.month);
    line += '-';
    PutTwo(line, c.day);
    line += '-';
    PutTwo(line, c.year / 100);
    PutTwo(line, c.year);
    line += ' ';
    PutTwo(line, c.hour);
    line += ':';
    PutTwo(line, c.minute);
    line += ':';
    PutTwo(line, c.second);
    line += ".00 - ";
    line += message;
    return line;
}

// Fields come in this order: the up line at up, then the received and sent counters at down (each
// only when pppd reported it), then the closing line at down. upLength marks where the up line
// ends, so PrepareBatch can append only the rest when the up line was written earlier.
Delivery DeliveryOf(const PppdConnection& connection, const AdapterWording& wording, bool* clamped)
{
    const bool win98 = wording.dialect == Dialect::Windows98;
    // The Windows 98 dialect takes phrase set 2 and opens with its log-opened phrase; every other
    // dialect takes set 1 and opens with the IPCP-started phrase.
    const PhraseSet& phrases = Phrases(win98 ? 2 : 1, wording.language);
    Delivery delivery;
    delivery.key = {connection.pid, connection.up, connection.down};
    delivery.up = connection.up;
    std::string& fields = delivery.fields;
    // A clock set back (the end of summer time in a traditional syslog) can end a connection
    // before it began; the session is then one of no length, not of a negative one.
    const DateTime down = std::max(connection.down, connection.up);
    AddField(fields, connection.up, (win98 ? phrases.logOpened : phrases.ipcpStarted).text);
    delivery.upLength = fields.size();
    // A connection with no opening process recorded counts as opened by its own pid.
    delivery.openPid = connection.openPid != 0 ? connection.openPid : connection.pid;
    // A rebuilt connection's up time comes from its closing lines rather than a read "Connect:",
    // and OpenLineFor is told so.
    delivery.upFromConnect = !connection.rebuilt;
    bool over = false;
    if (connection.received)
        AddCounter(fields, down, phrases.counters[kBytesReceived],
                   Clamped(*connection.received, over));
    if (connection.sent)
        AddCounter(fields, down, phrases.counters[kBytesTransmitted],
                   Clamped(*connection.sent, over));
    AddField(fields, down, phrases.logClosed.text);
    // clamped may be null, and then an overflow is not passed back.
    if (clamped)
        *clamped = over;
    return delivery;
}

// The key has its open flag set and uses up as both ends. Only the up field is written, so
// upLength equals the whole length of the fields.
Delivery UpDeliveryOf(const PppdOpenConnection& connection, const AdapterWording& wording)
{
    const bool win98 = wording.dialect == Dialect::Windows98;
    const PhraseSet& phrases = Phrases(win98 ? 2 : 1, wording.language);
    Delivery delivery;
    delivery.key = {connection.pid, connection.up, connection.up, true};
    delivery.up = connection.up;
    delivery.openPid = connection.pid;
    AddField(delivery.fields, connection.up,
             (win98 ? phrases.logOpened : phrases.ipcpStarted).text);
    delivery.upLength = delivery.fields.size();
    return delivery;
}

// Builds the data and ledger text of one batch without writing anything, and fails only when the
// ledger cannot be refreshed from its file. texts counts the up lines opened, the whole
// connections, and the deliveries skipped because they were already there.
bool PrepareBatch(const HandoverFiles& files, Ledger& ledger, std::span<const Delivery> deliveries,
                  BatchTexts& texts, std::string* problem)
{
    // texts is reset first, so a failed refresh leaves it empty.
    texts = BatchTexts();
    if (!ledger.Refresh(files.ledger, problem))
        return false;
    std::vector<LedgerEntry> accepted;
    std::vector<LedgerEntry> openedHere;
    for (const Delivery& delivery : deliveries) {
        const LedgerEntry& key = delivery.key;
        // An up line is skipped when this batch, the ledger's open lines or the ledger's whole
        // connections already hold it.
        if (key.open) {
            const bool inBatch =
                std::any_of(openedHere.begin(), openedHere.end(), [&](const LedgerEntry& open) {
                    return open.pid == key.pid && open.up == key.up && open.link == key.link;
                });
            if (inBatch || ledger.HoldsOpen(key.pid, key.up, key.link) || ledger.Holds(key)) {
                ++texts.already;
                continue;
            }
            openedHere.push_back(key);
            texts.data += delivery.fields;
            texts.ledger += LedgerLine(key);
            ++texts.opened;
            continue;
        }
        // A whole connection is a duplicate when the ledger holds it or SameConnection matches one
        // accepted earlier in this batch.
        const bool inBatch = std::any_of(accepted.begin(), accepted.end(), [&](const auto& entry) {
            return SameConnection(entry, key);
        });
        if (inBatch || ledger.Holds(key)) {
            ++texts.already;
            continue;
        }
        std::optional<LedgerEntry> openLine;
        // An up line written earlier in this batch comes before the ledger's; it must match the
        // opening process, up time and link, and the last match is kept.
        for (const LedgerEntry& open : openedHere) {
            if (open.pid == delivery.openPid && open.up == key.up && open.link == key.link)
                openLine = open;
        }
        if (!openLine)
            openLine = ledger.OpenLineFor(key, delivery.openPid, delivery.upFromConnect);
        // An open line that an earlier connection of this batch followed is done.
        if (openLine && std::any_of(accepted.begin(), accepted.end(), [&](const LedgerEntry& done) {
                return done.pid == openLine->pid && done.up == openLine->up &&
                       done.link == openLine->link;
            }))
            openLine.reset();
        LedgerEntry whole = key;
        if (openLine) {
            // The up line is in the data file already; the whole line keeps its time, and the
            // process that opened it (an updetach parent) has its whole line too.
            whole.up = openLine->up;
            // append(str, pos) takes fields from upLength onward: the counters and the closing
            // line, without a second up line.
            texts.data.append(delivery.fields, delivery.upLength);
            // Example: updetach parent 100 opened the line and child 101 closes it. An entry for
            // 100 with the same up and down also goes to the ledger and to accepted, so no later
            // delivery of this batch follows that up line again.
            if (openLine->pid != whole.pid) {
                const LedgerEntry opener{openLine->pid, whole.up, whole.down, false, whole.link};
                accepted.push_back(opener);
                texts.ledger += LedgerLine(opener);
            }
        } else {
            texts.data += delivery.fields;
        }
        accepted.push_back(whole);
        texts.ledger += LedgerLine(whole);
        ++texts.connections;
    }
    return true;
}

// The steps run in order: take the lock, settle an unconfirmed batch, prepare, then append. done
// receives the prepared counts before the append, so it is filled even when AppendBatch fails.
bool DeliverConnections(const HandoverFiles& files, Ledger& ledger,
                        std::span<const Delivery> deliveries, std::chrono::milliseconds lockWait,
                        BatchTexts* done, std::string* problem)
{
    HandoverLock dataLock;
    if (!dataLock.Acquire(files.lock, HandoverLockKind::Data, lockWait)) {
        if (problem)
            *problem =
                errno == EWOULDBLOCK
                    ? "the data lock of \"" + files.data + "\" is held for long"
                    : "cannot open the lock file \"" + files.lock + "\": " + std::strerror(errno);
        return false;
    }
    if (!SettleUnconfirmedBatch(files, nullptr, problem))
        return false;
    BatchTexts texts;
    if (!PrepareBatch(files, ledger, deliveries, texts, problem))
        return false;
    if (done)
        *done = texts;
    // A batch made only of duplicates writes nothing and still succeeds.
    if (texts.data.empty())
        return true;
    // The place that the position file keeps belongs to the logger that follows a source; this
    // batch leaves it as it is.
    const std::optional<LoggerPosition> position = ReadLoggerPosition(files.position);
    // An unreadable position file gives an empty SourcePlace.
    const SourcePlace kept = position ? position->source : SourcePlace();
    off_t cut = 0;
    bool mustSettle = false;
    return AppendBatch(files, texts.data, texts.ledger, kept, kept, &cut, &mustSettle, problem);
}

PppdDeliverer::PppdDeliverer(HandoverFiles files, AdapterWording wording, Reporter report)
    : m_files(std::move(files)), m_wording(wording), m_report(std::move(report))
{
}

// Each connection is rendered at once, and the clamp warning is reported at most once per
// deliverer.
void PppdDeliverer::Add(std::span<const PppdConnection> connections)
{
    for (const PppdConnection& connection : connections) {
        bool clamped = false;
        m_pending.push_back(DeliveryOf(connection, m_wording, &clamped));
        if (clamped && !m_clampTold && m_report) {
            m_report(ClampedBytesWarning());
            m_clampTold = true;
        }
    }
}

// Deliveries go out sorted by up time, and stable_sort keeps the order of equal up times. On
// failure m_pending stays for the next Flush; on success the counters grow and m_pending empties.
bool PppdDeliverer::Flush(std::chrono::milliseconds lockWait, std::string* problem)
{
    if (m_pending.empty())
        return true;
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const Delivery& a, const Delivery& b) { return a.up < b.up; });
    BatchTexts done;
    if (!DeliverConnections(m_files, m_ledger, m_pending, lockWait, &done, problem))
        return false;
    m_delivered += done.connections;
    m_already += done.already;
    m_pending.clear();
    return true;
}

} // namespace dialtally

namespace dialtally {

// The clock's current time as this system's local wall-clock time.
DateTime LocalNow()
{
    return SystemLocalTime(static_cast<std::int64_t>(std::time(nullptr)));
}

PppdSourceTranslator::PppdSourceTranslator(AdapterWording wording, Clock clock, Reporter report,
                                           LocalTimeOf localTime, InterfaceProbe interfaceExists)
    : m_wording(wording), m_clock(std::move(clock)), m_report(std::move(report)),
      m_translator(std::move(localTime)), m_interfaceExists(std::move(interfaceExists))
{
    const DateTime now = m_clock();
    // Until BeginReading, dateUnstamped is false, so unstamped lines are left out.
    m_times = {now, now, false};
}

void PppdSourceTranslator::BeginReading()
{
    const DateTime now = m_clock();
    // The first reading covers lines written before the start, so unstamped lines are left out.
    // Every later reading reads freshly written lines and dates them at now.
    m_times = {now, now, m_readings++ > 0};
}

void PppdSourceTranslator::Take(std::string_view line, std::int64_t mark)
{
    m_translator.Take(line, mark, m_times);
}

// True for the connection whose up line has been given out and is waiting for its rest: it has the
// same opening process and up time.
bool PppdSourceTranslator::ShowsUp(const PppdConnection& connection) const
{
    return m_showing && connection.openPid == m_showing->pid && connection.up == m_showing->up;
}

// m_latestUp is the latest up time given out so far, the bound TakeReady checks before it shows a
// new up line.
void PppdSourceTranslator::Emit(const PppdConnection& connection, std::vector<Delivery>& out)
{
    bool clamped = false;
    out.push_back(DeliveryOf(connection, m_wording, &clamped));
    if (clamped && !m_clampTold && m_report) {
        m_report(ClampedBytesWarning());
        m_clampTold = true;
    }
    if (!m_latestUp || *m_latestUp < connection.up)
        m_latestUp = connection.up;
}

void PppdSourceTranslator::TakeReady(std::vector<Delivery>& out)
{
    if (m_interfaceExists)
        m_translator.CloseVanished(m_interfaceExists, m_clock());
    // The shown connection's whole delivery follows its up line directly; PrepareBatch then finds
    // that up line and appends only the rest. Every other completed connection waits.
    for (const PppdConnection& connection : m_translator.TakeComplete()) {
        if (ShowsUp(connection)) {
            Emit(connection, out);
            m_showing.reset();
        } else {
            m_waiting.push_back(connection);
        }
    }
    // While one is shown nothing else goes: its rest must follow its up line directly.
    if (m_showing)
        return;
    std::stable_sort(m_waiting.begin(), m_waiting.end(),
                     [](const auto& a, const auto& b) { return a.up < b.up; });
    // A connection is shown only when nothing given out started later: the session log in order
    // would part its up line from its rest. What starts after it waits for its end (a logger
    // started again reads a shown connection again, and those after it).
    const std::optional<PppdOpenConnection> up = m_translator.EarliestUp();
    // Example: the latest up given out is 09:00, the earliest open up is 09:10, and waiting
    // connections came up at 09:05 and 09:20. The 09:05 connection is emitted, 09:20 waits, and
    // the 09:10 up line follows, making 09:10 the latest. An open up earlier than 09:00 is not
    // shown, and then every waiting connection goes out.
    const bool show = up && (!m_latestUp || !(up->up < *m_latestUp));
    std::vector<PppdConnection> later;
    for (const PppdConnection& connection : m_waiting) {
        if (show && up->up < connection.up)
            later.push_back(connection);
        else
            Emit(connection, out);
    }
    m_waiting = std::move(later);
    if (show) {
        out.push_back(UpDeliveryOf(*up, m_wording));
        m_showing = up;
        m_latestUp = up->up;
    }
}

// Waiting connections are complete but not yet given out, so their first lines also bound where a
// restarted reader must begin.
std::optional<std::int64_t> PppdSourceTranslator::EarliestOpenMark() const
{
    std::optional<std::int64_t> earliest = m_translator.EarliestOpenMark();
    for (const PppdConnection& connection : m_waiting) {
        if (!earliest || connection.mark < *earliest)
            earliest = connection.mark;
    }
    return earliest;
}

} // namespace dialtally
