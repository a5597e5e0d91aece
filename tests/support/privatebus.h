/*
 * Runs a dbus-daemon of its own and the fake-networkmanager program on it, both as child processes
 * that end with their objects. PrivateBus writes a permissive config into a given directory,
 * starts the daemon and reads its address. FakeNetworkManager gets that address through
 * DBUS_SYSTEM_BUS_ADDRESS and is driven line by line over standard input, each command waiting for
 * one answer line on standard output. Start the bus first, since the fake needs its address.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <memory>

namespace dialtally {

// A D-Bus daemon of the test's own, in place of the system bus: DBUS_SYSTEM_BUS_ADDRESS set to
// its address makes QDBusConnection::systemBus() find it. It ends with the object.
class PrivateBus {
public:
    // False when dbus-daemon is missing or does not start; *why says so.
    bool Start(const QDir& dir, QString* why)
    {
        // The config lets any user own any name and send anywhere, and unix:dir puts the listening
        // socket in the given directory.
        const QString config = dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            *why = QStringLiteral("cannot write %1").arg(config);
            return false;
        }
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
                   "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n  <type>custom</type>\n  <listen>unix:dir=" +
                   QFile::encodeName(dir.path()) +
                   "</listen>\n  <auth>EXTERNAL</auth>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow user=\"*\"/>\n    <allow own=\"*\"/>\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow receive_sender=\"*\"/>\n  </policy>\n</busconfig>\n");
        file.close();
        m_daemon = std::make_unique<QProcess>();
        // --nofork keeps the daemon as this child, so the destructor's terminate reaches it;
        // --print-address puts the address on standard output as the first line.
        m_daemon->start(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                         QStringLiteral("--print-address")});
        if (!m_daemon->waitForStarted(10000)) {
            *why = QStringLiteral("dbus-daemon does not start (apt-get install dbus-daemon)");
            return false;
        }
        // Waits for a whole line; if ten seconds pass with no new output, readLine gives nothing
        // and the empty address is reported below.
        while (!m_daemon->canReadLine() && m_daemon->waitForReadyRead(10000)) {
        }
        m_address = QString::fromUtf8(m_daemon->readLine()).trimmed();
        if (m_address.isEmpty()) {
            *why = QStringLiteral("dbus-daemon told no address: %1")
                       .arg(QString::fromLocal8Bit(m_daemon->readAllStandardError()));
            return false;
        }
        return true;
    }

    QString Address() const { return m_address; }

    ~PrivateBus()
    {
        // m_daemon is null when Start never ran or failed before creating the process.
        if (m_daemon) {
            m_daemon->terminate();
            m_daemon->waitForFinished(5000);
        }
    }

private:
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
};

// The fake NetworkManager (tests/app/fake_networkmanager.cpp) on a private bus, driven by
// commands on its standard input.
class FakeNetworkManager {
public:
    bool Start(const QString& busAddress)
    {
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Keeps the test's environment but points the system bus at the private one.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), busAddress);
        m_process->setProcessEnvironment(env);
        // Only standard output is read for answers; the fake's standard error goes straight to the
        // test's.
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(QStringLiteral(DIALTALLY_BIN_DIR "/fake-networkmanager"));
        return ReadAnswer() == QLatin1String("ready");
    }

    // The fake's answer: "ok" once the command's signals are on the bus.
    QString Command(const QString& line)
    {
        m_process->write(line.toUtf8() + '\n');
        return ReadAnswer();
    }

    void Stop()
    {
        if (!m_process)
            return;
        // Closes the fake's input first and gives it five seconds to exit, killing it otherwise.
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(5000))
            m_process->kill();
        m_process->waitForFinished(5000);
        m_process.reset();
    }

    ~FakeNetworkManager() { Stop(); }

private:
    QString ReadAnswer()
    {
        // An empty string comes back when no full line arrives within ten seconds of silence.
        while (!m_process->canReadLine() && m_process->waitForReadyRead(10000)) {
        }
        return QString::fromUtf8(m_process->readLine()).trimmed();
    }

    std::unique_ptr<QProcess> m_process;
};

} // namespace dialtally
