/*
 * Follows sessions of links that are not pppd's through up, sample and down events and turns
 * finished ones into deliveries for the data file and ledger. Start takes the logger lock, briefly
 * the data lock, settles a batch a previous logger left incomplete and reloads that logger's kept
 * sessions from the position file, open ones unconfirmed. Up, Sample and Down then confirm, extend
 * or end sessions. Deliver and Finish call WriteDue, which lets TakeReady move ended sessions and
 * at most one up line into m_outgoing, then under the data lock writes the batch and the position,
 * which carries the sessions still open so a later logger can take them over.
 */
#include "log/linksessions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dialtally {
namespace {

// The update holds the data lock only while it renames the data file away; a delivery that
// waits longer gives up and is tried again, so that the logger still hears a close request.
constexpr std::chrono::seconds kDataLockWait{5};

std::string Quoted(const std::string& path)
{
    return '"' + path + '"';
}

// The growth of a counter from last to now; one that went backwards was reset and counts from 0.
std::uint64_t Growth(std::uint64_t last, std::uint64_t now)
{
    // From 1000 to 1500 adds 500; from 1000 to 300 the counter was reset, so 300 is added.
    return now >= last ? now - last : now;
}

bool SameInstance(const std::string& a, const std::string& b)
{
    // An empty instance on either side matches any instance.
    return a.empty() || b.empty() || a == b;
}

} // namespace

LinkSessions::LinkSessions(HandoverFiles files, AdapterWording wording, Reporter report)
    : m_files(std::move(files)), m_wording(wording), m_report(std::move(report))
{
}

void LinkSessions::Report(const std::string& problem)
{
    // Only a repeat of the very last problem is dropped; WriteDue clears m_lastProblem once
    // delivery works again, so a problem that returns is reported anew.
    if (problem == m_lastProblem)
        return;
    m_lastProblem = problem;
    if (m_report)
        m_report(problem);
}

bool LinkSessions::Start(std::string* error)
{
    // A zero wait makes a second logger fail at once; EWOULDBLOCK tells a held lock from a lock
    // file that cannot be opened.
    if (!m_loggerLock.Acquire(m_files.lock, HandoverLockKind::Logger,
                              std::chrono::milliseconds(0))) {
        if (error)
            *error = errno == EWOULDBLOCK ? "another logger is already writing to " +
                                                Quoted(m_files.data) + "; this one ends"
                                          : "cannot open the lock file " + Quoted(m_files.lock) +
                                                ": " + std::strerror(errno);
        return false;
    }
    HandoverLock dataLock;
    // While the lock is merely held, waiting goes on without limit, reported once thanks to
    // Report. The data lock is local and is released when Start returns.
    while (!dataLock.Acquire(m_files.lock, HandoverLockKind::Data, kDataLockWait)) {
        if (errno != EWOULDBLOCK) {
            if (error)
                *error = "cannot open the lock file " + Quoted(m_files.lock) + ": " +
                         std::strerror(errno);
            m_loggerLock.Release();
            return false;
        }
        Report("the data lock of " + Quoted(m_files.data) + " is held for long; waiting for it");
    }
    off_t cut = 0;
    std::string problem;
    // A failed settling does not stop the start: m_mustSettle makes WriteDue settle before its
    // next write.
    if (!SettleUnconfirmedBatch(m_files, &cut, &problem)) {
        Report(problem);
        m_mustSettle = true;
    } else if (cut > 0) {
        Report("the last batch of a logger that stopped was incomplete; its " +
               std::to_string(cut) + " bytes were taken back and its sessions are written again");
    }
    std::string readError;
    // No position and no error means a fresh start with nothing kept, and nothing is reported.
    if (const auto position = ReadLoggerPosition(m_files.position, &readError)) {
        m_base = position->source;
    } else if (!readError.empty()) {
        Report(readError + "; no session is kept from the logger before");
    }
    // The kept links as read, so that WriteDue skips writing while nothing has changed since.
    m_confirmedLinks = m_base.links;
    for (KeptLink& kept : m_base.links) {
        Session session;
        session.identity = {kept.link, kept.instance, kept.interfaceName};
        // A kept session that already ended is confirmed; an open one stays unconfirmed until an
        // Up of a matching instance confirms it or Down or EndUnconfirmed ends it at its last
        // sample.
        session.confirmed = kept.down.has_value();
        session.kept = std::move(kept);
        m_sessions.push_back(std::move(session));
    }
    // The links now live in m_sessions; PlaceOf puts them back in when the position is written.
    m_base.links.clear();
    return true;
}

std::vector<KeptLink> LinkSessions::KeptOpen() const
{
    std::vector<KeptLink> kept;
    for (const Session& session : m_sessions) {
        if (!session.confirmed)
            kept.push_back(session.kept);
    }
    return kept;
}

LinkSessions::Session* LinkSessions::Find(std::string_view link, bool open)
{
    for (Session& session : m_sessions) {
        // open true finds the first session with no down time, false the first one that has one.
        if (session.identity.link == link && session.kept.down.has_value() != open)
            return &session;
    }
    return nullptr;
}

const LinkSessions::Session* LinkSessions::Find(std::string_view link, bool open) const
{
    return const_cast<LinkSessions*>(this)->Find(link, open);
}

// The stored counters are raw readings kept as the baseline; received and sent only collect
// growth. sampled never moves back for an older sample.
void LinkSessions::AddSample(KeptLink& kept, DateTime time, LinkCounters counters)
{
    kept.received += Growth(kept.counterReceived, counters.received);
    kept.sent += Growth(kept.counterSent, counters.sent);
    kept.counterReceived = counters.received;
    kept.counterSent = counters.sent;
    kept.sampled = std::max(kept.sampled, time);
}

void LinkSessions::EndAt(Session& session, DateTime down)
{
    // A down before up is raised to up, so a session never has negative length.
    session.kept.down = std::max(down, session.kept.up);
    session.confirmed = true;
}

void LinkSessions::Up(const LinkIdentity& identity, DateTime time, LinkCounters counters)
{
    if (identity.link.empty())
        return;
    if (Session* open = Find(identity.link, true)) {
        // A confirmed session, or one whose instance matches, simply continues and takes the new
        // identity.
        if (open->confirmed || SameInstance(open->kept.instance, identity.instance)) {
            open->confirmed = true;
            open->identity = identity;
            open->kept.instance = identity.instance;
            open->kept.interfaceName = identity.interfaceName;
            AddSample(open->kept, time, counters);
            return;
        }
        // Made anew while no logger ran: the kept session ended with its last sample.
        EndAt(*open, open->kept.sampled);
    }
    // Down and up again within the same second: one session goes on.
    for (Session& session : m_sessions) {
        // A session that ended at or after this up time is reopened: ended at 10:00:05, an up at
        // 10:00:05 continues it, while an up at 10:00:06 starts a new session.
        if (session.identity.link == identity.link && session.kept.down &&
            session.kept.down->seconds >= time.seconds) {
            session.kept.down.reset();
            session.identity = identity;
            session.kept.instance = identity.instance;
            session.kept.interfaceName = identity.interfaceName;
            AddSample(session.kept, time, counters);
            return;
        }
    }
    Session session;
    session.identity = identity;
    session.kept.link = identity.link;
    session.kept.instance = identity.instance;
    session.kept.interfaceName = identity.interfaceName;
    session.kept.up = time;
    session.kept.sampled = time;
    // The first readings become the baseline, so only later growth is counted.
    session.kept.counterReceived = counters.received;
    session.kept.counterSent = counters.sent;
    m_sessions.push_back(std::move(session));
}

void LinkSessions::Sample(std::string_view link, DateTime time, LinkCounters counters)
{
    Session* open = Find(link, true);
    // Samples for a session not yet confirmed are ignored: its counters belong to a run no logger
    // saw.
    if (open && open->confirmed)
        AddSample(open->kept, time, counters);
}

void LinkSessions::Down(std::string_view link, DateTime time, std::optional<LinkCounters> counters)
{
    Session* open = Find(link, true);
    if (!open)
        return;
    // The event's time and counters are not used; the session ends at its last kept sample.
    if (!open->confirmed) {
        // It went down while no logger ran: its last kept sample is all that is known.
        EndAt(*open, open->kept.sampled);
        return;
    }
    if (counters)
        AddSample(open->kept, time, *counters);
    EndAt(*open, time);
}

// For sessions no Up confirmed; their end is their last kept sample.
void LinkSessions::EndUnconfirmed()
{
    for (Session& session : m_sessions) {
        if (!session.confirmed)
            EndAt(session, session.kept.sampled);
    }
}

bool LinkSessions::IsUp(std::string_view link) const
{
    const Session* open = Find(link, true);
    return open && open->confirmed;
}

std::vector<LinkIdentity> LinkSessions::UpLinks() const
{
    std::vector<LinkIdentity> links;
    for (const Session& session : m_sessions) {
        if (!session.kept.down && session.confirmed)
            links.push_back(session.identity);
    }
    return links;
}

void LinkSessions::Emit(const KeptLink& kept)
{
    PppdConnection connection;
    connection.up = kept.up;
    // A session still without a down ends at its last sample.
    connection.down = kept.down.value_or(kept.sampled);
    connection.received = kept.received;
    connection.sent = kept.sent;
    bool clamped = false;
    Delivery delivery = DeliveryOf(connection, m_wording, &clamped);
    // The link is set after DeliveryOf, which takes no link.
    delivery.key.link = kept.link;
    m_outgoing.push_back(std::move(delivery));
    // Kept beside m_outgoing, so PlaceOf(true) can record sessions that are given out but not yet
    // written.
    m_outgoingKept.push_back(kept);
    // The clamp warning is given at most once per object.
    if (clamped && !m_clampTold && m_report) {
        m_report(ClampedBytesWarning());
        m_clampTold = true;
    }
    // The latest up given out; TakeReady will not show an up line earlier than it.
    if (!m_latestUp || *m_latestUp < kept.up)
        m_latestUp = kept.up;
}

void LinkSessions::TakeReady(DateTime now, bool finishing)
{
    const auto settled = [&](const Session& session) {
        // Ended, and either finishing or at least kLinkDownSettleSeconds past its down, so that an
        // up within that time can still reopen it.
        return session.kept.down &&
               (finishing || now.seconds >= session.kept.down->seconds + kLinkDownSettleSeconds);
    };
    // Removes the chosen sessions and emits them in up order; the stable sort keeps equal up times
    // in their present order.
    const auto emitWhere = [&](auto&& which) {
        std::vector<Session> left;
        std::vector<KeptLink> ready;
        for (Session& session : m_sessions) {
            if (which(session))
                ready.push_back(std::move(session.kept));
            else
                left.push_back(std::move(session));
        }
        m_sessions = std::move(left);
        std::stable_sort(ready.begin(), ready.end(),
                         [](const KeptLink& a, const KeptLink& b) { return a.up < b.up; });
        for (const KeptLink& kept : ready)
            Emit(kept);
    };
    // The shown session's rest follows its up line directly; while it is up nothing else goes.
    if (m_showing) {
        // A copy: emitWhere moves sessions out of m_sessions.
        const Shown shown = *m_showing;
        emitWhere([&](const Session& session) {
            return session.kept.link == shown.link && session.kept.up == shown.up &&
                   settled(session);
        });
        // While the shown session is still held, up or not yet settled, nothing else is emitted.
        if (std::any_of(m_sessions.begin(), m_sessions.end(), [&](const Session& s) {
                return s.kept.link == shown.link && s.kept.up == shown.up;
            }))
            return;
        m_showing.reset();
    }
    // The session up now that came up first is shown, unless something given out came up
    // later (the session log in order would part its up line from its rest), or a session that
    // came up before it is about to end.
    const Session* earliest = nullptr;
    for (const Session& session : m_sessions) {
        if (!session.kept.down && (!earliest || session.kept.up < earliest->kept.up))
            earliest = &session;
    }
    // With the earliest open session up at 10:00 and a session up at 10:05 already given out,
    // 10:00 is not shown.
    bool show = earliest && (!m_latestUp || !(earliest->kept.up < *m_latestUp));
    // An ended, unsettled session that came up no later than the earliest would be emitted after
    // its up line, out of order.
    if (show && std::any_of(m_sessions.begin(), m_sessions.end(), [&](const Session& s) {
            return s.kept.down && !settled(s) && !(earliest->kept.up < s.kept.up);
        }))
        show = false;
    const std::optional<DateTime> showUp =
        show ? std::optional<DateTime>(earliest->kept.up) : std::nullopt;
    const std::optional<Shown> toShow =
        show ? std::optional<Shown>(Shown{earliest->kept.link, earliest->kept.up}) : std::nullopt;
    emitWhere([&](const Session& session) {
        // With a session to show, only settled sessions that came up no later than it go now;
        // later ones wait until it has been emitted.
        return settled(session) && (!showUp || !(*showUp < session.kept.up));
    });
    if (!toShow)
        return;
    PppdOpenConnection open;
    open.up = toShow->up;
    // Only the up line of the shown session; its rest is emitted by the block above once it has
    // settled.
    Delivery delivery = UpDeliveryOf(open, m_wording);
    delivery.key.link = toShow->link;
    m_outgoing.push_back(std::move(delivery));
    m_showing = toShow;
    m_latestUp = toShow->up;
}

SourcePlace LinkSessions::PlaceOf(bool withOutgoing) const
{
    SourcePlace place = m_base;
    // Outgoing sessions come first, then every held session, open or ended.
    if (withOutgoing)
        place.links = m_outgoingKept;
    for (const Session& session : m_sessions)
        place.links.push_back(session.kept);
    return place;
}

bool LinkSessions::WriteDue(DateTime now, bool finishing)
{
    TakeReady(now, finishing);
    const SourcePlace after = PlaceOf(false);
    // Nothing to deliver and the same links as last written: no write and no lock.
    if (m_outgoing.empty() && m_confirmedLinks && *m_confirmedLinks == after.links)
        return true;
    std::string problem;
    bool written = false;
    HandoverLock dataLock;
    if (!dataLock.Acquire(m_files.lock, HandoverLockKind::Data, kDataLockWait)) {
        problem =
            errno == EWOULDBLOCK
                ? "the data lock of " + Quoted(m_files.data) + " is held for long"
                : "cannot open the lock file " + Quoted(m_files.lock) + ": " + std::strerror(errno);
    } else if (m_mustSettle && !SettleUnconfirmedBatch(m_files, nullptr, &problem)) {
    } else {
        m_mustSettle = false;
        BatchTexts texts;
        // With nothing outgoing, or a prepared batch whose data text is empty, only the position
        // file is written.
        if (m_outgoing.empty() ||
            (PrepareBatch(m_files, m_ledger, m_outgoing, texts, &problem) && texts.data.empty())) {
            written = WriteLoggerPosition(m_files.position, {after, std::nullopt});
            if (!written)
                problem = "cannot write the position file " + Quoted(m_files.position) + ": " +
                          std::strerror(errno);
        } else if (problem.empty()) {
            off_t cut = 0;
            // AppendBatch may set m_mustSettle, so that the next write settles its batch first.
            written = AppendBatch(m_files, texts.data, texts.ledger, PlaceOf(true), after, &cut,
                                  &m_mustSettle, &problem);
            if (cut > 0)
                Report("the data file " + Quoted(m_files.data) + " ended inside a field of " +
                       std::to_string(cut) +
                       " bytes that the logger did not write; it was given a line end");
        }
        if (written)
            m_delivered += texts.connections;
    }
    // On failure m_outgoing and m_outgoingKept stay, and the next call tries them again.
    if (!written) {
        m_deliveryFailing = true;
        Report(m_outgoing.empty() ? problem : problem + "; the sessions wait");
        return false;
    }
    m_outgoing.clear();
    m_outgoingKept.clear();
    m_confirmedLinks = after.links;
    if (m_deliveryFailing)
        m_lastProblem.clear();
    m_deliveryFailing = false;
    return true;
}

bool LinkSessions::Deliver(DateTime now)
{
    // Ended sessions wait kLinkDownSettleSeconds before they are emitted.
    return WriteDue(now, false);
}

bool LinkSessions::Finish(DateTime now)
{
    // finishing makes every ended session count as settled and be emitted now.
    return WriteDue(now, true);
}

} // namespace dialtally
