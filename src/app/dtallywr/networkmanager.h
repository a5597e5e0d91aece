#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>

class QDBusMessage;
class QDBusServiceWatcher;

namespace dialtally {

// A NetworkManager connection that the logger counts while it is activated.
struct ManagedLink {
    QString uuid;
    QString id;
    // The device's IP interface (a modem's "wwan0", not its control port "cdc-wdm0"): the
    // interface whose counters carry the connection's traffic.
    QString interfaceName;
    // The active connection's object path: one activation, told from the next.
    QString activePath;

    friend bool operator==(const ManagedLink&, const ManagedLink&) = default;
};

// Follows NetworkManager over a D-Bus connection (the system bus) and says when a counted
// connection went up and down. Counted are the activated connections whose device NetworkManager
// reports as metered (yes or guess-yes), or, when names are given, the activated connections with
// those names (their "Id"), metered or not. Times are seconds since the epoch.
//
// What is read: the manager's "ActiveConnections"; each active connection's "State", "Id", "Uuid",
// "Devices" and "Connection"; the device's "Interface", "IpInterface" and "Metered"; and, for a
// connection already activated when the watcher starts, its profile's "connection.timestamp"
// (Settings.Connection.GetSettings). Changes come from the PropertiesChanged and StateChanged
// signals, after which the whole picture is read again.
class NetworkManagerWatcher : public QObject {
    Q_OBJECT
public:
    using LinkCall = std::function<void(const ManagedLink&, qint64 time)>;
    using Clock = std::function<qint64()>;

    NetworkManagerWatcher(const QDBusConnection& bus, const QStringList& connectionNames,
                          LinkCall up, LinkCall down, Clock clock = nullptr,
                          QObject* parent = nullptr);

    // Subscribes to NetworkManager's signals and reads what is activated now. False with a
    // message when the bus cannot be reached; NetworkManager itself may start later.
    bool Start(QString* error);

    // Called after every complete read of NetworkManager's connections, once the ups and downs
    // it found are told.
    void OnLooked(std::function<void()> looked) { m_looked = std::move(looked); }

    // A signal came and its read is still to come (a test waits for it).
    bool ReadPending() const { return m_readTimer.isActive(); }

    // The links counted now, by the connection's UUID.
    const std::map<QString, ManagedLink>& Counted() const { return m_counted; }

private slots:
    // QtDBus delivers signals only to slots named by string.
    void OnSignal(const QDBusMessage& message);

private:
    void ReadSoon();
    void Read();
    std::optional<ManagedLink> CountedLink(const QString& activePath, QString* settingsPath);
    qint64 ActivationTime(const QString& settingsPath, qint64 now);

    QDBusConnection m_bus;
    QStringList m_names;
    LinkCall m_up;
    LinkCall m_down;
    Clock m_clock;
    std::function<void()> m_looked;
    std::map<QString, ManagedLink> m_counted;
    // Until the first read, a connection found activated was activated before the logger began.
    bool m_firstRead = true;
    QTimer m_readTimer;
    QTimer m_safetyTimer;
    QDBusServiceWatcher* m_serviceWatcher = nullptr;
};

} // namespace dialtally
