// What setup-pppd and dtallywr /autorun on leave for later runs: the autostart entry that the
// session manager starts at login, and pppd's hooks that root runs at every link.

#include "platform/processes.h"
#include "support/desktopentry.h"
#include "support/runcli.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace dialtally;

namespace {

// One link as pppd 2.4.9 logs it to syslog with RFC 3339 stamps.
const QByteArray kSyslog =
    "2025-06-01T10:00:00+00:00 box pppd[700]: pppd 2.4.9 started by root, uid 0\n"
    "2025-06-01T10:00:02+00:00 box pppd[700]: Connect: ppp0 <--> /dev/ttyUSB0\n"
    "2025-06-01T10:30:02+00:00 box pppd[700]: Connection terminated.\n"
    "2025-06-01T10:30:02+00:00 box pppd[700]: Connect time 30.0 minutes.\n"
    "2025-06-01T10:30:02+00:00 box pppd[700]: Sent 1000 bytes, received 2000 bytes.\n"
    "2025-06-01T10:30:03+00:00 box pppd[700]: Exit.\n";

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestSetupPppd : public QObject {
    Q_OBJECT
private slots:
    void init();
    void loggerAtLoginKeepsEverySetting_data();
    void loggerAtLoginKeepsEverySetting();
    void hooksWriteAsTheFoldersOwner();

private:
    QProcessEnvironment Environment() const;
    // "UP DOWN transmitted received" of each session of the log, read as the given system.
    QString Sessions(const QStringList& places) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSetupPppd::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QProcessEnvironment TestSetupPppd::Environment() const
{
    QProcessEnvironment env = TestEnvironment(QDir(m_dir->path()));
    env.insert("DIALTALLY_RUNTIME_DIR", m_dir->filePath("run"));
    env.insert("TZ", "UTC0");
    return env;
}

QString TestSetupPppd::Sessions(const QStringList& places) const
{
    const CliResult r = RunCli(places + QStringList{"sessions", "--json"}, Environment());
    QStringList lines;
    for (const QJsonValue& value : QJsonDocument::fromJson(r.out).array()) {
        const QJsonObject s = value.toObject();
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(s["up"].toString(), s["down"].toString())
                     .arg(s["transmitted"].toInteger())
                     .arg(s["received"].toInteger());
    }
    return r.exitCode == 0 ? lines.join('\n') : QString::fromLocal8Bit(r.err);
}

void TestSetupPppd::loggerAtLoginKeepsEverySetting_data()
{
    QTest::addColumn<bool>("bySetup");
    QTest::newRow("setup-pppd") << true;
    QTest::newRow("dtallywr /autorun on, as Logging On runs it") << false;
}

void TestSetupPppd::loggerAtLoginKeepsEverySetting()
{
    QFETCH(bool, bySetup);
    // Folders with blanks, quotes and a percent sign, none of them the defaults.
    const QString program = m_dir->filePath("my \"program\" 100%");
    const QString windows = m_dir->filePath("win dir");
    const QString source = m_dir->filePath("logs/ppp log");
    const QStringList places = {"--program-dir", program,    "--windows-dir",
                                windows,         "--system", "95"};
    const QStringList sourceArgs = {"--source", source, "--source-format", "pppd"};
    // Empty yet: the logger that setup starts has nothing to say (its standard output goes with
    // the command that started it).
    QVERIFY(QDir().mkpath(QFileInfo(source).absolutePath()));
    QVERIFY(WriteFile(source, QByteArray()));
    if (bySetup) {
        const CliResult setup =
            RunCli(places + QStringList{"setup-pppd", "--source", source}, Environment());
        QVERIFY2(setup.exitCode == 0, setup.err.constData());
        // The logger that setup started is closed: the one from the entry is to do the work.
        QTRY_VERIFY_WITH_TIMEOUT(FindLoggerWindows(m_dir->filePath("run")).size() == 1, 10000);
        for (const LoggerWindow& window : FindLoggerWindows(m_dir->filePath("run")))
            QVERIFY(CloseLoggerWindow(window));
    } else {
        QProcess logger;
        logger.setProcessEnvironment(Environment());
        logger.start(QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr"),
                     places + sourceArgs + QStringList{"--poll-ms", "50", "/autorun", "on"});
        QVERIFY(logger.waitForFinished(30000));
        QCOMPARE(logger.exitCode(), 0);
    }

    QFile entry(m_dir->filePath("config/autostart/dtallywr.desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QStringList words = ExecWords(entry.readAll());
    QVERIFY(!words.isEmpty());
    QCOMPARE(words.first(), QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr"));
    QCOMPARE(OptionValue(words, "--program-dir"), program);
    QCOMPARE(OptionValue(words, "--windows-dir"), windows);
    QCOMPARE(OptionValue(words, "--system"), QStringLiteral("95"));
    QCOMPARE(OptionValue(words, "--source"), source);
    QCOMPARE(OptionValue(words, "--source-format"), QStringLiteral("pppd"));
    if (!bySetup)
        QCOMPARE(OptionValue(words, "--poll-ms"), QStringLiteral("50"));

    // Started as the session manager starts it: another folder, none of our environment.
    QVERIFY(WriteFile(source, kSyslog));
    QVERIFY(QDir().mkpath(m_dir->filePath("login/home")));
    QProcessEnvironment login;
    login.insert("PATH", "/usr/bin:/bin");
    login.insert("HOME", m_dir->filePath("login/home"));
    login.insert("XDG_RUNTIME_DIR", m_dir->filePath("login"));
    login.insert("TZ", "UTC0");
    QProcess atLogin;
    atLogin.setProcessEnvironment(login);
    atLogin.setWorkingDirectory(m_dir->filePath("login"));
    atLogin.start(words.first(), words.mid(1));
    QVERIFY(atLogin.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(windows + "/Dtally.ppp"), 10000);
    atLogin.terminate();
    QVERIFY(atLogin.waitForFinished(10000));
    QCOMPARE(atLogin.exitCode(), 0);
    QCOMPARE(Sessions(places), QStringLiteral("2025-06-01T10:00:02 2025-06-01T10:30:02 1000 2000"));
}

void TestSetupPppd::hooksWriteAsTheFoldersOwner()
{
    if (::geteuid() != 0)
        QSKIP("pppd runs its hooks as root; this needs root to play it");
    // A user with no name on this machine owns the folder; the program folder below it does not
    // exist yet.
    constexpr uid_t kUser = 4321;
    const QString home = m_dir->filePath("home");
    QVERIFY(QDir().mkpath(home));
    QVERIFY(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755) == 0);
    QVERIFY(::chown(QFile::encodeName(home).constData(), kUser, kUser) == 0);
    const QString program = home + "/data/dialtally";
    const QStringList places = {"--program-dir", program};
    const QString pppDir = m_dir->filePath("ppp");
    QProcessEnvironment env = Environment();
    env.remove("DIALTALLY_WINDOWS_DIR"); // the Windows folder is the program folder's
    const CliResult setup =
        RunCli(places + QStringList{"setup-pppd", "--install-hooks", "--ppp-dir", pppDir}, env);
    QVERIFY2(setup.exitCode == 0, setup.err.constData());
    QVERIFY(setup.out.contains("as the user uid 4321"));

    QProcessEnvironment pppd;
    pppd.insert("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
    pppd.insert("TZ", "UTC0");
    pppd.insert("CONNECT_TIME", "125");
    pppd.insert("BYTES_SENT", "1000");
    pppd.insert("BYTES_RCVD", "20000");
    pppd.insert("PPPD_PID", "321");
    for (const char* phase : {"up", "down"}) {
        QProcess script;
        script.setProcessEnvironment(pppd);
        script.start(QStringLiteral("%1/ip-%2.d/dialtally").arg(pppDir, phase), {});
        QVERIFY(script.waitForFinished(30000));
        QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());
    }

    // Every file and folder that the hooks made is the user's.
    QVERIFY(QFile::exists(program + "/windows/Dtally.dat"));
    QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info;
        QVERIFY(::lstat(QFile::encodeName(path).constData(), &info) == 0);
        QVERIFY2(info.st_uid == kUser,
                 qPrintable(path + " belongs to uid " + QString::number(info.st_uid)));
    }

    // And the user's own update goes on with them.
    QProcess update;
    update.setProcessEnvironment(env);
    update.start("setpriv", QStringList{"--reuid=4321", "--regid=4321", "--clear-groups", "--",
                                        DIALTALLY_BIN_DIR "/dialtally-cli"} +
                                places + QStringList{"update"});
    QVERIFY(update.waitForFinished(30000));
    QVERIFY2(update.exitCode() == 0, update.readAllStandardError().constData());
    QVERIFY(!QFile::exists(program + "/windows/Dtally.dat"));
    QVERIFY(QFile::exists(program + "/SesLog.log"));
}

QTEST_GUILESS_MAIN(TestSetupPppd)
#include "test_setuppppd.moc"
