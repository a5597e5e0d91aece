/*
 * Lists the crash test scenarios as a fixed table of entries, each pairing a short name and a
 * one-line description with the function that runs it. The table is built on the first call and
 * kept for the rest of the program.
 */
#include "crashtest/crashtest.h"

namespace dialtally {

// Returns a reference, not a copy, so callers share the one table and may keep the reference for
// as long as the program runs.
const std::vector<Scenario>& Scenarios()
{
    // A function-local static is built once on the first call, and C++11 guards that first build
    // against concurrent callers. Entries stay in the order written here, and nothing here checks
    // that names are unique.
    static const std::vector<Scenario> scenarios = {
        {"update", "the log update killed while the data file keeps growing", RunUpdateScenario},
        {"logger", "the companion logger killed while the adapter's log grows, updates beside it",
         RunLoggerScenario},
        {"full-disk", "the update and the logger with no room to write, then with room again",
         RunFullDiskScenario},
        {"delete", "the deletion of a period killed while it replaces the session log",
         RunDeleteScenario},
        {"editor-save", "the log editor's save killed while it replaces the session log",
         RunEditorSaveScenario},
        {"editor-update", "the log editor's save killed while updates append to the log beside it",
         RunEditorBesideUpdateScenario},
        {"logger-stop",
         "the companion logger stopped with SIGTERM while the adapter's log ends inside a line",
         RunLoggerStopScenario},
        {"import", "the import of an old log killed while updates run beside it",
         RunImportScenario},
        {"pppd-logger",
         "the logger following pppd's messages in a growing syslog killed, updates beside it",
         RunPppdLoggerScenario},
        {"pppd-once", "the run over a whole pppd syslog killed while the syslog grows",
         RunPppdOnceScenario},
        {"pppd-live",
         "the logger following pppd killed while a connection is up and only its up line is out",
         RunPppdLiveScenario},
        {"update-in-order",
         "the update killed while it puts sessions that arrive out of order in their place",
         RunOrderScenario},
        {"netdev",
         "the logger following a network interface killed while the link is up and at its end",
         RunNetdevScenario},
    };
    // The reference stays valid because the static outlives every caller.
    return scenarios;
}

} // namespace dialtally
