#include "platform/autorun.h"
#include "platform/processes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace dialtally;

class TestProcesses : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString Logger() const { return QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr"); }
    // Where the loggers register; they find it in the environment they are started with.
    QString Registry() const { return m_dir.filePath(QStringLiteral("run")); }

    // A logger started the way the logging control starts it, detached from us.
    bool StartLogger(const QString& windowsDir = QStringLiteral("w"))
    {
        return StartProcess(Logger(),
                            {QStringLiteral("--windows-dir"), m_dir.filePath(windowsDir),
                             QStringLiteral("--poll-ms"), QStringLiteral("20")},
                            m_dir.path());
    }

    void CloseAll()
    {
        for (const LoggerWindow& window : FindLoggerWindows(Registry()))
            CloseLoggerWindow(window);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The loggers that the test starts inherit these.
        qputenv("DIALTALLY_RUNTIME_DIR", QFile::encodeName(Registry()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("config"))));
    }

    void cleanup() { CloseAll(); }

    void startFindAndCloseTwoLoggers()
    {
        QVERIFY(!FindLoggerWindow(Registry()));
        // Two Windows folders: one logger per data file.
        QVERIFY(StartLogger(QStringLiteral("w1")));
        QVERIFY(StartLogger(QStringLiteral("w2")));
        QTRY_COMPARE_WITH_TIMEOUT(FindLoggerWindows(Registry()).size(), std::size_t{2}, 5000);

        // As the logging control does: close until no logger window is left.
        int closed = 0;
        while (const auto window = FindLoggerWindow(Registry())) {
            QVERIFY(CloseLoggerWindow(*window));
            QVERIFY(++closed <= 2);
        }
        QCOMPARE(closed, 2);
        QVERIFY(QDir(m_dir.filePath(QStringLiteral("run"))).isEmpty());
    }

    void deadLoggerLeavesNoLiveWindow()
    {
        QVERIFY(StartLogger());
        QTRY_VERIFY_WITH_TIMEOUT(FindLoggerWindow(Registry()).has_value(), 5000);
        const LoggerWindow window = *FindLoggerWindow(Registry());
        QCOMPARE(::kill(static_cast<pid_t>(window.pid), SIGKILL), 0);
        // A scan while the process is still dying no longer counts it, and one after it is gone
        // clears its stale entry away.
        QTRY_VERIFY_WITH_TIMEOUT(
            !FindLoggerWindow(Registry()).has_value() && !QFile::exists(window.entryPath), 5000);
        QVERIFY(CloseLoggerWindow(window));
    }

    // A scan clears entries whose lock is free; it must never see a registering logger's entry
    // before that entry is locked.
    void registrationSurvivesRacingScans()
    {
        std::atomic<bool> stop = false;
        std::thread scanner([&] {
            while (!stop)
                FindLoggerWindows(Registry());
        });
        int failed = 0;
        int lost = 0;
        for (int i = 0; i < 3000; ++i) {
            LoggerRegistration registration;
            if (!registration.Register(Registry())) {
                ++failed;
                continue;
            }
            // This test is no logger program, so the scan passes its entry over; it must still
            // be there.
            FindLoggerWindows(Registry());
            if (!QFile::exists(
                    QDir(Registry()).filePath(QStringLiteral("%1.logger").arg(::getpid()))))
                ++lost;
        }
        stop = true;
        scanner.join();
        QCOMPARE(failed, 0);
        QCOMPARE(lost, 0);
    }

    // Every use of the registry folder refuses one that is not the user's alone, with a message;
    // a folder that is not there yet holds no logger.
    void registryFolderMustBeTheUsersAlone_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault"); // empty: usable
        // clang-format off
        QTest::newRow("missing")         << "missing" << QString();
        QTest::newRow("private")         << "private" << QString();
        QTest::newRow("open to group")   << "group"   << "can be used by other users (mode 0770)";
        QTest::newRow("link to private") << "link"    << "is a link";
        QTest::newRow("a file")          << "file"    << "is not a folder";
        // clang-format on
    }

    void registryFolderMustBeTheUsersAlone()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("run"));
        const QString privateFolder = dir.filePath(QStringLiteral("private"));
        QVERIFY(::mkdir(QFile::encodeName(privateFolder).constData(), 0700) == 0);
        if (kind == QLatin1String("private") || kind == QLatin1String("group"))
            QVERIFY(::mkdir(QFile::encodeName(folder).constData(),
                            kind == QLatin1String("group") ? 0770 : 0700) == 0 &&
                    ::chmod(QFile::encodeName(folder).constData(),
                            kind == QLatin1String("group") ? 0770 : 0700) == 0);
        else if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(privateFolder, folder));
        else if (kind == QLatin1String("file"))
            QVERIFY(QFile(folder).open(QIODevice::WriteOnly));

        QString error = QStringLiteral("stale");
        QVERIFY(FindLoggerWindows(folder, &error).empty());
        LoggerRegistration registration;
        QString registerError;
        const bool registered = registration.Register(folder, &registerError);
        if (fault.isEmpty()) {
            QCOMPARE(error, QString());
            QVERIFY2(registered, qPrintable(registerError));
            return;
        }
        const QString expected = QStringLiteral("The logger folder \"%1\" %2").arg(folder, fault);
        QVERIFY2(error.startsWith(expected), qPrintable(error));
        QVERIFY(!registered);
        QVERIFY2(registerError.startsWith(expected), qPrintable(registerError));
        QVERIFY(QDir(privateFolder).isEmpty()); // nothing registered through the link
    }

    void missingProgramDoesNotStart()
    {
        QVERIFY(!StartProcess(m_dir.filePath(QStringLiteral("no-such-logger")), {}));
    }

    void autorunSwitchesTheAutostartEntry()
    {
        const QString entry = m_dir.filePath(QStringLiteral("config/autostart/dtallywr.desktop"));
        const QString windowsDir = m_dir.filePath(QStringLiteral("my windows"));
        QCOMPARE(QProcess::execute(Logger(), {QStringLiteral("--windows-dir"), windowsDir,
                                              QStringLiteral("/autorun"), QStringLiteral("on")}),
                 0);
        QVERIFY(IsAutorunEnabled(entry));
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        // Every setting of the switching run: the folders, the dialect, the source.
        QVERIFY2(text.contains(QStringLiteral("\nExec=%1 --program-dir ").arg(Logger())) &&
                     text.contains(
                         QStringLiteral(" --windows-dir \"%1\" --system 98 ").arg(windowsDir)) &&
                     text.contains(QStringLiteral(" --source \"%1/PPPLOG.TXT\"\n").arg(windowsDir)),
                 qPrintable(text));
        QVERIFY(!FindLoggerWindow(Registry())); // the switch only switches

        QCOMPARE(QProcess::execute(Logger(), {QStringLiteral("/autorun"), QStringLiteral("off")}),
                 0);
        QVERIFY(!IsAutorunEnabled(entry));
        QCOMPARE(QProcess::execute(Logger(), {QStringLiteral("/autorun"), QStringLiteral("off")}),
                 0);
    }

    void execLineQuoting_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        // clang-format off
        QTest::newRow("plain")         << QStringList{"/usr/bin/dtallywr", "--x"} << "/usr/bin/dtallywr --x";
        QTest::newRow("blank")         << QStringList{"/a b/dtallywr"}            << "\"/a b/dtallywr\"";
        QTest::newRow("percent")       << QStringList{"/p", "50%"}                << "/p 50%%";
        QTest::newRow("quote, dollar") << QStringList{"/p", "a\"$b"}              << "/p \"a\\\"\\$b\"";
        QTest::newRow("empty")         << QStringList{"/p", ""}                   << "/p \"\"";
        // clang-format on
    }

    void execLineQuoting()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        QCOMPARE(DesktopExecLine(arguments.first(), arguments.mid(1)), line);
    }
};

QTEST_GUILESS_MAIN(TestProcesses)
#include "test_processes.moc"
