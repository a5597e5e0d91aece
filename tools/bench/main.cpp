// dialtally-bench: measurements of the hot paths, each a subcommand that prints its figures.

#include "bench/bench.h"

#include <QApplication>
#include <algorithm>
#include <cstring>
#include <memory>

using namespace dialtally::bench;

namespace {

// clang-format off
const Measurement kMeasurements[] = {
    {"update", "log update of a large logger data file, beside wc -l",
     "Usage: dialtally-bench update [--size SIZE] [--dir DIR] [--dialect 1|2]\n"
     "\n"
     "Generates a logger data file of SIZE (default 1G) in a temporary folder under DIR\n"
     "(default the system's temporary folder), counts its lines with wc -l, runs the log\n"
     "update on it and prints both throughputs. The folder is deleted afterwards. Exits\n"
     "with 3 when the update reaches less than a quarter of wc -l's throughput.\n",
     RunUpdateBench},
    {"refresh", "RefreshAll (101) of the main window offscreen, beside the load of the same log",
     "Usage: dialtally-bench refresh [--events N] [--repeats R] [--dir DIR]\n"
     "\n"
     "Generates a session log of N events (default 1000000) in a temporary folder under DIR,\n"
     "times its load alone, then RefreshAll (101) and (103) of the main window on the offscreen\n"
     "platform, and compares the resident memory before and after R (default 20) more\n"
     "refreshes. Exits with 3 when the window's share reaches half of the load time.\n",
     RunRefreshBench},
    {"follow", "the window following the logger on a large log: the longest event-loop pause",
     "Usage: dialtally-bench follow [--events N] [--seconds S] [--interval-ms I] [--dir DIR]\n"
     "\n"
     "Generates a session log of N events (default 10000000) in a temporary folder under DIR,\n"
     "times its load alone, starts the main window offscreen on it with Follow the Logger on,\n"
     "then for S seconds (default 10) appends a logger line to the data file every I ms\n"
     "(default 100) while a 1 ms timer measures the longest pause of the event loop. Prints\n"
     "the refreshes, the pause and a full reload for comparison. Exits with 3 when the longest\n"
     "pause reaches 50 ms.\n",
     RunFollowBench},
    {"load", "load of a large session log stage by stage, beside cat, and its peak memory",
     "Usage: dialtally-bench load [--events N] [--repeats R] [--dir DIR] [--no-separate]\n"
     "\n"
     "Generates a session log of N events (default 10000000) in a temporary folder under DIR.\n"
     "Each of R rounds (default 3) cats it to /dev/null, then times ReadSessions,\n"
     "CalculateDurations, CalculateCosts (both costs on), AnalyseAll and CalcMonthlyTotals and\n"
     "measures the peak resident growth of the load. Afterwards ReadSessionLog and\n"
     "BuildSessions are timed apart for comparison unless --no-separate is given. Exits with 3\n"
     "when the median round's load takes more than ten times its cat, or any round 64 bytes or\n"
     "more of memory per event.\n",
     RunLoadBench},
    {"delete", "deletion of a day from a large session log, beside cat",
     "Usage: dialtally-bench delete [--events N] [--repeats R] [--dir DIR]\n"
     "\n"
     "Generates a session log of N events (default 10000000) in a temporary folder under DIR.\n"
     "Each of R rounds (default 5) times cat LOG > /dev/null and cat LOG > COPY, then the\n"
     "deletion of the day in the middle of the log under the update lock (DeleteLogPeriod),\n"
     "and puts the log back. Exits with 3 when the median round's deletion takes more than\n"
     "three times its cat > /dev/null.\n",
     RunDeleteBench},
    {"editor", "the log editor opening a large session log offscreen, beside cat",
     "Usage: dialtally-bench editor [--events N] [--repeats R] [--dir DIR]\n"
     "\n"
     "Generates a session log of N events (default 1000000) in a temporary folder under DIR\n"
     "and times, R times (default 5), the log editor from its creation to its grid painted\n"
     "on the offscreen platform, each beside cat of the log. Exits with 3 when the median\n"
     "takes more than 2 seconds.\n",
     RunEditorBench},
    {"compare", "ten tariffs compared over a large session log, beside its load",
     "Usage: dialtally-bench compare [--events N] [--repeats R] [--dir DIR]\n"
     "\n"
     "Generates a session log of N events (default 10000000) in a temporary folder under DIR.\n"
     "Each of R rounds (default 3) times the load (ReadSessions, CalculateDurations,\n"
     "CalculateCosts, AnalyseAll, CalcMonthlyTotals) under the first of ten tariffs with\n"
     "holidays, then CompareTariffs of the ten over the loaded sessions with a billing cycle\n"
     "from the 12th. Exits with 3 when the median round's comparison takes more than twice\n"
     "its load.\n",
     RunCompareBench},
    {"netdev", "the logger following network interfaces with traffic: its share of a core",
     "Usage: dialtally-bench netdev [--seconds S] [--links N] [--dir DIR]\n"
     "\n"
     "Makes a sysfs tree of N interfaces (default 1) that are up in a temporary folder under\n"
     "DIR, starts dtallywr --source-format netdev on it (looking every second, as without the\n"
     "kernel's link messages), grows their counters every 100 ms for S seconds (default 60)\n"
     "and prints the logger's processor time as a share of one core. Exits with 3 when it\n"
     "reaches 1 %.\n",
     RunNetdevBench},
    {"first-window", "the program started on a demo log: its first window mapped, from exec",
     "Usage: dialtally-bench first-window [--events N] [--repeats R] [--dir DIR]\n"
     "\n"
     "Generates a demo-sized session log of N events (default 5520: 240 connections over six\n"
     "months) in a temporary folder under DIR, starts Xvfb and openbox on a display of their\n"
     "own and, R times (default 5), starts dialtally on the log and times it from its exec to\n"
     "its first managed window being mapped. Needs Xvfb and openbox. Exits with 3 when the\n"
     "median reaches more than 0.5 s; 0.2 s is the goal.\n",
     RunFirstWindowBench},
};
// clang-format on

QString Help()
{
    // The width is the longest measurement name, so that the summaries start in one column. With
    // "first-window" (12 characters) the longest, "load" gets eight spaces of padding.
    int width = 0;
    for (const Measurement& measurement : kMeasurements)
        width = std::max(width, static_cast<int>(std::strlen(measurement.name)));
    QString text =
        QStringLiteral("Usage: dialtally-bench MEASUREMENT [options]\n\nMeasurements:\n");
    // A negative field width in QString::arg pads on the right, which left-aligns each name within
    // width characters.
    for (const Measurement& measurement : kMeasurements)
        text += QStringLiteral("  %1  %2\n")
                    .arg(QString::fromLatin1(measurement.name), -width)
                    .arg(QString::fromUtf8(measurement.summary));
    // The general help ends by pointing to the per-measurement usage that main prints for
    // MEASUREMENT --help.
    return text + QStringLiteral("\nMEASUREMENT --help tells about one measurement.\n");
}

} // namespace

// main picks the application class from the raw argv, then hands everything after the measurement
// name to the matching entry of kMeasurements and returns what that returns. The only statuses
// main sets itself are 2 for no arguments, 0 for a help request and Fail's for an unknown name.
int main(int argc, char* argv[])
{
    // The refresh, editor and follow measurements drive windows, which need the widget toolkit;
    // they run without a display.
    std::unique_ptr<QCoreApplication> app;
    // The choice reads argv directly, since QCoreApplication::arguments() needs an application
    // object to exist. Only the first argument is looked at, so "dialtally-bench --help refresh"
    // gets a plain QCoreApplication.
    if (argc > 1 && (std::strcmp(argv[1], "refresh") == 0 || std::strcmp(argv[1], "editor") == 0 ||
                     std::strcmp(argv[1], "follow") == 0)) {
        // The platform plugin is chosen when QApplication is constructed, so the variable must be
        // set before make_unique. It replaces any QT_QPA_PLATFORM already in the environment.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        // Every other measurement runs without the widget toolkit, so it needs no platform plugin
        // at all.
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    // mid(1) drops the program's own path, leaving the measurement name first.
    QStringList args = QCoreApplication::arguments().mid(1);
    // A bare invocation is a usage error: it prints the overview and exits with 2. An explicit
    // --help in first place prints the same text and exits with 0.
    if (args.isEmpty() || args.first() == QLatin1String("--help")) {
        Print(Help());
        return args.isEmpty() ? 2 : 0;
    }
    // takeFirst removes the name, so the measurement's own parser sees only its options, e.g.
    // ["--events", "5"] for "load --events 5".
    const QString name = args.takeFirst();
    // The table is searched in order, and the first entry whose name matches exactly, case
    // included, wins.
    for (const Measurement& measurement : kMeasurements) {
        if (name != QLatin1String(measurement.name))
            continue;
        // --help anywhere after the name shows that measurement's usage instead of running it, so
        // "load --events 5 --help" generates nothing.
        if (args.contains(QStringLiteral("--help"))) {
            Print(QString::fromUtf8(measurement.help));
            return 0;
        }
        // The measurement's result becomes the process's exit status. Its help text names 3 for a
        // missed target, and argument or setup errors go through Fail.
        return measurement.run(args);
    }
    // Reached only when no entry matched. The name is echoed so that a typo shows.
    return Fail(QStringLiteral("unknown measurement %1; try dialtally-bench --help").arg(name));
}
