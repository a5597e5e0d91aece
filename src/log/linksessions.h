#pragma once

#include "log/datafile.h"
#include "log/ledger.h"
#include "log/pppddelivery.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dialtally {

// The one room for every link that is not read from a log file: a network interface, a
// NetworkManager connection. Its source only tells when a link came up, what its counters read
// and when it went down; LinkSessions turns that into sessions in the data file, exactly as a pppd
// connection is written (log/pppddelivery.h): the up line of the session that came up first at
// once, so that a following window shows it running, and its bytes and down line when it ends;
// a session that comes up while another is shown is written whole when it ends, after the shown
// one. Each session reaches the data file once through the ledger, where it is named by its link
// ("link:wwan0 UP DOWN"), so two links up at once are never taken for one.
//
// Its bytes are the growth of the interface's 64-bit counters from up to the last sample before
// down; a counter that went backwards was reset (the interface was made anew) and its pieces are
// added. A count beyond the session log's 32 bits is written as kMaxLoggedBytes and reported once
// (ClampedBytesWarning).
//
// Crash safety: every session not yet delivered whole (up, or over and waiting for the shown one
// to end) is kept in the position file with its up time and last sample, in the same batch
// protocol as the logger's place, so a logger killed at any instant loses and doubles nothing. A
// logger started again reads the kept sessions (KeptOpen); a link that its source finds still up
// (Up with the same link and instance) goes on with the same session, no second up line; the
// kept sessions that the source does not find up are over at their last sample (EndUnconfirmed).
//
// Use, from one thread:
//   LinkSessions sessions(files, wording, report);
//   if (!sessions.Start(&error)) ...               // the logger lock: one logger per folder
//   each look: sessions.Up / Sample / Down ...    // in the order the source saw them
//   after the first look: sessions.EndUnconfirmed();
//   after each look: sessions.Deliver(now);       // false: retried by the next call
//   at the end: sessions.Finish(now);             // sessions still up stay kept for the next
// Times are local wall-clock times (LocalNow()); counters are the interface's, as sysfs or
// netlink give them (platform/netdev.h reads them).

// An interface's two byte counters.
struct LinkCounters {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;

    friend bool operator==(const LinkCounters&, const LinkCounters&) = default;
};

// A link as its source names it when it comes up.
struct LinkIdentity {
    // Its name in the ledger and the position file, the same at every start of the logger: the
    // interface's name, or the connection's. Any bytes; not empty.
    std::string link;
    // Tells one appearance of the link from the next (the interface's index, the active
    // connection's object path): a kept session whose instance differs is over. Empty: unknown,
    // taken as the same.
    std::string instance;
    // The interface whose counters count the link ("wwan0").
    std::string interfaceName;
};

// How long a session ended at a second waits before it is written: a link that comes up again
// within the same second goes on with the same session (a flap), since the ledger could not tell
// a session of no length from the next one beginning at that second.
inline constexpr std::int64_t kLinkDownSettleSeconds = 1;

class LinkSessions {
public:
    using Reporter = std::function<void(const std::string& problem)>;

    LinkSessions(HandoverFiles files, AdapterWording wording, Reporter report);
    LinkSessions(const LinkSessions&) = delete;
    LinkSessions& operator=(const LinkSessions&) = delete;

    // Takes the logger lock (one try) and, under the data lock, settles a batch that a killed
    // logger left and reads the kept sessions. False with *error when another logger writes to the
    // same data file or the lock file cannot be opened. Call once, first.
    bool Start(std::string* error);

    // The sessions that the logger before this one kept and that no Up or EndUnconfirmed has
    // settled yet (down empty: still up when it stopped).
    std::vector<KeptLink> KeptOpen() const;

    // The link came up at time (the source's best knowledge: now, or NetworkManager's activation
    // time) with the interface's counters at that moment. A link that is up already is left as
    // it is (a sample). A kept session of the same link and instance goes on; a kept session of
    // another instance is over at its last sample and a new one begins. A link that ended within
    // the same second (kLinkDownSettleSeconds) goes on.
    void Up(const LinkIdentity& identity, DateTime time, LinkCounters counters);
    // The counters of a link that is up; ignored for a link that is not.
    void Sample(std::string_view link, DateTime time, LinkCounters counters);
    // The link went down at time; counters: read at that moment, or empty when the interface is
    // gone (the last sample counts then). Ignored for a link that is not up.
    void Down(std::string_view link, DateTime time, std::optional<LinkCounters> counters);
    // After the source's first complete look: every kept session it did not report up is over at
    // its last sample.
    void EndUnconfirmed();

    bool IsUp(std::string_view link) const;
    // The links that are up now, in the order they came up.
    std::vector<LinkIdentity> UpLinks() const;

    // Writes what is due in one batch under the data lock: the up line of the session to show,
    // the sessions over (a second after their end), and the kept sessions when they changed.
    // False when it could not (the problem is reported once); what was due waits for the next
    // call, in order.
    bool Deliver(DateTime now);
    // The last Deliver before the logger ends: sessions over are written without the settling
    // second; sessions still up stay kept for the next logger.
    bool Finish(DateTime now);

    bool HasPending() const { return !m_outgoing.empty(); }
    bool DeliveryFailing() const { return m_deliveryFailing; }
    // Whole sessions written so far (not counting up lines).
    int Delivered() const { return m_delivered; }

private:
    struct Session {
        LinkIdentity identity;
        KeptLink kept;
        bool confirmed = true; // false: kept by an earlier logger, not yet seen by the source
    };
    Session* Find(std::string_view link, bool open);
    const Session* Find(std::string_view link, bool open) const;
    void AddSample(KeptLink& kept, DateTime time, LinkCounters counters);
    void EndAt(Session& session, DateTime down);
    void TakeReady(DateTime now, bool finishing);
    void Emit(const KeptLink& kept);
    SourcePlace PlaceOf(bool withOutgoing) const;
    bool WriteDue(DateTime now, bool finishing);
    void Report(const std::string& problem);

    HandoverFiles m_files;
    AdapterWording m_wording;
    Reporter m_report;
    Ledger m_ledger;
    HandoverLock m_loggerLock;
    SourcePlace m_base; // the file place that a logger of another source kept, left as it is
    std::vector<Session> m_sessions; // up, or over and waiting; in the order they came up
    // Written but not yet confirmed: their deliveries, and their kept records for the place
    // before the batch.
    std::vector<Delivery> m_outgoing;
    std::vector<KeptLink> m_outgoingKept;
    std::optional<std::vector<KeptLink>> m_confirmedLinks;
    struct Shown {
        std::string link;
        DateTime up;
    };
    std::optional<Shown> m_showing;
    std::optional<DateTime> m_latestUp;
    bool m_mustSettle = false;
    bool m_deliveryFailing = false;
    bool m_clampTold = false;
    int m_delivered = 0;
    std::string m_lastProblem;
};

} // namespace dialtally
