/*
 * Runs the netdev logger. It prepares the handover files in the Windows folder, starts the link
 * sessions and registers the logger in the runtime folder, with exit status 1 if either fails. It
 * then loops: look at the interfaces, deliver sessions, and wait for the kernel's link messages or
 * a timeout. Each batch of messages makes the next pass look at once. A failed read closes the
 * monitor and falls back to looking every kLookInterval.
 */
#include "app/dtallywr/linkmodes.h"

#include "app/dtallywr/pppdmodes.h"
#include "log/companion.h"
#include "platform/folders.h"
#include "platform/netlink.h"
#include "platform/processes.h"

#include <QElapsedTimer>
#include <QFile>

namespace dialtally {
namespace {

// As for the other sources: how long a closing logger keeps trying to write what is over.
constexpr qint64 kCloseMilliseconds = 4000;

// Adapts a problem given as std::string to PrintProblem, so it can serve as the problem callback
// of LinkSessions.
void Report(const std::string& problem)
{
    PrintProblem(QString::fromLocal8Bit(problem.c_str()));
}

} // namespace

int FollowInterfaces(const Places& places, const AdapterWording& wording,
                     const NetdevOptions& options, bool useNetlink,
                     const volatile std::sig_atomic_t& closeRequested)
{
    QString error;
    // A folder that cannot be made is only reported; sessions.Start below decides whether the
    // logger can go on.
    if (!EnsureFolder(places.windowsDir, &error))
        PrintProblem(error);
    const HandoverFiles files =
        HandoverFiles::InFolder(QFile::encodeName(places.windowsDir).toStdString());
    LinkSessions sessions(files, wording, Report);
    std::string refusal;
    if (!sessions.Start(&refusal)) {
        Report(refusal);
        return 1;
    }
    LoggerRegistration registration;
    if (!registration.Register(places.runtimeDir, &error)) {
        PrintProblem(error);
        return 1;
    }
    LinkMonitor monitor;
    std::string why;
    if (useNetlink && !monitor.Open(&why))
        Report(why + "; looking at the interfaces every second instead");
    // With the kernel's messages a look is due only for the samples; without them often enough
    // to see a change within a second.
    NetdevOptions looking = options;
    // Fd() below zero means Open failed or was never tried, so the interval is capped at
    // kLookInterval.
    if (!useNetlink || monitor.Fd() < 0)
        looking.lookInterval = std::min(looking.lookInterval, kLookInterval);
    else
        looking.lookInterval = looking.sampleInterval;
    NetdevSource source(looking, sessions);
    RetryPause retry{looking.lookInterval};
    std::vector<LinkMessage> messages;
    bool lookNow = true;
    while (!closeRequested) {
        const auto tick = std::chrono::steady_clock::now();
        // lookNow forces a look on the first pass and after every batch of messages, whatever
        // UntilNextLook says.
        if (lookNow || source.UntilNextLook(tick).count() == 0) {
            source.Look(LocalNow(), tick);
            lookNow = false;
        }
        const bool delivered = sessions.Deliver(LocalNow());
        if (delivered)
            retry.Reset();
        // After a failed delivery the wait follows the retry pauses instead of the next look.
        const auto wait =
            delivered ? source.UntilNextLook(std::chrono::steady_clock::now()) : retry.Next();
        if (!monitor.Wait(wait))
            continue;
        messages.clear();
        bool lost = false;
        if (!monitor.Read(messages, &lost)) {
            Report("the kernel's link messages failed; looking at the interfaces every second");
            monitor.Close();
            source.SetLookInterval(kLookInterval);
            lookNow = true;
            continue;
        }
        source.Take(messages, LocalNow());
        lookNow = true;
    }
    // What is over is written before the logger ends; what is up stays kept for the next one.
    RetryPause closing{std::chrono::milliseconds(100)};
    QElapsedTimer timer;
    timer.start();
    // Ends once Finish succeeds or kCloseMilliseconds (4000) have passed, whichever comes first.
    while (!sessions.Finish(LocalNow()) && timer.elapsed() < kCloseMilliseconds)
        monitor.Wait(closing.Next());
    if (sessions.DeliveryFailing()) {
        PrintProblem(QStringLiteral("the sessions could not be written to \"%1\"; the next logger "
                                    "goes on from those kept before")
                         .arg(QFile::decodeName(files.data.c_str())));
        return 1;
    }
    return 0;
}

} // namespace dialtally
