#include "app/dtallywr/networkmanagermode.h"

#include "app/dtallywr/networkmanager.h"
#include "app/dtallywr/pppdmodes.h"
#include "log/linksessions.h"
#include "log/netdevsource.h"
#include "log/pppd.h"
#include "platform/folders.h"
#include "platform/netdev.h"
#include "platform/processes.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <map>

namespace dialtally {
namespace {

// Samples as often as the interface source takes them keep the last counters before a link goes
// away; a played sysfs tree is looked at every second, so that a test need not wait.
constexpr int kSampleMilliseconds = int(kSampleInterval.count());
constexpr int kPlayedSampleMilliseconds = 1000;
constexpr int kCloseCheckMilliseconds = 100;
// How long a closing logger keeps trying to write what it has; the logging control waits five
// seconds for a logger to go.
constexpr qint64 kCloseMilliseconds = 4000;

// Between NetworkManager's word and LinkSessions: the counters are read where the link is told,
// and a link whose interface cannot be read yet is held until it can, with the time it came up.
class ManagedLinks {
public:
    ManagedLinks(LinkSessions& sessions, std::string sysfsRoot)
        : m_sessions(sessions), m_sysfsRoot(std::move(sysfsRoot))
    {
    }

    void Up(const ManagedLink& link, qint64 unixTime)
    {
        const LinkIdentity identity{link.uuid.toStdString(), link.activePath.toStdString(),
                                    QFile::encodeName(link.interfaceName).toStdString()};
        m_held[identity.link] = {identity, SystemLocalTime(unixTime)};
        TakeHeld();
    }

    void Down(const ManagedLink& link, qint64 unixTime)
    {
        const std::string name = link.uuid.toStdString();
        m_held.erase(name);
        m_sessions.Down(name, SystemLocalTime(unixTime),
                        Counters(QFile::encodeName(link.interfaceName).toStdString()));
    }

    // Every link that is up gets a sample.
    void SampleAll()
    {
        TakeHeld();
        const DateTime now = LocalNow();
        for (const LinkIdentity& identity : m_sessions.UpLinks()) {
            if (const auto counters = Counters(identity.interfaceName))
                m_sessions.Sample(identity.link, now, *counters);
        }
    }

private:
    struct Held {
        LinkIdentity identity;
        DateTime up;
    };

    std::optional<LinkCounters> Counters(const std::string& interfaceName) const
    {
        LinkCounters counters;
        if (!ReadInterfaceCounters(m_sysfsRoot, interfaceName, counters.received, counters.sent))
            return std::nullopt;
        return counters;
    }

    void TakeHeld()
    {
        for (auto it = m_held.begin(); it != m_held.end();) {
            const auto counters = Counters(it->second.identity.interfaceName);
            if (!counters) {
                ++it;
                continue;
            }
            m_sessions.Up(it->second.identity, it->second.up, *counters);
            it = m_held.erase(it);
        }
    }

    LinkSessions& m_sessions;
    std::string m_sysfsRoot;
    std::map<std::string, Held> m_held;
};

void Report(const std::string& problem)
{
    PrintProblem(QString::fromLocal8Bit(problem.c_str()));
}

} // namespace

int FollowNetworkManager(const Places& places, const AdapterWording& wording,
                         const QStringList& connections, const QString& sysfsRoot,
                         const volatile std::sig_atomic_t& closeRequested)
{
    QString error;
    if (!EnsureFolder(places.windowsDir, &error))
        PrintProblem(error);
    const HandoverFiles files =
        HandoverFiles::InFolder(QFile::encodeName(places.windowsDir).toStdString());
    LinkSessions sessions(files, wording, Report);
    // Before anything else: a second logger for the same data file must leave every file alone.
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

    ManagedLinks links(sessions, sysfsRoot.isEmpty() ? std::string(kSystemSysfsRoot)
                                                     : QFile::encodeName(sysfsRoot).toStdString());
    const auto deliver = [&] { sessions.Deliver(LocalNow()); };
    NetworkManagerWatcher watcher(
        QDBusConnection::systemBus(), connections,
        [&](const ManagedLink& link, qint64 time) { links.Up(link, time); },
        [&](const ManagedLink& link, qint64 time) { links.Down(link, time); });
    bool looked = false;
    watcher.OnLooked([&] {
        // The kept sessions of a logger before this one that NetworkManager no longer has
        // activated ended at their last sample.
        if (!looked)
            sessions.EndUnconfirmed();
        looked = true;
        deliver();
    });
    if (!watcher.Start(&error)) {
        PrintProblem(error);
        return 1;
    }

    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        links.SampleAll();
        deliver();
    });
    sample.start(sysfsRoot.isEmpty() ? kSampleMilliseconds : kPlayedSampleMilliseconds);
    QTimer closeCheck;
    QObject::connect(&closeCheck, &QTimer::timeout, [&] {
        if (closeRequested)
            QCoreApplication::quit();
    });
    closeCheck.start(kCloseCheckMilliseconds);
    QCoreApplication::exec();

    // What is over is written and what is up kept before the logger ends; a data file that stays
    // unwritable gets a few more tries.
    links.SampleAll();
    QElapsedTimer timer;
    timer.start();
    while (!sessions.Finish(LocalNow()) && timer.elapsed() < kCloseMilliseconds)
        QThread::msleep(200);
    if (sessions.HasPending() || sessions.DeliveryFailing()) {
        PrintProblem(QStringLiteral("the links' sessions could not be written to \"%1\"; the "
                                    "next logger goes on from the sessions kept before")
                         .arg(places.windowsDir));
        return 1;
    }
    return 0;
}

} // namespace dialtally
