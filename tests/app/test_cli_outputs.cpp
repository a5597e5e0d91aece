/*
 * Checks that the export, graph, report and tariff export commands refuse any target that is one
 * of the program's own files, whether given by a plain name, another path to it or a symlink. init
 * builds a log of one session, a copy of it as backup, a logger data file, a settings file and a
 * saved tariff "mine", all through the files or the command line. Each row snapshots those files
 * and the Windows folder's listing, runs the command with the target path last, and then checks
 * for a written non-empty file or exit 1 with the reason. In every row the snapshot afterwards
 * must equal the one before.
 */
#include "log/sessionlog.h"
#include "support/runcli.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace dialtally;

// The outputs that the user names (export, graph, report, tariff export) never replace one of
// the program's own files, whatever name or link leads to it.
class TestCliOutputs : public QObject {
    Q_OBJECT

private slots:
    void init();
    void ownFilesAreRefused_data();
    void ownFilesAreRefused();

private:
    CliResult Run(const QStringList& args) { return RunCli(args, TestEnvironment(m_dir->path())); }
    // Turns a path relative to the test folder into one inside it.
    QString At(const QString& relative) const { return m_dir->filePath(relative); }
    // The bytes of every file of the program, to see that none of them changed.
    QMap<QString, QByteArray> OwnFiles() const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

namespace {

// The files whose bytes must survive every row; one that cannot be read shows as "missing" in the
// snapshot.
const QStringList kOwnFiles = {"SesLog.log", "SesLog.bak", "config/Dtallyer.ini",
                               "windows/Dtally.dat"};

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

void TestCliOutputs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const DateTime up = *MakeDateTime(2027, 3, 26, 10, 0);
    // One session from 10:00 to 10:10, 600 s later.
    const EventList events = {MakeEvent(up, 269), MakeEvent(DateTime{up.seconds + 600}, 258)};
    QVERIFY(WriteSessionLog(m_dir->path(), events));
    // The backup starts as a copy of the log, so it exists for the rows that target it.
    QVERIFY(QFile::copy(At("SesLog.log"), At("SesLog.bak")));
    QVERIFY(QDir(m_dir->path()).mkpath("windows"));
    WriteFile(At("windows/Dtally.dat"), "Bytes Received 123\r\n");
    QCOMPARE(Run({"settings", "set", "vCommRate1=0.1"}).exitCode, 0);
    // Saves the tariff named "mine" that the tariff export rows write out.
    QCOMPARE(Run({"tariff", "save", "mine"}).exitCode, 0);
}

QMap<QString, QByteArray> TestCliOutputs::OwnFiles() const
{
    QMap<QString, QByteArray> files;
    for (const QString& name : kOwnFiles) {
        QFile file(At(name));
        files[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
    }
    // The folder's file names are part of the snapshot, so a new file such as windows/Dtally.jnl
    // counts as a change.
    files["windows"] = QDir(At("windows")).entryList(QDir::Files).join(',').toUtf8();
    return files;
}

void TestCliOutputs::ownFilesAreRefused_data()
{
    QTest::addColumn<QStringList>("command"); // the output's path follows
    QTest::addColumn<QString>("target");      // relative to the test's folder
    QTest::addColumn<bool>("throughLink");    // the path given is a link to the target
    QTest::addColumn<QString>("reason");      // empty: the output is written

    // Without the update, which would take the logger's data file into the log.
    const QStringList exportText = {"export", "--no-update"}, graph = {"graph", "--no-update"},
                      report = {"report", "--no-update"}, tariff = {"tariff", "export", "mine"};
    // clang-format off
    QTest::newRow("export: an ordinary file")       << exportText << "out.txt"             << false << "";
    QTest::newRow("export: the session log")        << exportText << "SesLog.log"          << false << "it is the session log";
    QTest::newRow("export: link to the log")        << exportText << "SesLog.log"          << true  << "it is the session log";
    QTest::newRow("export: the backup")             << exportText << "SesLog.bak"          << false << "it is the backup of the session log";
    // A path through windows and back up leads to the session log and must be recognised as it.
    QTest::newRow("export: another name for log")   << exportText << "./windows/../SesLog.log" << false << "it is the session log";
    QTest::newRow("export: the logger's data file") << exportText << "windows/Dtally.dat"  << false << "it is in the Windows folder";
    // A file that does not exist yet is still refused when it would be created in the Windows
    // folder.
    QTest::newRow("export: new file, Windows folder") << exportText << "windows/Dtally.jnl" << false << "it is in the Windows folder";
    // The link points at a file not yet there, so following the link would create it in the
    // Windows folder.
    QTest::newRow("export: link to a new file there") << exportText << "windows/new.txt"   << true  << "it is in the Windows folder";
    QTest::newRow("export: the settings file")      << exportText << "config/Dtallyer.ini" << false << "it is the settings file";
    QTest::newRow("graph: an ordinary file")        << graph      << "out.png"             << false << "";
    QTest::newRow("graph: the session log")         << graph      << "SesLog.log"          << false << "it is the session log";
    QTest::newRow("graph: link to the log")         << graph      << "SesLog.log"          << true  << "it is the session log";
    QTest::newRow("report: an ordinary file")       << report     << "out.pdf"             << false << "";
    QTest::newRow("report: the session log")        << report     << "SesLog.log"          << false << "it is the session log";
    QTest::newRow("report: link to the backup")     << report     << "SesLog.bak"          << true  << "it is the backup of the session log";
    QTest::newRow("tariff: an ordinary file")       << tariff     << "mine.tariff"         << false << "";
    QTest::newRow("tariff: the settings file")      << tariff     << "config/Dtallyer.ini" << false << "it is the settings file";
    QTest::newRow("tariff: link to the settings")   << tariff     << "config/Dtallyer.ini" << true  << "it is the settings file";
    QTest::newRow("tariff: the session log")        << tariff     << "SesLog.log"          << false << "it is the session log";
    // clang-format on
}

void TestCliOutputs::ownFilesAreRefused()
{
    QFETCH(QStringList, command);
    QFETCH(QString, target);
    QFETCH(bool, throughLink);
    QFETCH(QString, reason);
    QString path = At(target);
    if (throughLink) {
        path = At("link");
        // The link is named "link" in the test folder; for a target that does not exist it points
        // nowhere until a write would create the file.
        QVERIFY(QFile::link(At(target), path));
    }
    const QMap<QString, QByteArray> before = OwnFiles();
    const CliResult r = Run(command + QStringList{path});
    if (reason.isEmpty()) {
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // Success must leave a file with content at the given path, read through the link when
        // there is one.
        QVERIFY(QFileInfo(path).size() > 0);
    } else {
        QVERIFY2(r.exitCode == 1, r.err.constData());
        // A refusal names the reason and ends with "; choose another file".
        QVERIFY2(r.err.contains(reason.toUtf8()) && r.err.contains("; choose another file"),
                 r.err.constData());
    }
    // Whether written or refused, none of the program's own files, nor the Windows folder's
    // listing, may differ afterwards.
    QCOMPARE(OwnFiles(), before);
}

QTEST_GUILESS_MAIN(TestCliOutputs)
#include "test_cli_outputs.moc"
