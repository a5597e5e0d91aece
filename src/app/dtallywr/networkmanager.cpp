#include "app/dtallywr/networkmanager.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDateTime>
#include <set>

namespace dialtally {
namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kActivePathPrefix =
    QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/");
const QString kDevicePathPrefix = QStringLiteral("/org/freedesktop/NetworkManager/Devices/");
const QString kManagerInterface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kActiveInterface = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kDeviceInterface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kSettingsInterface =
    QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// NMActiveConnectionState and NMMetered.
constexpr uint kActivated = 2;
constexpr uint kMeteredYes = 1;
constexpr uint kMeteredGuessYes = 3;

// A call that does not come back within this is taken as NetworkManager being away.
constexpr int kCallMilliseconds = 2000;
// Signals come in bursts (an activation changes a dozen properties): one read after the burst.
constexpr int kSettleMilliseconds = 50;
// A read now and then, so that a change whose signal was not seen is not missed for long.
constexpr int kSafetyMilliseconds = 30000;

using SettingsMap = QMap<QString, QVariantMap>;

std::optional<QVariantMap> GetAll(const QDBusConnection& bus, const QString& path,
                                  const QString& interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kPropertiesInterface,
                                                       QStringLiteral("GetAll"));
    call << interface;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QVariant value = reply.arguments().first();
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantMap>(value.value<QDBusArgument>());
    return value.toMap();
}

// An "o" or "ao" property as paths; QtDBus hands an array of paths over unconverted.
QStringList Paths(const QVariant& value)
{
    QStringList paths;
    if (value.canConvert<QDBusArgument>()) {
        for (const QDBusObjectPath& path :
             qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>()))
            paths << path.path();
    } else if (value.canConvert<QDBusObjectPath>()) {
        paths << value.value<QDBusObjectPath>().path();
    } else if (value.canConvert<QList<QDBusObjectPath>>()) {
        for (const QDBusObjectPath& path : value.value<QList<QDBusObjectPath>>())
            paths << path.path();
    }
    paths.removeAll(QStringLiteral("/"));
    return paths;
}

// The changed properties of a PropertiesChanged signal: the standard one carries the interface
// first, NetworkManager's older own one only the map.
QVariantMap ChangedProperties(const QDBusMessage& message)
{
    for (const QVariant& argument : message.arguments()) {
        if (argument.canConvert<QDBusArgument>()) {
            const QDBusArgument dbus = argument.value<QDBusArgument>();
            if (dbus.currentSignature() == QLatin1String("a{sv}"))
                return qdbus_cast<QVariantMap>(dbus);
        } else if (argument.typeId() == QMetaType::QVariantMap) {
            return argument.toMap();
        }
    }
    return {};
}

} // namespace

NetworkManagerWatcher::NetworkManagerWatcher(const QDBusConnection& bus,
                                             const QStringList& connectionNames, LinkCall up,
                                             LinkCall down, Clock clock, QObject* parent)
    : QObject(parent), m_bus(bus), m_names(connectionNames), m_up(std::move(up)),
      m_down(std::move(down)),
      m_clock(clock ? std::move(clock) : [] { return QDateTime::currentSecsSinceEpoch(); })
{
    qDBusRegisterMetaType<SettingsMap>();
    m_readTimer.setSingleShot(true);
    m_readTimer.setInterval(kSettleMilliseconds);
    connect(&m_readTimer, &QTimer::timeout, this, &NetworkManagerWatcher::Read);
    m_safetyTimer.setInterval(kSafetyMilliseconds);
    connect(&m_safetyTimer, &QTimer::timeout, this, &NetworkManagerWatcher::ReadSoon);
}

bool NetworkManagerWatcher::Start(QString* error)
{
    if (!m_bus.isConnected()) {
        if (error)
            *error = QStringLiteral("the system bus cannot be reached: %1")
                         .arg(m_bus.lastError().message());
        return false;
    }
    // Any path and any interface: the standard PropertiesChanged, NetworkManager's older one of
    // its own interfaces, and the active connections' StateChanged. OnSignal sorts them out.
    for (const QString& member :
         {QStringLiteral("PropertiesChanged"), QStringLiteral("StateChanged")})
        m_bus.connect(kService, QString(), QString(), member, this, SLOT(OnSignal(QDBusMessage)));
    // NetworkManager started (again): its connections are read as they are now.
    m_serviceWatcher =
        new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this,
            &NetworkManagerWatcher::ReadSoon);
    m_safetyTimer.start();
    Read();
    return true;
}

void NetworkManagerWatcher::OnSignal(const QDBusMessage& message)
{
    const QString path = message.path();
    if (message.member() == QLatin1String("StateChanged")) {
        if (path.startsWith(kActivePathPrefix))
            ReadSoon();
        return;
    }
    const QVariantMap changed = ChangedProperties(message);
    if ((path == kManagerPath && changed.contains(QStringLiteral("ActiveConnections"))) ||
        (path.startsWith(kActivePathPrefix) && changed.contains(QStringLiteral("State"))) ||
        (path.startsWith(kDevicePathPrefix) && changed.contains(QStringLiteral("Metered"))))
        ReadSoon();
}

// The read follows the first signal of a burst, so that a stream of signals cannot put it off.
void NetworkManagerWatcher::ReadSoon()
{
    if (!m_readTimer.isActive())
        m_readTimer.start();
}

void NetworkManagerWatcher::Read()
{
    const std::optional<QVariantMap> manager = GetAll(m_bus, kManagerPath, kManagerInterface);
    // Without NetworkManager nothing is known: the links stay as they were until it is back.
    if (!manager)
        return;
    std::map<QString, ManagedLink> now;
    std::map<QString, QString> settingsPaths;
    std::set<QString> interfaces;
    for (const QString& activePath : Paths(manager->value(QStringLiteral("ActiveConnections")))) {
        QString settingsPath;
        const std::optional<ManagedLink> link = CountedLink(activePath, &settingsPath);
        // One link per interface: while NetworkManager switches a device between two named
        // connections both may show activated for a moment.
        if (!link || !interfaces.insert(link->interfaceName).second)
            continue;
        now[link->uuid] = *link;
        settingsPaths[link->uuid] = settingsPath;
    }
    const qint64 time = m_clock();
    for (auto it = m_counted.begin(); it != m_counted.end();) {
        const auto found = now.find(it->first);
        if (found != now.end() && found->second == it->second) {
            ++it;
            continue;
        }
        m_down(it->second, time);
        it = m_counted.erase(it);
    }
    for (const auto& [uuid, link] : now) {
        if (m_counted.count(uuid))
            continue;
        m_counted[uuid] = link;
        m_up(link, m_firstRead ? ActivationTime(settingsPaths[uuid], time) : time);
    }
    m_firstRead = false;
    if (m_looked)
        m_looked();
}

std::optional<ManagedLink> NetworkManagerWatcher::CountedLink(const QString& activePath,
                                                              QString* settingsPath)
{
    const std::optional<QVariantMap> active = GetAll(m_bus, activePath, kActiveInterface);
    if (!active || active->value(QStringLiteral("State")).toUInt() != kActivated)
        return std::nullopt;
    ManagedLink link;
    link.activePath = activePath;
    link.id = active->value(QStringLiteral("Id")).toString();
    link.uuid = active->value(QStringLiteral("Uuid")).toString();
    if (link.uuid.isEmpty() || (!m_names.isEmpty() && !m_names.contains(link.id)))
        return std::nullopt;
    const QStringList devices = Paths(active->value(QStringLiteral("Devices")));
    if (devices.isEmpty())
        return std::nullopt;
    const std::optional<QVariantMap> device = GetAll(m_bus, devices.first(), kDeviceInterface);
    if (!device)
        return std::nullopt;
    const uint metered = device->value(QStringLiteral("Metered")).toUInt();
    if (m_names.isEmpty() && metered != kMeteredYes && metered != kMeteredGuessYes)
        return std::nullopt;
    link.interfaceName = device->value(QStringLiteral("IpInterface")).toString();
    if (link.interfaceName.isEmpty())
        link.interfaceName = device->value(QStringLiteral("Interface")).toString();
    if (link.interfaceName.isEmpty())
        return std::nullopt;
    const QStringList settings = Paths(active->value(QStringLiteral("Connection")));
    *settingsPath = settings.isEmpty() ? QString() : settings.first();
    return link;
}

// NetworkManager keeps no activation time as such. The profile's "connection.timestamp" is set
// when the connection is activated and renewed every five minutes while it stays up: it is never
// before the activation, so a session started there counts nothing that was not online. Without
// it (no profile, never set, a clock ahead of ours) the session starts now.
qint64 NetworkManagerWatcher::ActivationTime(const QString& settingsPath, qint64 now)
{
    if (settingsPath.isEmpty())
        return now;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        kService, settingsPath, kSettingsInterface, QStringLiteral("GetSettings"));
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kCallMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty() ||
        !reply.arguments().first().canConvert<QDBusArgument>())
        return now;
    const SettingsMap settings =
        qdbus_cast<SettingsMap>(reply.arguments().first().value<QDBusArgument>());
    bool ok = false;
    const qint64 timestamp = settings.value(QStringLiteral("connection"))
                                 .value(QStringLiteral("timestamp"))
                                 .toLongLong(&ok);
    return ok && timestamp > 0 && timestamp <= now ? timestamp : now;
}

} // namespace dialtally
