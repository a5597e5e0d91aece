// Network interfaces as the companion logger follows them (--source-format netdev) and the
// sessions that dialtally-cli then shows: a sysfs tree of plain files that the test plays, the
// real logger killed and started again in some rows. And a real veth pair in a network namespace
// of its own, where the test may make one.

#include "log/ledger.h"
#include "log/loggerplace.h"
#include "support/runcli.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <memory>
#include <utility>

using namespace dialtally;

namespace {

constexpr int kWaitMs = 15000;

bool WriteText(const QString& path, const QByteArray& text)
{
    // Written aside and renamed, as the kernel's files never show half a value.
    const QString aside = path + QStringLiteral(".new");
    {
        QFile file(aside);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return false;
    }
    return ::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()) == 0;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each session as "RECEIVED/TRANSMITTED", in the order of the log.
QStringList SessionBytes(const QByteArray& json)
{
    QStringList out;
    for (const QJsonValue& value : QJsonDocument::fromJson(json).array()) {
        const QJsonObject s = value.toObject();
        out << QStringLiteral("%1/%2")
                   .arg(s["received"].toInteger())
                   .arg(s["transmitted"].toInteger());
    }
    return out;
}

// Runs ip (iproute2) and says why it failed, empty when it did not.
QString RunIp(const QStringList& args)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), args);
    if (!ip.waitForStarted())
        return QStringLiteral("ip (iproute2) cannot be started");
    if (!ip.waitForFinished(20000))
        return QStringLiteral("ip %1 did not finish").arg(args.join(' '));
    if (ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0)
        return QStringLiteral("ip %1: %2")
            .arg(args.join(' '), QString::fromLocal8Bit(ip.readAllStandardError().trimmed()));
    return {};
}

} // namespace

class TestNetdev : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QProcessEnvironment m_env;
    QProcess m_logger;
    int m_removed = 0;
    QStringList m_namespaces;

    QString Sys() const { return m_dir->filePath(QStringLiteral("sys/class/net")); }
    QString WindowsDir() const { return m_dir->filePath(QStringLiteral("windows")); }

    bool SetInterface(const QString& name, const QString& state, quint64 rx, quint64 tx,
                      const QString& root = QString())
    {
        const QString folder = (root.isEmpty() ? Sys() : root) + '/' + name;
        return QDir().mkpath(folder + QStringLiteral("/statistics")) &&
               WriteText(folder + QStringLiteral("/statistics/rx_bytes"),
                         QByteArray::number(rx) + '\n') &&
               WriteText(folder + QStringLiteral("/statistics/tx_bytes"),
                         QByteArray::number(tx) + '\n') &&
               WriteText(folder + QStringLiteral("/operstate"), state.toLatin1() + '\n');
    }

    // Removed at once, as the kernel removes an interface.
    bool RemoveInterface(const QString& name)
    {
        const QString gone = m_dir->filePath(QStringLiteral("gone-%1").arg(++m_removed));
        return QDir().rename(Sys() + '/' + name, gone) && QDir(gone).removeRecursively();
    }

    void StartLogger()
    {
        m_logger.setProcessEnvironment(m_env);
        m_logger.start(QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr"),
                       {"--source-format", "netdev", "--interface", "wwan*,usb0", "--sysfs-root",
                        m_dir->filePath(QStringLiteral("sys")), "--poll-ms", "100"});
        QVERIFY(m_logger.waitForStarted());
    }

    void StopLogger(int signal)
    {
        if (m_logger.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_logger.processId()), signal);
        QVERIFY(m_logger.waitForFinished(10000));
        if (signal == SIGTERM)
            QCOMPARE(m_logger.exitCode(), 0);
    }

    std::optional<KeptLink> Kept(const QString& link)
    {
        const auto position =
            ReadLoggerPosition(QFile::encodeName(WindowsDir() + "/Dtally.pos").toStdString());
        if (position) {
            for (const KeptLink& kept : position->source.links) {
                if (kept.link == link.toStdString())
                    return kept;
            }
        }
        return std::nullopt;
    }

    // The ledger's lines of the links: open ones ("-") and whole ones.
    int LedgerLines(bool open)
    {
        int count = 0;
        for (const QByteArray& line : ReadFile(WindowsDir() + "/Dtally.ppp").split('\n')) {
            if (line.startsWith("link:") && line.endsWith(" -") == open)
                ++count;
        }
        return count;
    }

    // "set IF STATE RX TX", "remove IF", "flap IF RX TX" (made anew, up, within one look),
    // "kept IF" (its session is kept), "shown IF" (... and an up line written), "sampled IF RX TX",
    // "delivered N" (whole sessions), "kill", "start", "pause MS".
    void Play(const QString& script)
    {
        for (const QString& step : script.split(';', Qt::SkipEmptyParts)) {
            const QStringList w = step.simplified().split(' ');
            const QString& op = w.at(0);
            QElapsedTimer timer;
            timer.start();
            if (op == "set") {
                QVERIFY(SetInterface(w[1], w[2], w[3].toULongLong(), w[4].toULongLong()));
            } else if (op == "remove") {
                QVERIFY(RemoveInterface(w[1]));
            } else if (op == "flap") {
                const QString aside = m_dir->filePath(QStringLiteral("aside"));
                QVERIFY(SetInterface(w[1], "up", w[2].toULongLong(), w[3].toULongLong(), aside));
                QVERIFY(RemoveInterface(w[1]));
                QVERIFY(QDir().rename(aside + '/' + w[1], Sys() + '/' + w[1]));
            } else if (op == "kept") {
                QTRY_VERIFY_WITH_TIMEOUT(Kept(w[1]), kWaitMs);
            } else if (op == "shown") {
                QTRY_VERIFY_WITH_TIMEOUT(Kept(w[1]) && LedgerLines(true) > 0, kWaitMs);
            } else if (op == "sampled") {
                const quint64 rx = w[2].toULongLong();
                const quint64 tx = w[3].toULongLong();
                QTRY_VERIFY_WITH_TIMEOUT(Kept(w[1]) && Kept(w[1])->counterReceived == rx &&
                                             Kept(w[1])->counterSent == tx,
                                         kWaitMs);
            } else if (op == "delivered") {
                QTRY_COMPARE_WITH_TIMEOUT(LedgerLines(false), w[1].toInt(), kWaitMs);
            } else if (op == "kill") {
                StopLogger(SIGKILL);
            } else if (op == "start") {
                StartLogger();
            } else if (op == "pause") {
                QTest::qWait(w[1].toInt());
            } else {
                QFAIL(qPrintable("unknown step " + step));
            }
        }
    }

    QStringList Sessions()
    {
        const CliResult update = RunCli({"update"}, m_env);
        if (update.exitCode != 0)
            qWarning() << update.err;
        const CliResult sessions = RunCli({"sessions", "--json"}, m_env);
        return SessionBytes(sessions.out);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(Sys()));
        m_env = TestEnvironment(QDir(m_dir->path()));
        m_env.insert("DIALTALLY_RUNTIME_DIR", m_dir->filePath("run"));
        QVERIFY(QDir().mkpath(m_dir->filePath("run")));
        QFile::setPermissions(m_dir->filePath("run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void cleanup()
    {
        StopLogger(SIGKILL);
        // The namespaces go even when a test failed half-way: their interfaces go with them.
        for (const QString& space : std::exchange(m_namespaces, {}))
            RunIp({"netns", "del", space});
    }

    void fakeSysfs_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        // clang-format off
        QTest::newRow("up and down")
            << "start; set wwan0 up 1000 500; shown wwan0; set wwan0 down 5000 900; delivered 1"
            << QStringList{"4000/400"};
        QTest::newRow("removed: the last sample counts")
            << "start; set wwan0 up 1000 500; shown wwan0; set wwan0 up 3000 700; sampled wwan0 3000 700;"
               "set wwan0 up 9000 900; remove wwan0; delivered 1"
            << QStringList{"2000/200"};
        QTest::newRow("counter reset: the pieces are added")
            << "start; set wwan0 up 1000 500; shown wwan0; set wwan0 up 3000 700; sampled wwan0 3000 700;"
               "set wwan0 up 100 50; sampled wwan0 100 50; set wwan0 down 400 80; delivered 1"
            << QStringList{"2400/280"};
        QTest::newRow("two interfaces at once")
            << "start; set wwan0 up 0 0; shown wwan0; set usb0 up 0 0; kept usb0; set usb0 down 300 30; pause 1500;"
               "set wwan0 down 50 5; delivered 2"
            << QStringList{"50/5", "300/30"};
        // Made anew and up again between two looks, the interface was never seen down: one
        // session, its counters' pieces added.
        QTest::newRow("flap within one look")
            << "start; set wwan0 up 1000 500; shown wwan0; flap wwan0 200 100; sampled wwan0 200 100;"
               "set wwan0 down 700 300; delivered 1"
            << QStringList{"700/300"};
        QTest::newRow("a pattern matches a new interface, not another")
            << "set eth0 up 0 0; start; pause 500; set wwan1 up 10 10; shown wwan1; set wwan1 down 110 20;"
               "set eth0 down 99 99; delivered 1"
            << QStringList{"100/10"};
        QTest::newRow("killed and started again while up: one session")
            << "start; set wwan0 up 1000 500; shown wwan0; set wwan0 up 2000 600; sampled wwan0 2000 600;"
               "kill; set wwan0 up 2500 650; start; sampled wwan0 2500 650; set wwan0 down 3000 700; delivered 1"
            << QStringList{"2000/200"};
        QTest::newRow("killed while up, down before the start: ends at the last sample")
            << "start; set wwan0 up 1000 500; shown wwan0; set wwan0 up 2000 600; sampled wwan0 2000 600;"
               "kill; set wwan0 down 2500 650; start; delivered 1"
            << QStringList{"1000/100"};
        QTest::newRow("started while up: the session begins at the start")
            << "set wwan0 up 1000 500; start; shown wwan0; set wwan0 down 1500 600; delivered 1"
            << QStringList{"500/100"};
        // clang-format on
    }

    void fakeSysfs()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        Play(script);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(Sessions(), expected);
        // One session was shown while up, however often the logger was started.
        QCOMPARE(LedgerLines(true), 1);
        StopLogger(SIGTERM);
    }

    void vethPair_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::newRow("brought down") << false;
        // Gone with its sysfs folder: the last counters come with the kernel's message.
        QTest::newRow("removed") << true;
    }

    // A real interface: a veth pair between two network namespaces of the test's own, the logger
    // following one end from inside its namespace (the real sysfs and the kernel's link
    // messages). The bytes sent over it must be in the session.
    void vethPair()
    {
        QFETCH(bool, removed);
        const QString near =
            QStringLiteral("dialtally-test-%1-a").arg(QCoreApplication::applicationPid());
        const QString far =
            QStringLiteral("dialtally-test-%1-b").arg(QCoreApplication::applicationPid());
        // Where namespaces or veth pairs cannot be had (no CAP_NET_ADMIN, a container without
        // them) the test says why and skips; the namespaces made so far go in cleanup().
        const QList<QStringList> setup = {
            {"netns", "add", near},
            {"netns", "add", far},
            {"-n", near, "link", "add", "dtv0", "type", "veth", "peer", "name", "dtv1", "netns",
             far},
            {"-n", near, "addr", "add", "10.201.0.1/24", "dev", "dtv0"},
            {"-n", far, "addr", "add", "10.201.0.2/24", "dev", "dtv1"},
            {"-n", far, "link", "set", "dtv1", "up"},
            {"netns", "exec", near, "true"},
        };
        for (const QStringList& step : setup) {
            const QString why = RunIp(step);
            if (!why.isEmpty())
                QSKIP(qPrintable("cannot make a veth pair in network namespaces of the test's own "
                                 "(needs CAP_NET_ADMIN): " +
                                 why));
            if (step.size() == 3 && step[1] == "add")
                m_namespaces << step[2];
        }

        m_logger.setProcessEnvironment(m_env);
        m_logger.start(QStringLiteral("ip"), {"netns", "exec", near, DIALTALLY_BIN_DIR "/dtallywr",
                                              "--source-format", "netdev", "--interface", "dtv0"});
        QVERIFY(m_logger.waitForStarted());
        QTest::qWait(500);
        QCOMPARE(RunIp({"-n", near, "link", "set", "dtv0", "up"}), QString());
        QTRY_VERIFY_WITH_TIMEOUT(Kept("dtv0") && LedgerLines(true) == 1, kWaitMs);

        constexpr int kDatagrams = 200;
        constexpr int kPayload = 1000;
        QProcess sender;
        sender.start(QStringLiteral("ip"),
                     {"netns", "exec", near, "bash", "-c",
                      QStringLiteral("for i in $(seq ") + QString::number(kDatagrams) +
                          QStringLiteral("); do printf %0") + QString::number(kPayload) +
                          QStringLiteral("d 0 > /dev/udp/10.201.0.2/9; done")});
        QVERIFY(sender.waitForFinished(30000));
        QVERIFY2(sender.exitCode() == 0, sender.readAllStandardError().constData());
        QCOMPARE(RunIp(removed ? QStringList{"-n", near, "link", "del", "dtv0"}
                               : QStringList{"-n", near, "link", "set", "dtv0", "down"}),
                 QString());
        QTRY_COMPARE_WITH_TIMEOUT(LedgerLines(false), 1, kWaitMs);
        StopLogger(SIGTERM);

        const CliResult update = RunCli({"update"}, m_env);
        QCOMPARE(update.exitCode, 0);
        const QJsonArray sessions =
            QJsonDocument::fromJson(RunCli({"sessions", "--json"}, m_env).out).array();
        QCOMPARE(sessions.size(), 1);
        const qint64 sent = sessions[0].toObject()["transmitted"].toInteger();
        // Every datagram with its UDP, IP and Ethernet headers, and a little more (ARP).
        QVERIFY2(sent >= kDatagrams * kPayload && sent < 2 * kDatagrams * kPayload,
                 qPrintable(QString::number(sent)));
    }
};

QTEST_GUILESS_MAIN(TestNetdev)
#include "test_netdev.moc"
