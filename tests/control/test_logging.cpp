/*
 * Runs real dtallywr loggers through the logging control and checks that SetLogging keeps three
 * things together: the Logging value in SYSTEM.REG, the logger windows registered under the run
 * folder, and the autostart entry. initTestCase sets the environment once, and every logger
 * started later inherits it. init rebuilds the places for each test, because one test points them
 * at a missing program. cleanup closes any loggers still running. GetLoggingState reports on only
 * while a logger runs, whatever the option says.
 */
#include "control/logger.h"
#include "control/logging.h"
#include "platform/autorun.h"
#include "platform/processes.h"
#include "support/registryfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

using namespace dialtally;

// Real loggers, started and closed the way the logging control does it.
class TestLogging : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of the case, unlike m_places, which init rebuilds.
    QTemporaryDir m_dir;
    LoggingPlaces m_places;

    QString Folder(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QString AutostartEntry() const { return Folder("config/autostart/dtallywr.desktop"); }
    // Counts the logger windows registered under the run folder.
    std::size_t Loggers() const { return FindLoggerWindows(m_places.loggerRegistry).size(); }
    // False both when logging is off and when its state cannot be read.
    bool LoggingIsOn()
    {
        bool on = false;
        return GetLoggingState(m_places, on) && on;
    }
    // Registry-file text for adapter "0000", with Logging set to the given value written as a
    // quoted registry string, for example "\"1\"".
    QByteArray Registry(const QByteArray& logging) const
    {
        return RegistryFileText(DialUpAdapter("0000", logging));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The loggers inherit these: where they register and where their autostart entry goes.
        qputenv("DIALTALLY_RUNTIME_DIR", QFile::encodeName(Folder("run")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Folder("config")));
        // Each test writes SYSTEM.REG into this folder.
        QDir().mkpath(Folder("windows"));
    }

    void init()
    {
        // Reset before every test, because missingLoggerFailsSwitchingOn replaces loggerProgram.
        m_places.registryFile = Folder("windows/SYSTEM.REG");
        m_places.loggerProgram = QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr");
        m_places.loggerArguments = {QStringLiteral("--windows-dir"), Folder("windows")};
        m_places.workingDir = Folder("program");
        m_places.loggerRegistry = Folder("run");
    }

    void cleanup()
    {
        // Closes every logger still registered, including those left behind by a test that failed
        // halfway.
        for (const LoggerWindow& window : FindLoggerWindows(m_places.loggerRegistry))
            CloseLoggerWindow(window);
    }

    // The second switch-on finds the logger that the first one started.
    void switchingOnStartsOneLogger()
    {
        QVERIFY(WriteRegistryFile(m_places.registryFile, Registry("\"0\"")));
        QVERIFY(SetLogging(m_places, true));
        QCOMPARE(Loggers(), std::size_t{1});
        QVERIFY(LoggingIsOn());
        QVERIFY(IsAutorunEnabled(AutostartEntry()));
        QCOMPARE(ReadRegistryFile(m_places.registryFile), Registry("\"1\""));

        QVERIFY(SetLogging(m_places, true));
        // The pause gives a second logger, if one were started, time to register before the count.
        QTest::qWait(300);
        QCOMPARE(Loggers(), std::size_t{1});
    }

    void switchingOffClosesEveryLogger()
    {
        QVERIFY(WriteRegistryFile(m_places.registryFile, Registry("\"1\"")));
        // The autostart entry is switched on first, so switching off below has an entry to remove.
        QVERIFY(StartLoggerAutorunOn(m_places));
        // Two loggers at once need two Windows folders.
        QVERIFY(StartLogger(m_places));
        LoggingPlaces second = m_places;
        second.loggerArguments = {QStringLiteral("--windows-dir"), Folder("windows2")};
        QVERIFY(StartProcess(second.loggerProgram, second.loggerArguments));
        // StartProcess does not wait for registration, so the count is retried for up to 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(Loggers(), std::size_t{2}, 5000);
        QVERIFY(LoggingIsOn());

        // Switching off must close both loggers, including the one that uses the other Windows
        // folder.
        QVERIFY(SetLogging(m_places, false));
        QCOMPARE(Loggers(), std::size_t{0});
        QVERIFY(!LoggingIsOn());
        QVERIFY(!IsAutorunEnabled(AutostartEntry()));
        QCOMPARE(ReadRegistryFile(m_places.registryFile), Registry("\"0\""));
    }

    // The option is written first; the start that fails then leaves it changed.
    void missingLoggerFailsSwitchingOn()
    {
        QVERIFY(WriteRegistryFile(m_places.registryFile, Registry("\"0\"")));
        // The program lies in a folder that does not exist, so the start must fail.
        m_places.loggerProgram = Folder("no-such-folder/dtallywr");
        QString error;
        QVERIFY(!SetLogging(m_places, true, &error));
        QVERIFY2(error.contains(m_places.loggerProgram), qPrintable(error));
        QCOMPARE(Loggers(), std::size_t{0});
        // The option already reads "1" although no logger started.
        QCOMPARE(ReadRegistryFile(m_places.registryFile), Registry("\"1\""));
    }

    void optionOnWithoutLoggerIsOffAndSwitchesOn()
    {
        QVERIFY(WriteRegistryFile(m_places.registryFile, Registry("\"1\"")));
        // on starts true, so the call must clear it itself.
        bool on = true;
        QVERIFY(GetLoggingState(m_places, on));
        QVERIFY(!on);
        QVERIFY(SetLogging(m_places, true));
        QVERIFY(LoggingIsOn());
        QCOMPARE(ReadRegistryFile(m_places.registryFile), Registry("\"1\""));
    }

    // A logger that does not react to the request to close (stopped) is asked once and waited for
    // a bounded time.
    void closeEndsForALoggerThatStays()
    {
        QVERIFY(StartLogger(m_places));
        const auto logger = FindLoggerWindow(m_places.loggerRegistry);
        QVERIFY(logger);
        // SIGSTOP stops the logger, so it cannot answer the request to close.
        QCOMPARE(::kill(static_cast<pid_t>(logger->pid), SIGSTOP), 0);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!CloseLogger(m_places));
        // The wait is bounded: under twice kLoggerCloseMs, even though the logger never answers.
        QVERIFY(timer.elapsed() < 2 * kLoggerCloseMs);
        QCOMPARE(Loggers(), std::size_t{1});
        // Going on, it finds the request waiting and closes.
        QCOMPARE(::kill(static_cast<pid_t>(logger->pid), SIGCONT), 0);
        // Retried for up to 5 s, until the resumed logger has closed and left the registry.
        QTRY_COMPARE_WITH_TIMEOUT(Loggers(), std::size_t{0}, 5000);
    }
};

QTEST_GUILESS_MAIN(TestLogging)
#include "test_logging.moc"
