/*
 * Runs dialtally-cli's logging command in a temporary tree: a registry file under windows/, and a
 * logger runtime folder set through DIALTALLY_RUNTIME_DIR. It checks the printed state, switching
 * on and off, and the error texts. Loggers are counted and closed through FindLoggerWindows and
 * CloseLoggerWindow. Some cases plant a locked entry naming a sleep process of the test's own, in
 * a folder owned by another user, open to all, or reached through a link, and check that every
 * form of the command refuses and the process keeps running. cleanup undoes each plant before the
 * next case.
 */
#include "platform/processes.h"
#include "support/registryfile.h"
#include "support/runcli.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace dialtally;

// dialtally-cli logging: the state, the switch and its failures, with real loggers.
class TestCliLogging : public QObject {
    Q_OBJECT

private:
    // init creates a new one for each case, so every case starts from an empty tree.
    std::unique_ptr<QTemporaryDir> m_dir;
    // init rebuilds it for each case. failures adds DIALTALLY_SYSTEM for its own run only.
    QProcessEnvironment m_env;
    // A process of ours that a planted registry entry names; it must outlive every switch.
    QProcess m_victim;
    // The planted entry's lock, held by this test or by a process of another user.
    int m_plantedFd = -1;
    // The child from PlantAsAnotherUser, or -1 when there is none. cleanup waits for it.
    pid_t m_planter = -1;
    // The write end of the hold pipe. Closing it lets the child leave its blocking read and exit.
    int m_planterPipe = -1;

    QString Registry() const { return m_dir->filePath("windows/SYSTEM.REG"); }
    QString Runtime() const { return m_dir->filePath("run"); }
    // Counts the logger windows found in the runtime folder, which is how the test tells whether a
    // logger runs.
    std::size_t Loggers() const { return FindLoggerWindows(Runtime()).size(); }
    CliResult Logging(const QStringList& args = {})
    {
        return RunCli(QStringList{"logging"} + args, m_env);
    }

    qint64 StartVictim()
    {
        // Three hundred seconds outlasts every case. A failed start returns 0, and every caller
        // checks for it.
        m_victim.start("sleep", {"300"});
        return m_victim.waitForStarted() ? m_victim.processId() : 0;
    }
    QString EntryName(qint64 pid) const { return QStringLiteral("%1.logger").arg(pid); }

    // An entry in folder that names pid, locked as a running logger locks its own.
    bool PlantLockedEntry(const QString& folder, qint64 pid)
    {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(EntryName(pid)));
        // O_CLOEXEC keeps this descriptor, and so the lock, out of the programs the test starts,
        // so only the test holds it.
        m_plantedFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        return m_plantedFd >= 0 && ::flock(m_plantedFd, LOCK_EX) == 0;
    }

    // The same as user nobody, in a folder of nobody's: the other user keeps the lock until the
    // test closes the pipe.
    bool PlantAsAnotherUser(const QString& folder, qint64 pid)
    {
        // The expected message "uid 65534" in the data rows depends on this value.
        constexpr uid_t kNobody = 65534;
        const QByteArray native = QFile::encodeName(folder);
        // The folder is created 0700 and then given away, so only the other user can enter it.
        if (::mkdir(native.constData(), 0700) != 0 || ::chown(native.constData(), kNobody, kNobody))
            return false;
        // The other user must be able to reach the folder.
        ::chmod(QFile::encodeName(m_dir->path()).constData(), 0711);
        const QByteArray path = native + '/' + QFile::encodeName(EntryName(pid));
        // ready tells the parent the lock is held. hold keeps the child alive until the parent
        // closes its write end.
        int ready[2], hold[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0)
            return false;
        m_planter = ::fork();
        if (m_planter == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            // Groups go first, then the gid, then the uid, because after setuid the process can no
            // longer change the others.
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(1);
            const int fd = ::open(path.constData(), O_RDWR | O_CREAT, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(1);
            char byte = 'k';
            if (::write(ready[1], &byte, 1) != 1)
                ::_exit(1);
            ::read(hold[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        m_planterPipe = hold[1];
        char byte = 0;
        // Returns only once the child holds the lock. If the child exits early, every write end of
        // ready is closed, so the read returns 0 and planting fails.
        const bool planted = m_planter > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        return planted;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir().mkpath(m_dir->filePath("windows")));
        m_env = TestEnvironment(QDir(m_dir->path()));
        // Loggers and their entries live inside the temporary tree, so runs never touch the user's
        // own folder.
        m_env.insert("DIALTALLY_RUNTIME_DIR", Runtime());
    }

    // Closes the loggers, releases the test's lock, closes the pipe, reaps the planter, then ends
    // the sleep. The planter can only exit after its pipe is closed.
    void cleanup()
    {
        for (const LoggerWindow& window : FindLoggerWindows(Runtime()))
            CloseLoggerWindow(window);
        if (m_plantedFd >= 0)
            ::close(m_plantedFd);
        m_plantedFd = -1;
        if (m_planterPipe >= 0)
            ::close(m_planterPipe); // the planter ends when the pipe closes
        m_planterPipe = -1;
        // Reaps the child so it does not remain as a zombie. The pipe was closed just above, so
        // the wait ends.
        if (m_planter > 0)
            ::waitpid(m_planter, nullptr, 0);
        m_planter = -1;
        m_victim.kill();
        m_victim.waitForFinished();
    }

    void showsAndSwitches()
    {
        // "0" here is shown as off, and switching off writes the registry back to exactly this
        // text.
        QVERIFY(WriteRegistryFile(Registry(), RegistryFileText(DialUpAdapter("0000", "\"0\""))));
        CliResult result = Logging();
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QByteArray("off\n"));

        result = Logging({"on"});
        QCOMPARE(result.exitCode, 0);
        // Matched byte for byte, so any change to the message wording breaks this case.
        QCOMPARE(result.out, QByteArray("Logging turned On\nYou must restart your computer before "
                                        "changes take affekt!\n"));
        QCOMPARE(Loggers(), std::size_t{1});
        QCOMPARE(Logging().out, QByteArray("on\n"));
        // Switching on while already on still exits 0 and starts no second logger.
        QCOMPARE(Logging({"on"}).exitCode, 0);
        QCOMPARE(Loggers(), std::size_t{1});

        result = Logging({"off"});
        QCOMPARE(result.exitCode, 0);
        // Only the first line of the output is fixed after switching off.
        QVERIFY(result.out.startsWith("Logging turned Off\n"));
        QCOMPARE(Loggers(), std::size_t{0});
        QCOMPARE(Logging().out, QByteArray("off\n"));
        QCOMPARE(ReadRegistryFile(Registry()), RegistryFileText(DialUpAdapter("0000", "\"0\"")));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("system");
        QTest::addColumn<bool>("adapter");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("error");
        const QByteArray missing = "dialtally-cli: Dial-Up Adapter Not Found on Your Computer!\n"
                                   "Please, Check your Network Settings.\n";
        const QByteArray version =
            "dialtally-cli: This version of Dialtally does not support your Windows "
            "version!\nCan't find Dial-Up adapter.\n";
        // clang-format off
        QTest::newRow("no adapter")         << "98"    << false << QStringList{}        << 1 << missing;
        QTest::newRow("no adapter, switch") << "95"    << false << QStringList{"on"}    << 1 << missing;
        QTest::newRow("other system")       << "other" << false << QStringList{}        << 1 << version;
        // A word other than on or off, or more than one word, exits 2 even with an adapter
        // present. The adapter failures exit 1.
        QTest::newRow("other word")         << "98"    << true  << QStringList{"maybe"} << 2 << QByteArray("dialtally-cli: logging takes on or off\n");
        QTest::newRow("two words")          << "98"    << true  << QStringList{"on", "off"} << 2 << QByteArray("dialtally-cli: logging takes on or off\n");
        // clang-format on
    }

    void failures()
    {
        QFETCH(QString, system);
        QFETCH(bool, adapter);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, error);
        if (adapter)
            QVERIFY(
                WriteRegistryFile(Registry(), RegistryFileText(DialUpAdapter("0000", "\"0\""))));
        m_env.insert("DIALTALLY_SYSTEM", system);
        const CliResult result = Logging(args);
        QCOMPARE(result.exitCode, exitCode);
        QCOMPARE(result.err, error);
        QCOMPARE(result.out, QByteArray());
        // No failing run prints anything on stdout or leaves a logger behind.
        QCOMPARE(Loggers(), std::size_t{0});
    }

    // A registry folder that others own or may write can name any process of ours as a logger:
    // the state, the switch on and the switch off refuse it and say why, and that process lives.
    void untrustedRegistryFolder_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<QByteArray>("fault");
        // clang-format off
        QTest::newRow("another user's folder") << "other user" << QByteArray("belongs to another user (uid 65534)");
        // The data rows cover a folder owned by uid 65534, a folder with mode 0777, and a runtime
        // path that is a symbolic link.
        QTest::newRow("folder open to others") << "open"       << QByteArray("can be used by other users (mode 0777)");
        QTest::newRow("link to a folder")      << "link"       << QByteArray("is a link");
        // clang-format on
    }

    void untrustedRegistryFolder()
    {
        QFETCH(QString, plant);
        QFETCH(QByteArray, fault);
        // The adapter starts on, so switching off would have work to do. The registry must still
        // equal this text at the end, showing that a refused command changed nothing.
        const QByteArray adapterOn = RegistryFileText(DialUpAdapter("0000", "\"1\""));
        QVERIFY(WriteRegistryFile(Registry(), adapterOn));
        const qint64 victim = StartVictim();
        QVERIFY(victim > 0);
        if (plant == "other user") {
            // Switching to another user needs root, so without it the case is skipped instead of
            // failing.
            if (::geteuid() != 0)
                QSKIP("planting as another user needs root");
            QVERIFY(PlantAsAnotherUser(Runtime(), victim));
        } else if (plant == "open") {
            QVERIFY(QDir().mkdir(Runtime()));
            // chmod runs after mkdir because mkdir's mode is reduced by the umask.
            QVERIFY(::chmod(QFile::encodeName(Runtime()).constData(), 0777) == 0);
            QVERIFY(PlantLockedEntry(Runtime(), victim));
        } else {
            const QString elsewhere = m_dir->filePath("elsewhere");
            QVERIFY(QDir().mkdir(elsewhere));
            // The target is private, so the link itself is the only fault left.
            QVERIFY(::chmod(QFile::encodeName(elsewhere).constData(), 0700) == 0);
            QVERIFY(QFile::link(elsewhere, Runtime()));
            QVERIFY(PlantLockedEntry(elsewhere, victim));
        }

        // The message names the runtime path as given, not the target the link points to.
        const QByteArray expected =
            "dialtally-cli: The logger folder \"" + QFile::encodeName(Runtime()) + "\" " + fault;
        for (const QStringList& args : {QStringList{}, QStringList{"on"}, QStringList{"off"}}) {
            const CliResult result = Logging(args);
            QVERIFY2(result.exitCode == 1, qPrintable(args.join(' ') + ": " + result.out));
            QVERIFY2(result.err.startsWith(expected), result.err.constData());
            QCOMPARE(result.out, QByteArray());
            // false after 100 ms means the sleep was still running.
            QVERIFY2(!m_victim.waitForFinished(100), qPrintable(args.join(' ')));
        }
        QCOMPARE(ReadRegistryFile(Registry()), adapterOn);
    }

    // In a folder of our own, an entry that names a process of ours other than the logger: it
    // counts as no logger, and switching off leaves that process alone.
    void entryNamingAnotherProgram()
    {
        QVERIFY(WriteRegistryFile(Registry(), RegistryFileText(DialUpAdapter("0000", "\"1\""))));
        const qint64 victim = StartVictim();
        QVERIFY(victim > 0);
        QVERIFY(QDir().mkdir(Runtime()));
        // The folder is private and owned by the test, so the only question left is the process
        // the entry names.
        QVERIFY(::chmod(QFile::encodeName(Runtime()).constData(), 0700) == 0);
        QVERIFY(PlantLockedEntry(Runtime(), victim));

        // A locked entry naming a sleep, not a logger, is shown as off.
        QCOMPARE(Logging().out, QByteArray("off\n"));
        const CliResult result = Logging({"off"});
        QVERIFY2(result.exitCode == 0, result.err.constData());
        QVERIFY(!m_victim.waitForFinished(100));
        // Switching off leaves both the entry file and the process in place.
        QVERIFY(QFile::exists(QDir(Runtime()).filePath(EntryName(victim))));
    }

    // The switch leaves the user's own files beside the registry alone, even those whose names
    // look like a writer's temporary file.
    void switchKeepsFilesBesideTheRegistry()
    {
        QVERIFY(WriteRegistryFile(Registry(), RegistryFileText(DialUpAdapter("0000", "\"1\""))));
        // The last name follows the six-X pattern of a temporary-file template, and all three must
        // survive the switch.
        const QStringList mine = {"SYSTEM.REG.backup", "SYSTEM.REG.before", "SYSTEM.REG.XXXXXX"};
        for (const QString& name : mine)
            QVERIFY(WriteRegistryFile(m_dir->filePath("windows/" + name), "mine"));
        const CliResult result = Logging({"off"});
        QVERIFY2(result.exitCode == 0, result.err.constData());
        for (const QString& name : mine)
            QCOMPARE(ReadRegistryFile(m_dir->filePath("windows/" + name)), QByteArray("mine"));
        // The registry itself does change, from "1" to "0".
        QCOMPARE(ReadRegistryFile(Registry()), RegistryFileText(DialUpAdapter("0000", "\"0\"")));
    }

    // The logger's start at login cannot be written: the switch fails and says so.
    void failedSwitch()
    {
        QVERIFY(WriteRegistryFile(Registry(), RegistryFileText(DialUpAdapter("0000", "\"0\""))));
        QVERIFY(QDir().mkpath(m_dir->filePath("config")));
        QFile blocker(m_dir->filePath("config/autostart"));
        // A plain file is created at config/autostart, which the failure message is expected to
        // name.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const CliResult result = Logging({"on"});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(
            result.err.startsWith("dialtally-cli: logging could not be switched on: dtallywr: "),
            result.err.constData());
        QVERIFY2(result.err.contains("autostart"), result.err.constData());
        // The failed switch leaves no logger running.
        QCOMPARE(Loggers(), std::size_t{0});
    }
};

QTEST_GUILESS_MAIN(TestCliLogging)
#include "test_cli_logging.moc"
