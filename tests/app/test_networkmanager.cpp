// Which NetworkManager connections the logger counts, and from when to when: the watcher against
// a fake NetworkManager on a private bus, with a clock of the test's own; then the whole way from
// setup-link through the logger to the sessions of the log, with the interface's counters played
// by a tree of plain files.

#include "app/dtallywr/networkmanager.h"
#include "platform/processes.h"
#include "support/privatebus.h"
#include "support/runcli.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace dialtally;

// Each test gets a fresh temporary directory and a private bus in init. The fake NetworkManager
// shares that bus with the watcher or the logger. cleanup closes any logger still running, then
// drops the bus, then the directory.
class TestNetworkManager : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void linksFollowConnections_data();
    void linksFollowConnections();
    void setupLinkRecordsTheHotspotNotHomeWifi();
    void loggerStartedDuringAConnectionTakesItsActivationTime();
    void loggerKilledDuringAConnection_data();
    void loggerKilledDuringAConnection();

private:
    // Lets the watcher take in what the bus has brought.
    void Settle(const NetworkManagerWatcher* watcher = nullptr);
    // The environment for the CLI and the logger: the test's own directories under the temporary
    // one, the private bus as the system bus, and TZ UTC0, so that a session's up time can be
    // compared with a UTC-formatted string.
    QProcessEnvironment Environment() const;
    // Plays the kernel's files under sys/class/net/IF: each value on a line of its own, and
    // operstate always up.
    void SetCounters(const QString& interfaceName, qint64 received, qint64 sent);
    // Lines in windows/Dtally.dat, or 0 while the file cannot be opened; the tests wait on 1 once
    // the up line is out and on 4 once the session is closed.
    int DataLines() const;
    // "UP DOWN transmitted received" of each session, after the update.
    QStringList Sessions() const;
    // Closes every logger window found in the runtime directory and checks each close, unlike
    // cleanup, which ignores the result.
    void CloseLoggers();

    // Made anew in each init; the bus is given its path.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PrivateBus> m_bus;
};

void TestNetworkManager::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_bus = std::make_unique<PrivateBus>();
    QString why;
    // A bus that cannot start fails the test with the reason Start gave.
    if (!m_bus->Start(QDir(m_dir->path()), &why))
        QFAIL(qPrintable(why));
}

void TestNetworkManager::cleanup()
{
    // A logger that setup-link started outlives a failed check: it goes before its bus.
    for (const LoggerWindow& window : FindLoggerWindows(m_dir->filePath("run")))
        CloseLoggerWindow(window);
    // The bus, given the directory's path in init, is stopped before that directory is removed.
    m_bus.reset();
    m_dir.reset();
}

void TestNetworkManager::Settle(const NetworkManagerWatcher* watcher)
{
    // What the bus brought is in by then (the fake's answer came after its signals); a read that
    // a signal asked for is waited for.
    QElapsedTimer timer;
    timer.start();
    // Runs events for at least 100 ms each time. With a watcher, it goes on while the watcher
    // reports a read pending, up to 10 s in all. Each processEvents call runs for at most 20 ms.
    while (timer.elapsed() < 100 || (watcher && watcher->ReadPending() && timer.elapsed() < 10000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void TestNetworkManager::linksFollowConnections_data()
{
    // Connection ids given to the watcher. Rows without them leave the choice to the metered
    // state; the Home and Office row counts those two whatever their metered state.
    QTest::addColumn<QStringList>("names");
    // Commands to the fake NetworkManager, and of the test: "at N" sets the clock, "start"
    // starts the watcher, "nm" starts the fake (every row but one begins with it).
    QTest::addColumn<QStringList>("steps");
    // The records the watcher's callbacks must make, in their order: direction, connection id,
    // interface and the time passed.
    QTest::addColumn<QStringList>("links");

    // clang-format off
    QTest::newRow("metered hotspot and home Wi-Fi on one wlan0: only the hotspot counts")
        << QStringList{}
        << QStringList{"nm", "device wlan wlan0 - 4", "start",
                       "at 1000", "activate Home u-home wlan",
                       "at 1100", "deactivate Home",
                       "metered wlan 1", "at 1200", "activate Hotspot u-hot wlan",
                       "at 1500", "deactivate Hotspot", "metered wlan 4",
                       "at 1600", "activate Home u-home wlan"}
        << QStringList{"up Hotspot wlan0 1200", "down Hotspot wlan0 1500"};
    // In "device NAME IFACE IPIFACE METERED", the last number is NetworkManager's metered value (0
    // unknown, 1 yes, 2 no, 3 guess-yes, 4 guess-no); only usb0, at 3, is counted, from 1000 to
    // 1300.
    QTest::newRow("guess-yes counts; unknown and no do not")
        << QStringList{}
        << QStringList{"nm", "device phone usb0 - 3", "device lan eth0 - 0", "device wifi wlan0 - 2",
                       "start", "at 1000", "activate Phone u-phone phone",
                       "activate Wired u-wired lan", "activate Wifi u-wifi wifi",
                       "at 1300", "deactivate Phone", "deactivate Wired", "deactivate Wifi"}
        << QStringList{"up Phone usb0 1000", "down Phone usb0 1300"};
    // The link is reported on wwan0, the IP interface, though the device's own interface is
    // cdc-wdm0.
    QTest::newRow("a modem counts on its IP interface, not its control port")
        << QStringList{}
        << QStringList{"nm", "device modem cdc-wdm0 wwan0 1", "start",
                       "at 1000", "activate Mobile u-mobile modem", "at 1060", "deactivate Mobile"}
        << QStringList{"up Mobile wwan0 1000", "down Mobile wwan0 1060"};
    // With names given, Home counts at guess-no (4), while Mobile, metered yes (1) but not named,
    // does not.
    QTest::newRow("named connections count, metered or not; others do not")
        << QStringList{"Home", "Office"}
        << QStringList{"nm", "device wlan wlan0 - 4", "device modem cdc-wdm0 wwan0 1", "start",
                       "at 1000", "activate Home u-home wlan", "activate Mobile u-mobile modem",
                       "at 1200", "deactivate Home", "deactivate Mobile"}
        << QStringList{"up Home wlan0 1000", "down Home wlan0 1200"};
    // activate takes an optional last number, the profile's timestamp; 900 lies before the start
    // at 1000 and is taken as the up time.
    QTest::newRow("activated before the start: from the profile's timestamp")
        << QStringList{}
        << QStringList{"nm", "device modem cdc-wdm0 wwan0 1", "activate Mobile u-mobile modem 900",
                       "at 1000", "start", "at 1100", "deactivate Mobile"}
        << QStringList{"up Mobile wwan0 900", "down Mobile wwan0 1100"};
    // A timestamp of 0 gives no time, so the up time is the start at 1000.
    QTest::newRow("activated before the start, no timestamp: from the start")
        << QStringList{}
        << QStringList{"nm", "device modem cdc-wdm0 wwan0 1", "activate Mobile u-mobile modem 0",
                       "at 1000", "start", "at 1100", "deactivate Mobile"}
        << QStringList{"up Mobile wwan0 1000", "down Mobile wwan0 1100"};
    // 5000 lies after the clock's 1000, so the start is taken instead; no down follows, as nothing
    // is deactivated.
    QTest::newRow("a timestamp ahead of the clock is not taken")
        << QStringList{}
        << QStringList{"nm", "device modem cdc-wdm0 wwan0 1", "activate Mobile u-mobile modem 5000",
                       "at 1000", "start"}
        << QStringList{"up Mobile wwan0 1000"};
    // The timestamp 400 plays no part in a live activation: up at the clock's 1000.
    QTest::newRow("activated live: from the activation, whatever the profile's timestamp")
        << QStringList{}
        << QStringList{"nm", "device modem cdc-wdm0 wwan0 1", "start",
                       "at 1000", "activate Mobile u-mobile modem 400"}
        << QStringList{"up Mobile wwan0 1000"};
    // Metered goes from 0 to 3 at 1050, which opens the link, and from 3 to 4 at 1200, which
    // closes it; the deactivation at 1300 adds nothing.
    QTest::newRow("a device that becomes metered while activated counts from then on")
        << QStringList{}
        << QStringList{"nm", "device wlan wlan0 - 0", "start", "at 1000", "activate Phone u-p wlan",
                       "at 1050", "metered wlan 3", "at 1200", "metered wlan 4",
                       "at 1300", "deactivate Phone"}
        << QStringList{"up Phone wlan0 1050", "down Phone wlan0 1200"};
    // The watcher starts at 1000 with no NetworkManager on the bus and still reports the
    // activation at 1100.
    QTest::newRow("NetworkManager starting after the logger is followed")
        << QStringList{}
        << QStringList{"at 1000", "start", "nm", "device modem cdc-wdm0 wwan0 1",
                       "at 1100", "activate Mobile u-mobile modem", "at 1200", "deactivate Mobile"}
        << QStringList{"up Mobile wwan0 1100", "down Mobile wwan0 1200"};
    // clang-format on
}

void TestNetworkManager::linksFollowConnections()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, links);

    // A connection of its own, named by the data tag so each row's name differs, disconnected at
    // the end.
    QDBusConnection bus = QDBusConnection::connectToBus(m_bus->Address(), QTest::currentDataTag());
    QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
    // The clock the watcher reads through its last argument; only "at" steps move it.
    qint64 now = 0;
    QStringList seen;
    // Makes a callback that appends "WHAT ID INTERFACE TIME" to seen; what is a string literal, so
    // the pointer the inner lambda keeps stays valid.
    const auto record = [&](const char* what) {
        return [&seen, what](const ManagedLink& link, qint64 time) {
            seen << QStringLiteral("%1 %2 %3 %4").arg(what, link.id, link.interfaceName).arg(time);
        };
    };
    NetworkManagerWatcher watcher(bus, names, record("up"), record("down"), [&] { return now; });
    FakeNetworkManager manager;
    for (const QString& step : steps) {
        if (step == QLatin1String("start")) {
            QString error;
            QVERIFY2(watcher.Start(&error), qPrintable(error));
        } else if (step == QLatin1String("nm")) {
            QVERIFY(manager.Start(m_bus->Address()));
        } else if (step.startsWith(QLatin1String("at "))) {
            now = step.mid(3).toLongLong();
        } else {
            QCOMPARE(manager.Command(step), QStringLiteral("ok"));
        }
        // Each step's messages are taken in before the next step runs, above all before an "at"
        // moves the clock, which the watcher reads as it handles them.
        Settle(&watcher);
    }
    QCOMPARE(seen, links);
    manager.Stop();
    QDBusConnection::disconnectFromBus(QTest::currentDataTag());
}

QProcessEnvironment TestNetworkManager::Environment() const
{
    QProcessEnvironment env = TestEnvironment(QDir(m_dir->path()));
    env.insert("DIALTALLY_RUNTIME_DIR", m_dir->filePath("run"));
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", m_bus->Address());
    env.insert("TZ", "UTC0");
    return env;
}

void TestNetworkManager::SetCounters(const QString& interfaceName, qint64 received, qint64 sent)
{
    const QDir folder(m_dir->filePath("sys/class/net/" + interfaceName));
    // mkpath also makes the interface's own folder.
    QVERIFY(folder.mkpath("statistics"));
    for (const auto& [name, value] :
         {std::pair{"statistics/rx_bytes", QByteArray::number(received)},
          std::pair{"statistics/tx_bytes", QByteArray::number(sent)},
          std::pair{"operstate", QByteArray("up")}}) {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Each value ends in a newline as the kernel's files do; the file is truncated and written
        // in place.
        file.write(value + '\n');
    }
}

int TestNetworkManager::DataLines() const
{
    QFile data(m_dir->filePath("windows/Dtally.dat"));
    // Counted by newline characters, so a last line without one is not counted.
    return data.open(QIODevice::ReadOnly) ? int(data.readAll().count('\n')) : 0;
}

QStringList TestNetworkManager::Sessions() const
{
    const CliResult r = RunCli({"sessions", "--json"}, Environment());
    // On failure the error text comes back as the only entry, so the caller's size or content
    // check shows it.
    if (r.exitCode != 0)
        return {QString::fromLocal8Bit(r.err)};
    QStringList lines;
    for (const QJsonValue& value : QJsonDocument::fromJson(r.out).array()) {
        const QJsonObject s = value.toObject();
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(s["up"].toString(), s["down"].toString())
                     .arg(s["transmitted"].toInteger())
                     .arg(s["received"].toInteger());
    }
    return lines;
}

void TestNetworkManager::CloseLoggers()
{
    for (const LoggerWindow& window : FindLoggerWindows(m_dir->filePath("run")))
        QVERIFY(CloseLoggerWindow(window));
}

// A phone's hotspot and the home network on the same wlan0: only the hotspot, which
// NetworkManager reports as metered, is a session, with the bytes that wlan0 carried meanwhile.
void TestNetworkManager::setupLinkRecordsTheHotspotNotHomeWifi()
{
    FakeNetworkManager manager;
    QVERIFY(manager.Start(m_bus->Address()));
    // wlan0 is at guess-no (4), so home Wi-Fi is not counted; the counters 1000/500 are set before
    // setup-link runs.
    QCOMPARE(manager.Command("device wlan wlan0 - 4"), QStringLiteral("ok"));
    SetCounters("wlan0", 1000, 500);
    const CliResult setup = RunCli(
        {"setup-link", "--networkmanager", "--sysfs-root", m_dir->filePath("sys")}, Environment());
    QVERIFY2(setup.exitCode == 0, setup.err.constData());
    QVERIFY2(setup.out.startsWith("The companion logger follows NetworkManager's metered "
                                  "connections:\n"),
             setup.out.constData());
    QVERIFY(setup.out.contains("started the logger"));
    // setup-link recorded the networkmanager source in the logger's ini.
    QSettings ini(m_dir->filePath("windows/Dtallywr.ini"), QSettings::IniFormat);
    QCOMPARE(ini.value("Source/Format").toString(), QStringLiteral("networkmanager"));
    QTRY_VERIFY_WITH_TIMEOUT(FindLoggerWindows(m_dir->filePath("run")).size() == 1, 10000);
    // With no watcher, this is just the 100 ms.
    Settle();

    QCOMPARE(manager.Command("activate Home u-home wlan"), QStringLiteral("ok"));
    SetCounters("wlan0", 50000, 9000);
    QTest::qWait(1500);
    QCOMPARE(manager.Command("deactivate Home"), QStringLiteral("ok"));
    // Home moved wlan0 to 50000/9000 without a single data line: not metered, so not a session.
    QCOMPARE(DataLines(), 0);

    QCOMPARE(manager.Command("metered wlan 1"), QStringLiteral("ok"));
    QCOMPARE(manager.Command("activate Hotspot u-hot wlan"), QStringLiteral("ok"));
    // The up line goes out at once: a window that follows the logger shows the session running.
    QTRY_COMPARE_WITH_TIMEOUT(DataLines(), 1, 5000);
    // The hotspot's session began at 50000 received and 9000 sent.
    SetCounters("wlan0", 350000, 49000);
    QTest::qWait(1500); // a sample
    QCOMPARE(manager.Command("deactivate Hotspot"), QStringLiteral("ok"));
    QCOMPARE(manager.Command("metered wlan 4"), QStringLiteral("ok"));
    // The interface counts on once the logger has seen the deactivation: those bytes are not
    // the hotspot's.
    QTest::qWait(500);
    // Written after the deactivation and the guess-no were seen, so these bytes are not the
    // hotspot's.
    SetCounters("wlan0", 999999, 99999);
    QTRY_COMPARE_WITH_TIMEOUT(DataLines(), 4, 5000);
    QCOMPARE(manager.Command("activate Home u-home wlan"), QStringLiteral("ok"));
    Settle();
    CloseLoggers();

    const QStringList sessions = Sessions();
    QCOMPARE(sessions.size(), 1);
    // Transmitted 49000 - 9000 = 40000 and received 350000 - 50000 = 300000: the counters at the
    // hotspot's activation against those of the sample.
    QVERIFY2(sessions[0].endsWith(" 40000 300000"), qPrintable(sessions[0]));
}

// NetworkManager activated the modem's connection an hour before the logger started: the session
// begins at the activation, and its bytes are those counted from the logger's start.
void TestNetworkManager::loggerStartedDuringAConnectionTakesItsActivationTime()
{
    FakeNetworkManager manager;
    QVERIFY(manager.Start(m_bus->Address()));
    // An hour before now, in seconds; passed below as the profile's timestamp.
    const qint64 activated = QDateTime::currentSecsSinceEpoch() - 3600;
    QCOMPARE(manager.Command("device modem cdc-wdm0 wwan0 1"), QStringLiteral("ok"));
    QCOMPARE(manager.Command(QStringLiteral("activate Mobile u-mobile modem %1").arg(activated)),
             QStringLiteral("ok"));
    // The counters at the logger's start are the session's base.
    SetCounters("wwan0", 7000, 3000);
    QProcess logger;
    logger.setProcessEnvironment(Environment());
    logger.start(QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr"),
                 {"--source-format", "networkmanager", "--sysfs-root", m_dir->filePath("sys")});
    QTRY_COMPARE_WITH_TIMEOUT(DataLines(), 1, 10000);
    SetCounters("wwan0", 8000, 3500);
    QTest::qWait(1500);
    QCOMPARE(manager.Command("deactivate Mobile"), QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(DataLines(), 4, 5000);
    logger.terminate();
    QVERIFY(logger.waitForFinished(10000));
    QCOMPARE(logger.exitCode(), 0);

    const QStringList sessions = Sessions();
    QCOMPARE(sessions.size(), 1);
    // Formatted in UTC, as Environment sets TZ UTC0 for the CLI.
    const QString up =
        QDateTime::fromSecsSinceEpoch(activated, QTimeZone::utc()).toString("yyyy-MM-ddTHH:mm:ss");
    QVERIFY2(sessions[0].startsWith(up + ' '), qPrintable(sessions[0]));
    // Transmitted 3500 - 3000 = 500, received 8000 - 7000 = 1000.
    QVERIFY2(sessions[0].endsWith(" 500 1000"), qPrintable(sessions[0]));
}

void TestNetworkManager::loggerKilledDuringAConnection_data()
{
    QTest::addColumn<bool>("stillUp");
    // The end of the one session line: " transmitted received".
    QTest::addColumn<QString>("bytes");
    // The first logger kept 6000 received, 600 sent counted from 1000 and 100.
    QTest::newRow("still activated at the restart: the same session goes on")
        << true << " 800 8000";
    // The kept sample 6000/600 ends the session: 500 sent and 5000 received; 9000/900 is never
    // counted.
    QTest::newRow("deactivated meanwhile: the session ends at the last sample kept")
        << false << " 500 5000";
}

// A logger killed (SIGKILL) while a connection is activated: the logger started next writes one
// session, no second up line, with the bytes up to its end or up to the last sample kept.
void TestNetworkManager::loggerKilledDuringAConnection()
{
    QFETCH(bool, stillUp);
    QFETCH(QString, bytes);

    FakeNetworkManager manager;
    QVERIFY(manager.Start(m_bus->Address()));
    QCOMPARE(manager.Command("device modem cdc-wdm0 wwan0 1"), QStringLiteral("ok"));
    // The base of the session the first logger opens.
    SetCounters("wwan0", 1000, 100);
    const QStringList args = {"--source-format", "networkmanager", "--sysfs-root",
                              m_dir->filePath("sys")};
    QProcess first;
    first.setProcessEnvironment(Environment());
    first.start(QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr"), args);
    QVERIFY(first.waitForStarted());
    // Waits for the logger's window, so the activation comes while the logger runs.
    QTRY_VERIFY_WITH_TIMEOUT(FindLoggerWindows(m_dir->filePath("run")).size() == 1, 10000);
    QCOMPARE(manager.Command("activate Mobile u-mobile modem"), QStringLiteral("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(DataLines(), 1, 5000);
    SetCounters("wwan0", 6000, 600);
    QTest::qWait(2500); // a sample, kept
    first.kill();
    QVERIFY(first.waitForFinished(10000));

    // Moved while no logger runs.
    SetCounters("wwan0", 9000, 900);
    if (!stillUp)
        QCOMPARE(manager.Command("deactivate Mobile"), QStringLiteral("ok"));
    QProcess second;
    second.setProcessEnvironment(Environment());
    second.start(QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr"), args);
    QVERIFY(second.waitForStarted());
    if (stillUp) {
        // Gives the second logger time to sample 9000/900 before the session ends.
        QTest::qWait(2500);
        QCOMPARE(manager.Command("deactivate Mobile"), QStringLiteral("ok"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(DataLines(), 4, 10000);
    second.terminate();
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitCode(), 0);
    // Still 4 after a clean exit: no second up line, and nothing more written on termination.
    QCOMPARE(DataLines(), 4);

    const QStringList sessions = Sessions();
    QCOMPARE(sessions.size(), 1);
    QVERIFY2(sessions[0].endsWith(bytes), qPrintable(sessions[0]));
}

QTEST_GUILESS_MAIN(TestNetworkManager)
#include "test_networkmanager.moc"
