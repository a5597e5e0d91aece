#pragma once

#include "log/replacelog.h"
#include "log/sessionlog.h"
#include "log/update.h"

#include <QString>
#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace dialtally {

// The session log stands in the order in which its sessions start, whatever order the
// connections arrive in: the analysis reads a period, a month and the first and last date from
// that order. A session here is the run of events that BuildSessions turns into one entry; it
// moves whole, and sessions that start at the same time keep their order.
//
// Two kinds of run cannot be moved apart from their neighbours without changing what
// BuildSessions makes of them, and stay where they are:
// - a session that is not closed (no disconnect time after its last start) takes the next start
//   into itself or is closed by it; it moves together with the session after it, and at the end
//   of the log it stays last, since the rest of a link that is still up is appended later;
// - events before the log's first start belong to the first session, which therefore stays first.

// While the update rewrites the tail of the session log, the sorted tail waits in this file in the
// Windows folder, beside the work file it came from. It is written whole (beside it, then renamed)
// before the log is touched and removed only after the work file is gone, so that an update
// killed in the middle finishes the rewrite from it instead of cutting the log back.
inline const QString kOrderFileName = QStringLiteral("Dtally.ord");

// Puts the events in the order of their sessions' start, stable. The number of sessions that
// moved; 0 when the events were in order, and then they are left as they are.
std::int64_t SortSessionsByStart(std::vector<LogEvent>& events);

// Whether the sessions of the events stand in the order of their start (as SortSessionsByStart
// leaves them).
bool SessionsInOrder(std::span<const LogEvent> events);

// The session that an update delivered last may still get lines: the adapter writes counters
// after it closes its log, and they reach the next update, before that update's first start. When
// the update put that session in its place before the log's end, the next update has to know
// where it went, or those lines would join the log's last session. This file in the Windows folder
// keeps it, for the log as the update left it; "Dtally.lss.next" is the one an update under way
// will keep once its work file is gone.
inline const QString kKeptSessionFileName = QStringLiteral("Dtally.lss");

struct OrderFiles {
    std::string logPath;
    std::string orderPath;
    std::string lastSessionPath;
};

// After the update appended records from appendedFrom on (and forced them to disk), with the
// update lock held: the new records before the first start join the session that the last update
// kept; a session that starts before one already in the log is put in its place. Both are a
// rewrite of the log's tail, through the order file. The common case, appending in order, reads
// only the log's last few hundred records and writes nothing. *moved counts the sessions that
// moved. False with *error (naming the file) when the log could not be read or rewritten; the
// log is then as appended, in the order of arrival, and the order file is gone.
bool PutAppendedInOrder(const OrderFiles& files, int logFd, off_t appendedFrom, std::int64_t* moved,
                        std::string* error);

// Once the work file is gone, the session that its update delivered last is the one to keep.
void CommitKeptSession(const std::string& lastSessionPath);
// An update that is done again decides anew.
void DropPendingSession(const std::string& lastSessionPath);
// A log that is changed otherwise (a deletion, an edit, a sort) keeps no session.
void ForgetKeptSession(const std::string& lastSessionPath);

// For an update that finds a work file left over, before anything else: an order file whole and
// made for this log means the records of that work file are all in the log and the rewrite of
// its tail was under way; the rewrite is finished and *finished set, and the work file may go.
// Any other order file is of a rewrite that never began and is removed. False with *error when
// the rewrite could not be finished; the order file stays for the next try.
bool FinishInterruptedOrder(const std::string& logPath, const std::string& orderPath,
                            bool* finished, std::string* error);

// What the window and the command line say about a log out of order. Line breaks are "\r\n".
inline const QString kSortLogQuestion = QStringLiteral(
    "The sessions of the session log do not stand in the order of their start (the log was "
    "written by an older version, or edited), so periods, months and statistics may leave some "
    "out.\r\n\r\nPut the log in order now? The log as it is now is kept as SesLog.bak.");
inline const QString kLogInOrderText =
    QStringLiteral("The session log is in order; nothing was changed.");
// moved sessions changed their place.
QString LogSortedText(std::int64_t moved);

struct SortReport {
    std::int64_t moved = 0; // sessions that moved; 0 when the log was in order
    ReplaceResult replace;  // how the log was replaced; its error tells why a sort failed
};

// Puts a session log that is out of order (written by an older version, or edited) in the order
// of its sessions' start, under the update lock: the whole log is replaced and the previous one
// kept as "SesLog.bak" (ReplaceSessionLog). A log in order is left as it is. False with
// report->replace telling why.
bool SortSessionLog(const UpdateSettings& settings, SortReport* report);

// Once the work file is gone the rewrite is done: the order file goes.
void RemoveOrderFile(const std::string& orderPath);

} // namespace dialtally
