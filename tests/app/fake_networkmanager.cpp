// A stand-in for NetworkManager on a private bus: it owns "org.freedesktop.NetworkManager" on the
// bus that DBUS_SYSTEM_BUS_ADDRESS names and exports the part of NetworkManager's D-Bus API that
// the logger reads (the manager's ActiveConnections, the active connections, the devices, the
// profiles' GetSettings) with its signals. The test drives it on standard input, one command a
// line, and it answers each with "ok" (or "error ...") once the signals are sent:
//   device NAME INTERFACE IPINTERFACE METERED      a device (IPINTERFACE "-" for none)
//   metered NAME METERED                            the device's metered state changes
//   activate ID UUID DEVICE [TIMESTAMP]            a connection goes activating, then activated;
//                                                   TIMESTAMP is its profile's connection.timestamp
//   deactivate ID                                   deactivating, deactivated, then gone
//   quit

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <cstdio>
#include <map>
#include <unistd.h>

namespace {

// Every path served lies under this root, which main registers with SubPath, so calls to any child
// path reach handleMessage.
const QString kRoot = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kSettingsInterface =
    QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
// Property reads and change signals both go through this interface, and GetAll is the only read
// answered.
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

using SettingsMap = QMap<QString, QVariantMap>;

// Keyed by NAME in m_devices, and its path is set each time a device command names it.
struct Device {
    QString path;
    QString interfaceName;
    QString ipInterface;
    // Taken from the command with toUInt and served as a uint in both properties and signals.
    uint metered = 0;
};

// Keyed by ID in m_active. path and settingsPath end in the same serial number, and GetSettings
// finds the connection by settingsPath.
struct Active {
    QString path;
    QString settingsPath;
    QString id;
    QString uuid;
    QString devicePath;
    // Goes 1, 2 on activate and 3, 4 on deactivate, following the header's activating, activated,
    // deactivating and deactivated.
    uint state = 0;
    // When activate has no TIMESTAMP it is 0, because toULongLong on the missing word returns 0.
    quint64 timestamp = 0;
};

// Answers calls for every path under the root straight from the two maps, without adaptors.
// introspect returns nothing, so clients must call members by name.
class FakeNetworkManager : public QDBusVirtualObject {
public:
    explicit FakeNetworkManager(QDBusConnection bus) : m_bus(bus) {}

    QString introspect(const QString&) const override { return {}; }

    // Returns false only for GetAll on an unknown path, which leaves that reply to QtDBus. Every
    // other unanswered call gets an explicit UnknownObject error and counts as handled.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString path = message.path();
        if (message.interface() == kProperties && message.member() == QLatin1String("GetAll")) {
            const auto properties = Properties(path);
            if (!properties)
                return false;
            connection.send(message.createReply(QVariant::fromValue(*properties)));
            return true;
        }
        if (message.interface() == kSettingsInterface &&
            message.member() == QLatin1String("GetSettings")) {
            // Profiles are not stored on their own. GetSettings scans the active connections, so a
            // profile's settings are gone once its connection is deactivated.
            for (const auto& [id, active] : m_active) {
                if (active.settingsPath != path)
                    continue;
                SettingsMap settings;
                settings[QStringLiteral("connection")] = {
                    {QStringLiteral("id"), active.id},
                    {QStringLiteral("uuid"), active.uuid},
                    {QStringLiteral("timestamp"), QVariant::fromValue(active.timestamp)}};
                // The nested map can be sent only because main registers SettingsMap before the
                // bus is used.
                connection.send(message.createReply(QVariant::fromValue(settings)));
                return true;
            }
        }
        connection.send(message.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.UnknownObject"), path));
        return true;
    }

    // Returns an empty string on success and an error text otherwise. A wrong word count or an
    // unknown NAME or ID falls through to the error, and nothing is changed.
    QString Run(const QStringList& words)
    {
        const QString verb = words.value(0);
        if (verb == QLatin1String("device") && words.size() == 5) {
            Device& device = m_devices[words[1]];
            // The number is the map's size after insertion, so the first new name gets Devices/1
            // and the second Devices/2.
            device.path = QStringLiteral("%1/Devices/%2").arg(kRoot).arg(m_devices.size());
            device.interfaceName = words[2];
            device.ipInterface = words[3] == QLatin1String("-") ? QString() : words[3];
            device.metered = words[4].toUInt();
            return {};
        }
        // The count check comes before operator[], so an unknown NAME gives an error instead of
        // inserting an empty device.
        if (verb == QLatin1String("metered") && words.size() == 3 && m_devices.count(words[1])) {
            Device& device = m_devices[words[1]];
            device.metered = words[2].toUInt();
            Changed(device.path, kDeviceInterface, {{QStringLiteral("Metered"), device.metered}});
            return {};
        }
        if (verb == QLatin1String("activate") && words.size() >= 4 && m_devices.count(words[3])) {
            Active& active = m_active[words[1]];
            // m_serial only grows, so paths from earlier activations are never handed out again.
            const int number = ++m_serial;
            active.path = QStringLiteral("%1/ActiveConnection/%2").arg(kRoot).arg(number);
            active.settingsPath = QStringLiteral("%1/Settings/%2").arg(kRoot).arg(number);
            active.id = words[1];
            active.uuid = words[2];
            active.devicePath = m_devices[words[3]].path;
            active.timestamp = words.value(4).toULongLong();
            // As NetworkManager does: the new object is listed while it activates.
            SetState(active, 1);
            // SetState stores the state before signalling, so a GetAll made in response to any of
            // these signals reads the matching state.
            ActiveConnectionsChanged();
            SetState(active, 2);
            return {};
        }
        if (verb == QLatin1String("deactivate") && words.size() == 2 && m_active.count(words[1])) {
            Active& active = m_active[words[1]];
            // Both state signals go out while the entry still exists. After the erase,
            // ActiveConnections no longer lists it and its GetSettings gets an error.
            SetState(active, 3);
            SetState(active, 4);
            m_active.erase(words[1]);
            ActiveConnectionsChanged();
            return {};
        }
        return QStringLiteral("error: %1").arg(words.join(QLatin1Char(' ')));
    }

private:
    // Builds the GetAll reply for the root, for an active connection, or for a device. Any other
    // path gives nullopt.
    std::optional<QVariantMap> Properties(const QString& path) const
    {
        if (path == kRoot) {
            QList<QDBusObjectPath> paths;
            for (const auto& [id, active] : m_active)
                paths << QDBusObjectPath(active.path);
            return QVariantMap{{QStringLiteral("ActiveConnections"), QVariant::fromValue(paths)},
                               {QStringLiteral("Version"), QStringLiteral("1.42.4")}};
        }
        for (const auto& [id, active] : m_active) {
            if (active.path == path)
                return QVariantMap{
                    {QStringLiteral("Id"), active.id},
                    {QStringLiteral("Uuid"), active.uuid},
                    {QStringLiteral("State"), active.state},
                    {QStringLiteral("Connection"),
                     QVariant::fromValue(QDBusObjectPath(active.settingsPath))},
                    {QStringLiteral("Devices"), QVariant::fromValue(QList<QDBusObjectPath>{
                                                    QDBusObjectPath(active.devicePath)})}};
        }
        for (const auto& [name, device] : m_devices) {
            if (device.path == path)
                return QVariantMap{{QStringLiteral("Interface"), device.interfaceName},
                                   {QStringLiteral("IpInterface"), device.ipInterface},
                                   {QStringLiteral("Metered"), device.metered}};
        }
        return std::nullopt;
    }

    // Follows the PropertiesChanged argument order: the interface name, the changed values, then
    // an empty list of invalidated names.
    void Changed(const QString& path, const QString& interface, const QVariantMap& changed)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(path, kProperties, QStringLiteral("PropertiesChanged"));
        signal << interface << changed << QStringList();
        m_bus.send(signal);
    }

    void SetState(Active& active, uint state)
    {
        active.state = state;
        QDBusMessage signal = QDBusMessage::createSignal(active.path, kActiveInterface,
                                                         QStringLiteral("StateChanged"));
        // The second argument is the reason, always 0 here. Every step sends both StateChanged and
        // PropertiesChanged, so a client listening to either one sees it.
        signal << state << uint(0);
        m_bus.send(signal);
        Changed(active.path, kActiveInterface, {{QStringLiteral("State"), state}});
    }

    void ActiveConnectionsChanged()
    {
        // Reuses Properties(kRoot), so the signal and GetAll list the same paths. The dereference
        // holds because the root always has properties.
        Changed(
            kRoot, kManagerInterface,
            {{QStringLiteral("ActiveConnections"), Properties(kRoot)->value("ActiveConnections")}});
    }

    QDBusConnection m_bus;
    std::map<QString, Device> m_devices;
    // std::map iterates in key order, so ActiveConnections lists paths sorted by ID, not by
    // activation order.
    std::map<QString, Active> m_active;
    int m_serial = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Must run before the bus is used so GetSettings replies can carry the nested map.
    qDBusRegisterMetaType<SettingsMap>();
    QDBusConnection bus = QDBusConnection::systemBus();
    FakeNetworkManager manager(bus);
    // "ready" is printed only after both the object tree and the service name are registered, so
    // the test can wait for it before using the bus.
    if (!bus.registerVirtualObject(kRoot, &manager, QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.NetworkManager"))) {
        std::fprintf(stderr, "fake NetworkManager: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    // Line buffering sends each answer to a piped reader as soon as it is printed, not when the
    // buffer fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::puts("ready");
    // Reads stdin through the event loop, so D-Bus calls are still served between commands.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input (0) or a read error stops the program the same way quit does.
        if (got <= 0) {
            app.quit();
            return;
        }
        // Input can arrive in pieces, so bytes after the last newline wait in pending for the next
        // read.
        pending.append(buffer, got);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QStringList words =
                QString::fromUtf8(pending.left(end)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            pending.remove(0, end + 1);
            // Stops at once, dropping any later commands still waiting in pending.
            if (words.value(0) == QLatin1String("quit")) {
                app.quit();
                return;
            }
            const QString problem = manager.Run(words);
            // A round trip to the bus: the signals sent before it have reached the bus, and so
            // the watcher's queue, when the test reads the answer.
            bus.call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
            // qPrintable's buffer lives until the end of the full expression, which is long enough
            // for puts.
            std::puts(problem.isEmpty() ? "ok" : qPrintable(problem));
        }
    });
    return app.exec();
}
