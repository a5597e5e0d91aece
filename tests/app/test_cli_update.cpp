#include "log/sessionlog.h"
#include "log/updatejournal.h"
#include "support/runcli.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace dialtally;

namespace {

const QByteArray kOpened = "12-16-1998 10:14:40.33 - Remote access driver log opened.";
// The record of kOpened in the Windows 95 dialect.
const QByteArray kOpenedRecord = QByteArray::fromHex("fe36c5a82da6e140010000000000");

QByteArray Quoted(const QByteArray& line)
{
    return '"' + line + "\"\r\n";
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file of the user that the program has no business with: nothing may change it.
const QByteArray kVictim = QByteArray("notes of the user\r\n").repeated(40) + "a last line";

} // namespace

// What the update and the logger meet in the Windows folder and the program folder besides their
// own files: a journal naming another file, a damaged journal, links, folders and devices in the
// place of the data file, folders that other users can write, a new log left by a killed change.
class TestCliUpdate : public QObject {
    Q_OBJECT
private slots:
    void init();
    void journalOfAnotherLogIsNotUsed_data();
    void journalOfAnotherLogIsNotUsed();
    void foldersOthersCanWriteAreRefused_data();
    void foldersOthersCanWriteAreRefused();
    void dataFileThatIsNoFileIsRefused_data();
    void dataFileThatIsNoFileIsRefused();
    void failureShowsNoSuccess_data();
    void failureShowsNoSuccess();
    void newLogLeftByAKilledChange_data();
    void newLogLeftByAKilledChange();
    void loggerWritesOnlyARegularDataFile();
    void loggerKeepsAForeignUnfinishedLine();
    void loggerSettingsInAFolderOthersCanWriteAreNotRead();

private:
    CliResult Run(const QStringList& args);
    QString WindowsPath(const QString& name) const
    {
        return QDir(m_dir->filePath("windows")).filePath(name);
    }
    QString LogPath() const { return m_dir->filePath("SesLog.log"); }
    QString VictimPath() const { return m_dir->filePath("victim.txt"); }
    // Starts the logger on a source of one line, waits until done (given what the logger wrote
    // to standard error so far) and kills it; returns that standard error.
    QByteArray RunLogger(const QByteArray& sourceLine,
                         const std::function<bool(const QByteArray& err)>& done,
                         bool sourceFromSettings = false);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCliUpdate::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath("windows"));
    QVERIFY(QDir(m_dir->path()).mkpath("config"));
    QVERIFY(WriteAll(LogPath(), kOpenedRecord));
    QVERIFY(WriteAll(VictimPath(), kVictim));
}

CliResult TestCliUpdate::Run(const QStringList& args)
{
    QProcessEnvironment env = TestEnvironment(QDir(m_dir->path()));
    env.insert("DIALTALLY_SYSTEM", "95");
    env.insert("DIALTALLY_RUNTIME_DIR", m_dir->filePath("run"));
    return RunCli(args, env);
}

// A work file left over with a journal that does not name this run's session log (or that cannot
// be read): the journal is not used, nothing else is cut, the work file is done in full and the
// user is told.
void TestCliUpdate::journalOfAnotherLogIsNotUsed_data()
{
    QTest::addColumn<QString>("journal");
    // clang-format off
    QTest::newRow("names a file of the user")         << "victim";
    QTest::newRow("names the log's path, another file") << "log path, victim's identity";
    QTest::newRow("a link to a file of the user")     << "link";
    QTest::newRow("damaged")                          << "damaged";
    // clang-format on
}

void TestCliUpdate::journalOfAnotherLogIsNotUsed()
{
    QFETCH(QString, journal);
    const QString journalPath = WindowsPath("Dtally.jnl");
    struct stat victim;
    QVERIFY(::stat(QFile::encodeName(VictimPath()).constData(), &victim) == 0);
    const std::string victimPath = QFile::encodeName(VictimPath()).toStdString();
    const std::string logPath = QFile::encodeName(LogPath()).toStdString();
    if (journal == "victim")
        QVERIFY(WriteUpdateJournal(journalPath.toStdString(),
                                   {victimPath, victim.st_dev, victim.st_ino, 10}));
    else if (journal == "log path, victim's identity")
        QVERIFY(WriteUpdateJournal(journalPath.toStdString(),
                                   {logPath, victim.st_dev, victim.st_ino, 10}));
    else if (journal == "link")
        QVERIFY(QFile::link(VictimPath(), journalPath));
    else
        QVERIFY(WriteAll(journalPath, "log 1 2 3\n"));
    QVERIFY(WriteAll(WindowsPath("Dtally.wrk"), Quoted(kOpened)));

    const CliResult result = Run({"update"});
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QCOMPARE(ReadAll(VictimPath()), kVictim);
    QCOMPARE(ReadAll(LogPath()).toHex(), (kOpenedRecord + kOpenedRecord).toHex());
    QVERIFY2(result.err.contains("journal of an interrupted update was not used"),
             result.err.constData());
    QVERIFY(result.err.contains("Edit Log"));
    QCOMPARE(result.out, QByteArray("1 records appended\n"));
    QVERIFY(!QFile::exists(WindowsPath("Dtally.wrk")));
}

void TestCliUpdate::foldersOthersCanWriteAreRefused_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("mode");
    // clang-format off
    QTest::newRow("Windows folder, every user writes") << "windows" << 0777;
    QTest::newRow("Windows folder, sticky like /tmp")  << "windows" << 01777;
    QTest::newRow("program folder, every user writes") << ""        << 0757;
    // clang-format on
}

void TestCliUpdate::foldersOthersCanWriteAreRefused()
{
    QFETCH(QString, folder);
    QFETCH(int, mode);
    QVERIFY(WriteAll(WindowsPath("Dtally.dat"), Quoted(kOpened)));
    const QByteArray path = QFile::encodeName(m_dir->filePath(folder));
    QVERIFY(::chmod(path.constData(), mode_t(mode)) == 0);
    const CliResult result = Run({"update"});
    ::chmod(path.constData(), 0700);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains("is not yours alone: every user can write in it"),
             result.err.constData());
    QVERIFY(result.err.contains("chmod go-w"));
    QCOMPARE(ReadAll(WindowsPath("Dtally.dat")), Quoted(kOpened));
    QCOMPARE(ReadAll(LogPath()), kOpenedRecord);
}

// Whatever stands in the data file's place that is not a regular file stays as it is; the update
// says what it is and what to do. A left-over work file that is no file is met the same way.
void TestCliUpdate::dataFileThatIsNoFileIsRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("message");
    // clang-format off
    QTest::newRow("data file links to a file of the user") << "Dtally.dat" << "link"   << QByteArray("is a symbolic link");
    QTest::newRow("data file links to /dev/zero")          << "Dtally.dat" << "zero"   << QByteArray("is a symbolic link");
    QTest::newRow("data file is a folder")                 << "Dtally.dat" << "folder" << QByteArray("is a folder");
    QTest::newRow("data file is a FIFO")                   << "Dtally.dat" << "fifo"   << QByteArray("is a FIFO");
    QTest::newRow("work file is a folder")                 << "Dtally.wrk" << "folder" << QByteArray("is a folder, not a work file");
    QTest::newRow("work file is a FIFO")                   << "Dtally.wrk" << "fifo"   << QByteArray("is a FIFO, not a work file");
    // clang-format on
}

void TestCliUpdate::dataFileThatIsNoFileIsRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QByteArray, message);
    const QString path = WindowsPath(name);
    QVERIFY(WriteAll(VictimPath(), Quoted(kOpened)));
    if (kind == "link")
        QVERIFY(QFile::link(VictimPath(), path));
    else if (kind == "zero")
        QVERIFY(QFile::link("/dev/zero", path));
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(path + "/inside"));
    else
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);

    QElapsedTimer timer;
    timer.start();
    const CliResult result = Run({"update"});
    QVERIFY2(timer.elapsed() < 20000, "the update hangs");
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(message), result.err.constData());
    QVERIFY2(result.err.contains("Move it out of"), result.err.constData());
    QVERIFY(result.out.isEmpty());
    const QFileInfo info(path);
    QCOMPARE(info.isSymLink(), kind == "link" || kind == "zero");
    QCOMPARE(info.isDir(), kind == "folder");
    const QString other = WindowsPath(name == "Dtally.dat" ? "Dtally.wrk" : "Dtally.dat");
    QVERIFY(!QFileInfo::exists(other) && !QFileInfo(other).isSymLink());
    QCOMPARE(ReadAll(LogPath()), kOpenedRecord);
    QCOMPARE(ReadAll(VictimPath()), Quoted(kOpened));
}

// A failing update says why and nothing more: no count of appended records, no interrupted
// update said to be finished.
void TestCliUpdate::failureShowsNoSuccess_data()
{
    QTest::addColumn<QString>("left");
    // clang-format off
    QTest::newRow("data file")               << "Dtally.dat";
    QTest::newRow("work file of an earlier") << "Dtally.wrk";
    // clang-format on
}

void TestCliUpdate::failureShowsNoSuccess()
{
    QFETCH(QString, left);
    if (!QFile::exists("/dev/full"))
        QSKIP("needs /dev/full");
    QVERIFY(QFile::remove(LogPath()));
    QVERIFY(QFile::link("/dev/full", LogPath())); // every write fails
    QVERIFY(WriteAll(WindowsPath(left), Quoted(kOpened)));
    const CliResult result = Run({"update"});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains("No space left"), result.err.constData());
    QCOMPARE(result.out, QByteArray());
    QVERIFY2(!result.err.contains("finished") && !result.err.contains("done in full"),
             result.err.constData());
    QCOMPARE(ReadAll(WindowsPath("Dtally.wrk")), Quoted(kOpened));
}

// "SesLog.new" is what a killed replacement of the log leaves: as large as the log. The next
// change of the log removes it when it is a file of the program's; a link stays, and nothing is
// written through it.
void TestCliUpdate::newLogLeftByAKilledChange_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("link");
    QTest::addColumn<int>("status");
    // clang-format off
    QTest::newRow("update, nothing logged") << QStringList{"update"}                             << false << 0;
    QTest::newRow("clear")                  << QStringList{"clear", "--yes"}                     << false << 0;
    QTest::newRow("update, a link")         << QStringList{"update"}                             << true  << 0;
    QTest::newRow("delete, a link")         << QStringList{"delete", "--sessions", "0", "--yes"} << true  << 1;
    // clang-format on
}

void TestCliUpdate::newLogLeftByAKilledChange()
{
    QFETCH(QStringList, args);
    QFETCH(bool, link);
    QFETCH(int, status);
    // One session, 10:14:40 to 10:20:00, that a deletion can take.
    const EventList session = {MakeEvent(*MakeDateTime(1998, 12, 16, 10, 14, 40), 1),
                               MakeEvent(*MakeDateTime(1998, 12, 16, 10, 14, 50), 11),
                               MakeEvent(*MakeDateTime(1998, 12, 16, 10, 20, 0), 2)};
    QVERIFY(WriteSessionLog(m_dir->path(), session));
    const QString newLog = m_dir->filePath("SesLog.new");
    if (link)
        QVERIFY(QFile::link(VictimPath(), newLog));
    else
        QVERIFY(WriteAll(newLog, kOpenedRecord.repeated(1000)));
    const CliResult result = Run(args);
    QVERIFY2(result.exitCode == status, result.err.constData());
    QCOMPARE(QFileInfo(newLog).isSymLink(), link);
    if (!link) {
        QVERIFY(!QFileInfo::exists(newLog));
        // The update tells; the clear removes it before the log it would have replaced.
        if (args.first() == "update")
            QVERIFY2(result.err.contains("SesLog.new"), result.err.constData());
    }
    QCOMPARE(ReadAll(VictimPath()), kVictim);
}

QByteArray TestCliUpdate::RunLogger(const QByteArray& sourceLine,
                                    const std::function<bool(const QByteArray& err)>& done,
                                    bool sourceFromSettings)
{
    const QString source = m_dir->filePath("PPPLOG.TXT");
    WriteAll(source, sourceLine + "\r\n");
    QProcessEnvironment env = TestEnvironment(QDir(m_dir->path()));
    env.insert("DIALTALLY_RUNTIME_DIR", m_dir->filePath("run"));
    QProcess logger;
    logger.setProcessEnvironment(env);
    QStringList args = {"--poll-ms", "20", "--from-start"};
    if (sourceFromSettings)
        WriteAll(WindowsPath("Dtallywr.ini"), "[Source]\nFile=" + source.toUtf8() + "\n");
    else
        args << "--source" << source;
    logger.start(QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr"), args);
    logger.waitForStarted();
    QElapsedTimer timer;
    timer.start();
    QByteArray err;
    while (!done(err) && timer.elapsed() < 5000) {
        logger.waitForReadyRead(20);
        err += logger.readAllStandardError();
    }
    // A stop, not a kill: a kill right after the batch reached the data file may come before its
    // place is confirmed, and the update then rightly takes the unconfirmed batch back.
    logger.terminate();
    logger.waitForFinished();
    return err + logger.readAllStandardError();
}

// A link in the data file's place is not followed: the file it points to keeps its unfinished
// last line, and the logger says what to do.
void TestCliUpdate::loggerWritesOnlyARegularDataFile()
{
    const QString data = WindowsPath("Dtally.dat");
    QVERIFY(QFile::link(VictimPath(), data));
    const QByteArray err =
        RunLogger(kOpened, [](const QByteArray& err) { return err.contains("Move it out of"); });
    QVERIFY2(err.contains("is a symbolic link"), err.constData());
    QVERIFY(err.contains("Move it out of"));
    QCOMPARE(ReadAll(VictimPath()), kVictim);
    QVERIFY(QFileInfo(data).isSymLink());
}

// A data file that ends inside a line no batch of the logger wrote keeps that line: the logger
// gives it a line end (and its closing quote) and appends behind it; the update then finds both.
void TestCliUpdate::loggerKeepsAForeignUnfinishedLine()
{
    const QString data = WindowsPath("Dtally.dat");
    const QByteArray foreign = Quoted(kOpened) + "\"12-16-1998 10:14:41.00 - half";
    QVERIFY(WriteAll(data, foreign));
    const QByteArray line = "12-16-1998 10:15:02.10 - Remote access driver log closed.";
    RunLogger(line, [&](const QByteArray&) { return ReadAll(data).size() > foreign.size() + 2; });
    QCOMPARE(ReadAll(data), foreign + "\"\r\n" + Quoted(line));
    const CliResult result = Run({"update"});
    QVERIFY2(result.exitCode == 0, result.err.constData());
    QCOMPARE(result.out, QByteArray("2 records appended\n"));
}

// Whoever can write in the Windows folder could plant "Dtallywr.ini" and choose what the logger
// reads; the logger does not read it there.
void TestCliUpdate::loggerSettingsInAFolderOthersCanWriteAreNotRead()
{
    const QByteArray windows = QFile::encodeName(m_dir->filePath("windows"));
    QVERIFY(::chmod(windows.constData(), 0777) == 0);
    const QByteArray err = RunLogger(
        kOpened, [](const QByteArray& err) { return err.contains("chmod go-w"); }, true);
    ::chmod(windows.constData(), 0700);
    QVERIFY2(err.contains("is not read: its folder is not yours alone"), err.constData());
    QVERIFY(!QFile::exists(WindowsPath("Dtally.dat")));
}

QTEST_GUILESS_MAIN(TestCliUpdate)
#include "test_cli_update.moc"
