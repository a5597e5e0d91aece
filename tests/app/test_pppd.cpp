// pppd's messages as the companion logger reads them and the sessions that dialtally-cli then
// shows: hand-written log excerpts in tests/data/pppd, run through the real programs.

#include "platform/processes.h"
#include "support/runcli.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <zlib.h>

using namespace dialtally;

namespace {

// Outcome of one logger run. A run that does not finish in time returns a default-built Run, so
// exitCode stays -1 and both outputs are empty; any check for exit code 0 then fails instead of
// the test hanging.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the dtallywr binary from the build's binary folder with the given arguments and
// environment and waits up to 60 seconds. Standard output and standard error are read only after
// the process ends.
Run RunLogger(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr"), args);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// Path of an excerpt under the test data's pppd folder. Tests never change these files; Place
// copies them into the temporary folder first.
QString Fixture(const QString& name)
{
    return QStringLiteral(DIALTALLY_TEST_DATA "/pppd/") + name;
}

// Each session as "UP DOWN transmitted received", one per line.
QString SessionLines(const QByteArray& json)
{
    QStringList lines;
    // An invalid or non-array reply gives an empty array and so an empty string. That never equals
    // an expected session list.
    for (const QJsonValue& value : QJsonDocument::fromJson(json).array()) {
        const QJsonObject s = value.toObject();
        // A field that is missing or not a string gives an empty string. An open session has no
        // down time, so its line reads "UP  0 0" with two spaces, as
        // followingLoggerShowsTheOpenLink expects.
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(s["up"].toString(), s["down"].toString())
                     .arg(s["transmitted"].toInteger())
                     .arg(s["received"].toInteger());
    }
    // Joined without a trailing newline, so count('\n') is the number of sessions minus one. The
    // tests use this to check for exactly one session.
    return lines.join('\n');
}

// Reads the whole file into memory and writes it as one gzip stream through zlib. Returns false if
// the source cannot be read, the target cannot be created, fewer bytes were written than read, or
// closing fails. gzclose runs even after a short write, so the handle is always released once it
// was opened.
bool Gzip(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    gzFile out = gzopen(QFile::encodeName(to).constData(), "wb");
    if (!out)
        return false;
    const bool written = gzwrite(out, bytes.constData(), static_cast<unsigned>(bytes.size())) ==
                         static_cast<int>(bytes.size());
    return gzclose(out) == Z_OK && written;
}

} // namespace

// QtTest runs each private slot as a test function and calls init before each one. Every test
// therefore starts with an empty temporary folder holding the logger's files, the CLI's data and
// the runtime folder.
class TestPppd : public QObject {
    Q_OBJECT
private slots:
    void init();
    void sessionsFromLogExcerpts_data();
    void sessionsFromLogExcerpts();
    void onceTwiceDeliversNothingTwice();
    void rotatedHistoryInAnyOrder();
    void logfileWithoutStampsIsNotHistory();
    void hookOfAnUpdetachChild();
    void followingLoggerShowsTheOpenLink();
    void hookEndsTheLinkThatTheLoggerShows();
    void windows95Wording();
    void hookWritesTheSessionOnceBesideTheLog();
    void onceRefusedWhileALoggerRuns();
    void setupFollowsTheLogAndReadsItsHistory();
    void setupInstallsHooksThatPppdRuns();

private:
    // Environment for both dtallywr and dialtally-cli. An empty timeZone means UTC.
    QProcessEnvironment Environment(const QString& timeZone = QString()) const;
    // Copies the fixture into the test folder with the given modification time.
    QString Place(const QString& fixture, const QString& modified);
    // Runs the logger once over the sources, in the order given, with extra arguments appended.
    Run Once(const QStringList& sources, const QStringList& extra = {},
             const QString& timeZone = QString());
    // Session lines as SessionLines makes them, or the CLI's error text, which then fails the
    // caller's comparison.
    QString Sessions(const QStringList& extra = {});
    // Sets a file's modification time and fails the test if the file cannot be opened or the time
    // cannot be set.
    void SetModified(const QString& path, const QString& modified);
    // "syslog", "syslog.1" and "syslog.2.gz", newest first.
    QStringList RotatedHistory();

    // Replaced by init for each test function, and by rotatedHistoryInAnyOrder for each file
    // order. Replacing it deletes the previous folder along with the delivered state left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPppd::init()
{
    // Assigning a new QTemporaryDir destroys the old one, which removes its folder. The next run
    // therefore sees no sessions or positions from earlier runs.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QProcessEnvironment TestPppd::Environment(const QString& timeZone) const
{
    QProcessEnvironment env = TestEnvironment(QDir(m_dir->path()));
    // The runtime folder sits inside the test folder. FindLoggerWindows later looks there for
    // running loggers.
    env.insert("DIALTALLY_RUNTIME_DIR", m_dir->filePath("run"));
    // "UTC0" is the POSIX form of UTC. Stamps without a zone are therefore read as UTC unless a
    // row passes its own zone rule.
    env.insert("TZ", timeZone.isEmpty() ? QStringLiteral("UTC0") : timeZone);
    return env;
}

QString TestPppd::Place(const QString& fixture, const QString& modified)
{
    const QString path = m_dir->filePath(fixture);
    // QFile::copy does not overwrite, so any earlier copy with this name is removed first.
    QFile::remove(path);
    // An empty path tells the caller that the copy failed. Callers check for this before using the
    // result.
    if (!QFile::copy(Fixture(fixture), path))
        return {};
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    // Each caller passes a time after the excerpt's last session. For example, new-year.log gets
    // 2025-01-02T08:00:00, while its sessions end on 2025-01-01.
    file.setFileTime(QDateTime::fromString(modified, Qt::ISODate),
                     QFileDevice::FileModificationTime);
    return path;
}

Run TestPppd::Once(const QStringList& sources, const QStringList& extra, const QString& timeZone)
{
    // Every source gets its own "--source" pair. The order of the list is the order the logger is
    // given, which rotatedHistoryInAnyOrder varies on purpose.
    QStringList args = {"--source-format", "pppd", "--once"};
    for (const QString& source : sources)
        args << "--source" << source;
    return RunLogger(args + extra, Environment(timeZone));
}

QString TestPppd::Sessions(const QStringList& extra)
{
    // The extra options come before the subcommand. That way "--system 95" applies to the whole
    // CLI run, as in windows95Wording.
    const CliResult r = RunCli(extra + QStringList{"sessions", "--json"}, Environment());
    if (r.exitCode != 0)
        return QStringLiteral("dialtally-cli failed: ") + QString::fromLocal8Bit(r.err);
    return SessionLines(r.out);
}

void TestPppd::sessionsFromLogExcerpts_data()
{
    // The warning text must appear exactly once on stderr when a count exceeds 2147483647, the
    // largest count the session log holds. For example, 5 GB received is shown as 2147483647.
    const QString kClamped = "more than the session log can hold";
    // POSIX zone rule: UTC+1 in winter and UTC+2 in summer. Summer time runs from the last Sunday
    // of March (M3.5.0, at the default 2:00) to the last Sunday of October (M10.5.0) at 3:00.
    const QString kCet = "CET-1CEST,M3.5.0,M10.5.0/3";
    // Columns: the excerpt's file name, its modification time, a zone rule (empty means UTC), the
    // expected session lines, and a warning expected once on stderr (empty means stderr must stay
    // empty).
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("modified");
    QTest::addColumn<QString>("timeZone");
    QTest::addColumn<QString>("sessions");
    QTest::addColumn<QString>("warning");

    // clang-format off
    QTest::newRow("closing lines, newer order: terminated, connect time, sent")
        << "closing-new-order.log" << "2024-12-12T08:00:00" << ""
        << "2024-12-11T09:00:05 2024-12-11T10:02:07 123456 7654321" << "";
    QTest::newRow("closing lines, older order: connect time, sent, terminated; a 32-bit count")
        << "closing-old-order.log" << "2025-03-03T08:00:00" << ""
        << "2025-03-02T21:15:03 2025-03-02T23:40:12 2000000000 2147483647" << kClamped;
    // Both sessions end at 18:20:00 and are listed by their up times, 18:00:04 before 18:10:03.
    QTest::newRow("two pppd processes at once")
        << "interleaved.log" << "2024-06-15T08:00:00" << ""
        << "2024-06-14T18:00:04 2024-06-14T18:20:00 3000 4000\n"
           "2024-06-14T18:10:03 2024-06-14T18:20:00 1000 2000" << "";
    QTest::newRow("across midnight")
        << "midnight.log" << "2024-09-02T08:00:00" << ""
        << "2024-08-31T23:50:14 2024-09-01T00:10:14 500 600" << "";
    QTest::newRow("across the new year, read in January")
        << "new-year.log" << "2025-01-02T08:00:00" << ""
        << "2024-12-31T23:40:02 2025-01-01T00:20:02 7000 8000\n"
           "2025-01-01T09:00:02 2025-01-01T09:05:02 10 20" << "";
    // The first pppd never wrote counts, so its session keeps 0 0 and ends at the last line of
    // that process.
    QTest::newRow("pppd restarted inside a connection: down at its last line")
        << "restart.log" << "2024-05-06T08:00:00" << ""
        << "2024-05-05T10:00:03 2024-05-05T10:25:40 0 0\n"
           "2024-05-05T10:31:04 2024-05-05T11:01:04 111 222" << "";
    // Neither session had a Sent line, so both carry 0 0 while still getting a down time.
    QTest::newRow("no Sent line: complete at exit, or once time has passed")
        << "missing-sent.log" << "2025-02-21T08:00:00" << ""
        << "2025-02-20T08:00:00 2025-02-20T08:45:00 0 0\n"
           "2025-02-20T09:00:02 2025-02-20T09:10:02 0 0" << "";
    QTest::newRow("5 GB received: the session log's largest count, and a warning")
        << "five-gigabytes.log" << "2024-10-05T08:00:00" << ""
        << "2024-10-03T20:00:02 2024-10-04T02:00:02 51234567 2147483647" << kClamped;
    QTest::newRow("journal lines with offsets, across the change to summer time: 90 minutes")
        << "journal-offsets.log" << "2025-03-31T08:00:00" << kCet
        << "2025-03-30T00:58:12 2025-03-30T02:28:12 4242 8484" << "";
    QTest::newRow("across the end of summer time: 40 minutes, not none")
        << "summer-time-ends.log" << "2025-10-27T08:00:00" << kCet
        << "2025-10-26T02:40:00 2025-10-26T03:20:00 4000 8000" << "";
    QTest::newRow("updetach: the parent's Connect, the child's end and bytes")
        << "updetach.log" << "2025-02-05T08:00:00" << ""
        << "2025-02-04T18:00:20 2025-02-04T19:30:24 123456 654321" << "";
    QTest::newRow("multilink: the second channel is a call of its own")
        << "multilink.log" << "2025-03-07T08:00:00" << ""
        << "2025-03-06T20:00:10 2025-03-06T21:00:45 50000 90000\n"
           "2025-03-06T20:01:12 2025-03-06T20:31:14 0 0" << "";
    // The down time is 14:12:30 and the up time 14:00:00, twelve and a half minutes earlier,
    // rebuilt as the row's name says from the connect time.
    QTest::newRow("read from inside a connection: rebuilt from its connect time")
        << "started-inside.log" << "2024-07-10T08:00:00" << ""
        << "2024-07-09T14:00:00 2024-07-09T14:12:30 900 1800" << "";
    // clang-format on
}

void TestPppd::sessionsFromLogExcerpts()
{
    QFETCH(QString, fixture);
    QFETCH(QString, modified);
    QFETCH(QString, timeZone);
    QFETCH(QString, sessions);
    QFETCH(QString, warning);

    const QString source = Place(fixture, modified);
    QVERIFY(!source.isEmpty());
    // The row's zone rule reaches the logger only; the CLI in Sessions always runs in UTC.
    const Run run = Once({source}, {}, timeZone);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(Sessions(), sessions);
    // Without an expected warning, any output on stderr fails the row. With one, the warning must
    // occur exactly once, not once per line or per read.
    if (warning.isEmpty())
        QVERIFY2(run.err.isEmpty(), run.err.constData());
    else
        QCOMPARE(run.err.count(warning.toUtf8()), 1);
}

void TestPppd::onceTwiceDeliversNothingTwice()
{
    // A rotated log compressed by logrotate, then the present one, in one run; then both again,
    // the second one grown by a connection.
    const QString rotated = m_dir->filePath("syslog.1.gz");
    // The excerpt goes into the folder uncompressed, then into "syslog.1.gz". The uncompressed
    // copy is removed so that only the compressed file stays as history.
    QVERIFY(Gzip(Place("new-year.log", "2025-01-02T08:00:00"), rotated));
    QFile(m_dir->filePath("new-year.log")).remove();
    // Makes sure the owner may write the new file, since setting its time below needs a ReadWrite
    // open.
    QFile::setPermissions(rotated, QFile::ReadOwner | QFile::WriteOwner);
    QFile file(rotated);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Writing the gzip file set its modification time to now, so it gets back the excerpt's time.
    file.setFileTime(QDateTime::fromString("2025-01-02T08:00:00", Qt::ISODate),
                     QFileDevice::FileModificationTime);
    file.close();
    const QString present = Place("missing-sent.log", "2025-02-21T08:00:00");

    Run run = Once({rotated, present});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // new-year.log holds two sessions and missing-sent.log two more, so 4 are delivered and
    // Sessions() shows four lines, three newlines.
    QVERIFY(run.out.contains("4 connections delivered, 0 delivered before"));
    const QString first = Sessions();
    QCOMPARE(first.count('\n'), 3);

    // The same sources again. The delivered state kept in the test folder must count all four as
    // delivered before and add no line.
    run = Once({rotated, present});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(run.out.contains("0 connections delivered, 4 delivered before"));
    QCOMPARE(Sessions(), first);
}

void TestPppd::SetModified(const QString& path, const QString& modified)
{
    QFile file(path);
    // A failed QVERIFY here marks the test as failed but returns only from this helper.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::fromString(modified, Qt::ISODate),
                             QFileDevice::FileModificationTime));
}

QStringList TestPppd::RotatedHistory()
{
    // The oldest part of the history. It gets its time before compression, and again afterwards,
    // because Gzip creates a new file.
    const QString oldest = Place("rotated-2.log", "2025-11-10T06:25:00");
    const QString compressed = m_dir->filePath("syslog.2.gz");
    // An empty list makes the caller's size check fail. The uncompressed rotated-2.log stays in
    // the folder but is never passed as a source.
    if (!Gzip(oldest, compressed))
        return {};
    SetModified(compressed, "2025-11-10T06:25:00");
    const QString older = m_dir->filePath("syslog.1");
    const QString present = m_dir->filePath("syslog");
    // Renaming keeps the modification time that Place set. The three files are thus dated Nov 10,
    // Nov 17 and Nov 20, oldest to newest.
    QFile::rename(Place("rotated-1.log", "2025-11-17T06:25:00"), older);
    QFile::rename(Place("rotated-0.log", "2025-11-20T09:10:00"), present);
    // Listed newest first, as the shell lists the names. Index 0 is the present log, which the
    // test appends to later.
    return {present, older, compressed};
}

void TestPppd::rotatedHistoryInAnyOrder()
{
    // logrotate's names, which the shell lists newest first: a link that the rotation split
    // between "syslog.2.gz" and "syslog.1", and one still up at the end of "syslog". Every order
    // gives the same sessions, in date order; when the open link ends, its whole session follows.
    const QString history = "2025-11-03T08:00:04 2025-11-03T08:40:04 1000 2000\n"
                            "2025-11-09T23:30:03 2025-11-10T07:30:03 3000 4000\n"
                            "2025-11-12T19:00:02 2025-11-12T19:20:02 5000 6000\n"
                            "2025-11-18T21:00:05 2025-11-18T21:10:05 7000 8000";
    // std::next_permutation from the sorted {0, 1, 2} visits all six orders. It returns false
    // after {2, 1, 0}, which ends the loop.
    std::vector<int> order = {0, 1, 2};
    do {
        // QtTest calls init only once per test function. It is called here by hand so each order
        // starts from an empty folder with no delivered state.
        init();
        const QStringList files = RotatedHistory();
        QCOMPARE(files.size(), 3);
        QStringList sources;
        for (const int i : order)
            sources << files[i];
        // The order under test, shown with a failing check so the failing permutation can be told
        // apart.
        const QByteArray named = sources.join(' ').toUtf8();
        Run run = Once(sources);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        // Four sessions are closed. The link still open at the end of "syslog" is neither counted
        // nor listed by a once run.
        QVERIFY2(run.out.contains("4 connections delivered, 0 delivered before"), named);
        QCOMPARE(Sessions(), history);
        const CliResult months = RunCli({"months", "--json"}, Environment());
        const QJsonArray monthList =
            QJsonDocument::fromJson(months.out).object()["months"].toArray();
        QCOMPARE(monthList.size(), 1);
        QCOMPARE(monthList[0].toObject()["year"].toInt(), 2025);
        QCOMPARE(monthList[0].toObject()["month"].toInt(), 11);
        // All four sessions start in November 2025, so there is one month. Its transmitted total
        // is 1000 + 3000 + 5000 + 7000 = 16000.
        QCOMPARE(monthList[0].toObject()["transmitted"].toInteger(), 16000);

        // A second run over the same files must find all four sessions already delivered.
        run = Once(sources);
        QVERIFY2(run.out.contains("0 connections delivered, 4 delivered before"), named);

        QFile present(files[0]);
        QVERIFY(present.open(QIODevice::Append));
        // The closing lines of pppd[2005], the link left open at the end of "syslog". Like the
        // other lines they carry no year.
        present.write("Nov 20 10:00:04 box pppd[2005]: Connection terminated.\n"
                      "Nov 20 10:00:04 box pppd[2005]: Connect time 60.0 minutes.\n"
                      "Nov 20 10:00:04 box pppd[2005]: Sent 8900000 bytes, received 120000 bytes.\n"
                      "Nov 20 10:00:05 box pppd[2005]: Exit.\n");
        present.close();
        // The new modification time lies after the appended lines.
        SetModified(files[0], "2025-11-20T10:30:00");
        run = Once(sources);
        // Only the link that has just ended is new. It is delivered with its up time of 09:00:04
        // from the earlier lines, which is 60 minutes before its end, matching its Connect time
        // line.
        QVERIFY2(run.out.contains("1 connections delivered, 4 delivered before"), named);
        QCOMPARE(Sessions(), history + "\n2025-11-20T09:00:04 2025-11-20T10:00:04 8900000 120000");
    } while (std::next_permutation(order.begin(), order.end()));
}

void TestPppd::logfileWithoutStampsIsNotHistory()
{
    // pppd's own option logfile: two links whose times nobody wrote down.
    const QString source = Place("logfile.log", "2025-04-01T08:00:00");
    const Run run = Once({source});
    // Lines without stamps cannot be dated, so the once run fails with exit code 1 and writes no
    // data file.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("without time stamps") && run.err.contains("cannot be dated"),
             run.err.constData());
    QVERIFY(!QFile::exists(m_dir->filePath("windows/Dtally.dat")));

    // A logger following it takes only what pppd writes from then on.
    QProcess logger;
    logger.setProcessEnvironment(Environment());
    // A following logger with "--from-start", polling every 20 ms. The checks below show that even
    // so, only the link appended after it started is taken, not the two already in the file.
    logger.start(
        QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr"),
        {"--source-format", "pppd", "--source", source, "--from-start", "--poll-ms", "20"});
    QVERIFY(logger.waitForStarted());
    // The position file appears once the logger is running. The test waits for it, plus a short
    // pause, before appending.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_dir->filePath("windows/Dtally.pos")), 10000);
    QTest::qWait(300);
    QFile file(source);
    QVERIFY(file.open(QIODevice::Append));
    // Written as pppd writes its own logfile, without time stamps.
    file.write("pppd 2.4.9 started by root, uid 0\nConnect: ppp0 <--> /dev/ttyUSB0\n"
               "Connection terminated.\nConnect time 0.0 minutes.\n"
               "Sent 500 bytes, received 600 bytes.\nExit.\n");
    file.close();
    // The test waits until the logger has written its Dtally.ppp file, then stops the logger
    // before reading the sessions.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_dir->filePath("windows/Dtally.ppp")), 10000);
    logger.terminate();
    QVERIFY(logger.waitForFinished(10000));
    const QStringList sessions = Sessions().split('\n');
    QCOMPARE(sessions.size(), 1);
    // The times come from the clock when the lines were read, so only the counts are compared.
    QVERIFY2(sessions[0].endsWith(" 500 600"), qPrintable(sessions[0]));
}

void TestPppd::hookOfAnUpdetachChild()
{
    // pppd with updetach: the hook runs in the child and sees its process id; pppd's log has the
    // parent's "Connect:" and the child's end. Both are the one connection.
    QProcessEnvironment env = Environment();
    // The variables pppd passes to its hooks. 600 seconds of connect time makes the hook's session
    // ten minutes long.
    env.insert("CONNECT_TIME", "600");
    env.insert("BYTES_SENT", "1000");
    env.insert("BYTES_RCVD", "2000");
    env.insert("PPPD_PID", "3305");
    const Run down = RunLogger({"--ppp-hook", "down"}, env);
    QVERIFY2(down.exitCode == 0, down.err.constData());
    // A single session, written by the hook alone, splits into exactly four fields.
    const QStringList session = Sessions().split(' ');
    QCOMPARE(session.size(), 4);
    // The CLI runs in UTC and shows times without a zone. Adding 'Z' makes the parsed times UTC,
    // so stamp() below writes the same clock times back.
    const QDateTime up = QDateTime::fromString(session[0] + 'Z', Qt::ISODate);
    const QDateTime end = QDateTime::fromString(session[1] + 'Z', Qt::ISODate);
    const auto stamp = [](const QDateTime& t) { return t.toString("yyyy-MM-ddThh:mm:ssZ"); };
    QFile log(m_dir->filePath("syslog"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    // The parent, pid 3300, logs "Connect:" four seconds before the hook's up time. The child, pid
    // 3305, whose pid the hook saw, logs the end and the same counts.
    log.write((stamp(up.addSecs(-4)) + " box pppd[3300]: Connect: ppp0 <--> /dev/ttyUSB0\n" +
               stamp(up) + " box pppd[3300]: local  IP address 10.64.64.64\n" + stamp(end) +
               " box pppd[3305]: Connection terminated.\n" + stamp(end) +
               " box pppd[3305]: Connect time 10.0 minutes.\n" + stamp(end) +
               " box pppd[3305]: Sent 1000 bytes, received 2000 bytes.\n")
                  .toUtf8());
    log.close();
    const Run once = Once({log.fileName()});
    QVERIFY2(once.exitCode == 0, once.err.constData());
    // The log's connection is matched to the hook's session. Nothing new is delivered and the
    // session list keeps a single line.
    QVERIFY2(once.out.contains("0 connections delivered, 1 delivered before"),
             once.out.constData());
    QCOMPARE(Sessions().count('\n'), 0);
}

void TestPppd::followingLoggerShowsTheOpenLink()
{
    // The link shows as soon as its "Connect:" is read. A second link that comes up and ends
    // meanwhile is written whole after the first one ends, so that each session's lines stay
    // together; a logger stopped and started again while the first is up writes nothing twice.
    const QString source = m_dir->filePath("syslog");
    const auto append = [&](const QByteArray& lines) {
        QFile file(source);
        QVERIFY(file.open(QIODevice::Append));
        file.write(lines);
    };
    // A line from another program, so the file exists before the logger starts.
    append("2025-05-02T09:59:00Z box systemd[1]: Started ppp.\n");
    const auto startLogger = [&](QProcess& logger) {
        logger.setProcessEnvironment(Environment());
        logger.start(QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr"),
                     {"--source-format", "pppd", "--source", source, "--poll-ms", "20"});
        QVERIFY(logger.waitForStarted());
        // Both loggers are started the same way, and each is waited for until its position file
        // exists.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_dir->filePath("windows/Dtally.pos")), 10000);
    };
    QProcess logger;
    startLogger(logger);
    append("2025-05-02T10:00:00Z box pppd[700]: Connect: ppp0 <--> /dev/ttyUSB0\n");
    // As soon as "Connect:" is read, the open link shows with an empty down time and zero counts.
    QTRY_COMPARE_WITH_TIMEOUT(Sessions(), QString("2025-05-02T10:00:00  0 0"), 5000);

    // The first logger stops while pppd[700] is still up. The second must pick up from its state
    // without writing the up line again.
    logger.terminate();
    QVERIFY(logger.waitForFinished(10000));
    QProcess again;
    startLogger(again);
    // A complete second link from pppd[710], which starts and ends while the first is still up.
    append("2025-05-02T10:05:00Z box pppd[710]: Connect: ppp1 <--> /dev/ttyUSB1\n"
           "2025-05-02T10:15:00Z box pppd[710]: Connection terminated.\n"
           "2025-05-02T10:15:00Z box pppd[710]: Sent 10 bytes, received 20 bytes.\n"
           "2025-05-02T10:15:01Z box pppd[710]: Exit.\n");
    QTest::qWait(500);
    // Half a second later the second link's session is still not written. It waits until the first
    // one ends.
    QCOMPARE(Sessions(), QString("2025-05-02T10:00:00  0 0"));
    append("2025-05-02T10:30:00Z box pppd[700]: Connection terminated.\n"
           "2025-05-02T10:30:00Z box pppd[700]: Sent 3000 bytes, received 4000 bytes.\n"
           "2025-05-02T10:30:01Z box pppd[700]: Exit.\n");
    // Once pppd[700] ends, both sessions show, each with its own end and counts, ordered by up
    // time.
    QTRY_COMPARE_WITH_TIMEOUT(Sessions(),
                              QString("2025-05-02T10:00:00 2025-05-02T10:30:00 3000 4000\n"
                                      "2025-05-02T10:05:00 2025-05-02T10:15:00 10 20"),
                              5000);
    again.terminate();
    QVERIFY(again.waitForFinished(10000));
    QCOMPARE(again.exitCode(), 0);
}

void TestPppd::hookEndsTheLinkThatTheLoggerShows()
{
    // The logger wrote the up line at "Connect:"; the ip-down hook, which knows the link's
    // length only from the moment the network came up, writes the rest of it, not a second
    // session; the logger then reads the closing lines and writes nothing.
    const QString source = m_dir->filePath("syslog");
    const auto append = [&](const QString& lines) {
        QFile file(source);
        QVERIFY(file.open(QIODevice::Append));
        file.write(lines.toUtf8());
    };
    const auto stamp = [](const QDateTime& t) { return t.toString("yyyy-MM-ddThh:mm:ssZ"); };
    // Times are set relative to the real clock, because the ip-down hook dates the link from the
    // current time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    append(stamp(now.addSecs(-700)) + " box systemd[1]: Started ppp.\n");
    QProcess logger;
    logger.setProcessEnvironment(Environment());
    logger.start(QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr"),
                 {"--source-format", "pppd", "--source", source, "--poll-ms", "20"});
    QVERIFY(logger.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_dir->filePath("windows/Dtally.pos")), 10000);
    // "Connect:" is logged 604 seconds ago. The hook's CONNECT_TIME of 600 therefore points to an
    // up time four seconds later.
    append(stamp(now.addSecs(-604)) + " box pppd[720]: Connect: ppp0 <--> /dev/ttyUSB0\n");
    QTRY_VERIFY_WITH_TIMEOUT(Sessions().endsWith("  0 0"), 5000);

    QProcessEnvironment env = Environment();
    env.insert("CONNECT_TIME", "600");
    env.insert("BYTES_SENT", "5000");
    env.insert("BYTES_RCVD", "6000");
    env.insert("PPPD_PID", "720");
    const Run down = RunLogger({"--ppp-hook", "down"}, env);
    QVERIFY2(down.exitCode == 0, down.err.constData());
    const QStringList session = Sessions().split(' ');
    QCOMPARE(session.size(), 4);
    // The up time stays at the logger's "Connect:" stamp, not the hook's later one. chopped(1)
    // drops the 'Z', since sessions are shown without a zone.
    QCOMPARE(session[0], stamp(now.addSecs(-604)).chopped(1));
    // The hook supplies the end and the counts.
    QCOMPARE(session.mid(2), (QStringList{"5000", "6000"}));

    // The closing lines arrive after the hook has finished. The logger must not turn them into a
    // second session.
    append(stamp(now) + " box pppd[720]: Connection terminated.\n" + stamp(now) +
           " box pppd[720]: Sent 5000 bytes, received 6000 bytes.\n" + stamp(now) +
           " box pppd[720]: Exit.\n");
    QTest::qWait(500);
    logger.terminate();
    QVERIFY(logger.waitForFinished(10000));
    // Still exactly one session after the logger had half a second to read the closing lines.
    QCOMPARE(Sessions().count('\n'), 0);
}

void TestPppd::windows95Wording()
{
    // "--system 95" switches the logger to another wording of the data file.
    const Run run = Once({Place("midnight.log", "2024-09-02T08:00:00")}, {"--system", "95"});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QFile data(m_dir->filePath("windows/Dtally.dat"));
    QVERIFY(data.open(QIODevice::ReadOnly));
    // Each entry is quoted and ends in CRLF, and dates read month-day-year with hundredths of a
    // second. The session from midnight.log becomes one start line, then received, transmitted and
    // closing lines at its end.
    QCOMPARE(data.readAll(),
             QByteArray("\"08-31-2024 23:50:14.00 - IPCP : Layer started.\"\r\n"
                        "\"09-01-2024 00:10:14.00 - Bytes Received 600\"\r\n"
                        "\"09-01-2024 00:10:14.00 - Bytes Transmittted 500\"\r\n"
                        "\"09-01-2024 00:10:14.00 - Remote access driver log closed.\"\r\n"));
    data.close();
    // Read back with the same option, the file gives the same session as the UTC row for
    // midnight.log.
    QCOMPARE(Sessions({"--system", "95"}), "2024-08-31T23:50:14 2024-09-01T00:10:14 500 600");
}

void TestPppd::hookWritesTheSessionOnceBesideTheLog()
{
    QProcessEnvironment env = Environment();
    env.insert("CONNECT_TIME", "3600");
    // 5368709120 bytes is 5 GiB, above the session log's limit of 2147483647.
    env.insert("BYTES_SENT", "5368709120");
    env.insert("BYTES_RCVD", "4321");
    env.insert("PPPD_PID", "4711");
    env.insert("PPP_IFACE", "ppp0");
    // The up hook runs first. The down hook then writes the session.
    QCOMPARE(RunLogger({"--ppp-hook", "up"}, env).exitCode, 0);
    // Taken just before the down hook, so that its down time can be checked against the clock.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const Run down = RunLogger({"--ppp-hook", "down"}, env);
    QVERIFY2(down.exitCode == 0, down.err.constData());
    // Clamping the sent count is reported on stderr with the limit.
    QVERIFY(down.err.contains("2147483647"));

    const QStringList session = Sessions().split(' ');
    QCOMPARE(session.size(), 4);
    const QDateTime up = QDateTime::fromString(session[0], Qt::ISODate);
    const QDateTime downTime = QDateTime::fromString(session[1], Qt::ISODate);
    // The up time is the down time minus CONNECT_TIME, 3600 seconds.
    QCOMPARE(up.secsTo(downTime), 3600);
    // The test's time zone is UTC.
    QVERIFY(qAbs(before.secsTo(QDateTime::fromString(session[1] + 'Z', Qt::ISODate))) <= 5);
    QCOMPARE(session[2], "2147483647");
    QCOMPARE(session[3], "4321");

    // The same connection in pppd's log: its "Connect:" line a few seconds before the link came
    // up, its end a second after the hook ran. A second hook run of it writes nothing either.
    const auto stamp = [](const QDateTime& t) { return t.toString("yyyy-MM-ddThh:mm:ssZ"); };
    QFile log(m_dir->filePath("syslog"));
    QVERIFY(log.open(QIODevice::WriteOnly));
    // The same pid, with "Connect:" four seconds before the up time and the end one second after
    // the down time. The Sent count differs from the hook's, yet the once run still finds the
    // connection already delivered.
    log.write((stamp(up.addSecs(-4)) + " box pppd[4711]: Connect: ppp0 <--> /dev/ttyUSB0\n" +
               stamp(downTime.addSecs(1)) + " box pppd[4711]: Connection terminated.\n" +
               stamp(downTime.addSecs(1)) +
               " box pppd[4711]: Sent 1073741824 bytes, received 4321 bytes.\n")
                  .toUtf8());
    log.close();
    const Run once = Once({log.fileName()});
    QVERIFY2(once.exitCode == 0, once.err.constData());
    QVERIFY(once.out.contains("0 connections delivered, 1 delivered before"));
    QCOMPARE(Sessions().count('\n'), 0);
}

void TestPppd::onceRefusedWhileALoggerRuns()
{
    // Stamps with their year and zone: the following logger's reference is the clock.
    const QString timeZone = "CET-1CEST,M3.5.0,M10.5.0/3";
    // This excerpt's stamps carry year and zone, so the following logger can date its lines
    // without the file's modification time.
    const QString source = Place("journal-offsets.log", "2025-03-31T08:00:00");
    QProcess logger;
    logger.setProcessEnvironment(Environment(timeZone));
    logger.start(QStringLiteral(DIALTALLY_BIN_DIR "/dtallywr"),
                 {"--source-format", "pppd", "--source", source, "--poll-ms", "20"});
    QVERIFY(logger.waitForStarted());
    // The running logger delivers the connection itself.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_dir->filePath("windows/Dtally.ppp")), 10000);
    const Run run = Once({source});
    // A once run on the same data is refused with exit code 1 while the following logger runs.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("another logger is already writing"), run.err.constData());
    logger.terminate();
    QVERIFY(logger.waitForFinished(10000));
    // After terminate, the following logger exits with 0.
    QCOMPARE(logger.exitCode(), 0);
    // The one session delivered by the following logger, the same as in the journal-offsets row of
    // sessionsFromLogExcerpts.
    QCOMPARE(Sessions(), "2025-03-30T00:58:12 2025-03-30T02:28:12 4242 8484");
}

void TestPppd::setupFollowsTheLogAndReadsItsHistory()
{
    // The rotated log holds a connection; the present one another, which the logger that setup
    // starts reads.
    QVERIFY(QDir(m_dir->path()).mkpath("log"));
    // Rotated history: the two sessions of interleaved.log.
    QVERIFY(QFile::rename(Place("interleaved.log", "2024-06-15T08:00:00"),
                          m_dir->filePath("log/syslog.1")));
    // The present log: one session with year and zone in its stamps.
    QVERIFY(QFile::rename(Place("journal-offsets.log", "2025-03-31T08:00:00"),
                          m_dir->filePath("log/syslog")));
    QProcessEnvironment env = Environment("CET-1CEST,M3.5.0,M10.5.0/3");
    const CliResult setup =
        RunCli({"setup-pppd", "--source", m_dir->filePath("log/syslog"), "--language", "fi"}, env);
    QVERIFY2(setup.exitCode == 0, setup.err.constData());
    // Two sessions from "syslog.1" and one from "syslog". They must be reported before the started
    // logger is announced.
    QVERIFY(setup.out.contains("3 connections delivered"));
    QVERIFY(setup.out.indexOf("3 connections delivered") < setup.out.indexOf("Started"));

    QFile settings(m_dir->filePath("windows/Dtallywr.ini"));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    // Setup stores the source, its format and the language exactly in this form.
    QCOMPARE(settings.readAll(), "[Source]\nFile=" + m_dir->filePath("log/syslog").toUtf8() +
                                     "\nFormat=pppd\nLanguage=fi\n");
    QFile entry(m_dir->filePath("config/autostart/dtallywr.desktop"));
    QVERIFY(entry.open(QIODevice::ReadOnly));
    // The autostart entry starts the logger with the same format and language.
    QVERIFY(entry.readAll().contains("--source-format pppd --language fi"));

    // The logger registers a moment after it started.
    std::vector<LoggerWindow> loggers;
    // Polls until exactly one logger has registered in the runtime folder. The result is kept for
    // closing it below.
    QTRY_VERIFY_WITH_TIMEOUT((loggers = FindLoggerWindows(m_dir->filePath("run"))).size() == 1,
                             10000);
    // Logging shows on: the adapter's option, which setup switched on, and the running logger.
    const CliResult logging = RunCli({"logging"}, env);
    QCOMPARE(logging.out.trimmed(), QByteArray("on"));
    // Closing the logger before reading the sessions. The list must then hold the two rotated
    // sessions followed by the present one, in date order.
    QVERIFY(CloseLoggerWindow(loggers.front()));
    QCOMPARE(Sessions(), "2024-06-14T18:00:04 2024-06-14T18:20:00 3000 4000\n"
                         "2024-06-14T18:10:03 2024-06-14T18:20:00 1000 2000\n"
                         "2025-03-30T00:58:12 2025-03-30T02:28:12 4242 8484");
}

void TestPppd::setupInstallsHooksThatPppdRuns()
{
    const QString pppDir = m_dir->filePath("ppp");
    const CliResult setup =
        RunCli({"setup-pppd", "--install-hooks", "--ppp-dir", pppDir}, Environment());
    QVERIFY2(setup.exitCode == 0, setup.err.constData());
    // Setup installs one executable script each under ip-up.d and ip-down.d and prints its path.
    for (const char* phase : {"up", "down"}) {
        const QString script = QStringLiteral("%1/ip-%2.d/dialtally").arg(pppDir, phase);
        QVERIFY(QFileInfo(script).isExecutable());
        QVERIFY(setup.out.contains(script.toUtf8()));
    }

    // As pppd runs them: its environment, no folders of ours.
    QProcessEnvironment pppd;
    // Only pppd's path, a zone and the hook variables. None of the test environment's variables
    // are passed.
    pppd.insert("PATH", "/usr/sbin:/usr/bin:/sbin:/bin");
    pppd.insert("TZ", "UTC0");
    pppd.insert("CONNECT_TIME", "125");
    pppd.insert("BYTES_SENT", "1000");
    pppd.insert("BYTES_RCVD", "20000");
    pppd.insert("PPPD_PID", "321");
    // Up, then down, as pppd runs them. Each script must exit with 0.
    for (const char* phase : {"up", "down"}) {
        QProcess script;
        script.setProcessEnvironment(pppd);
        script.start(QStringLiteral("%1/ip-%2.d/dialtally").arg(pppDir, phase), {});
        QVERIFY(script.waitForFinished(30000));
        QVERIFY2(script.exitCode() == 0, script.readAllStandardError().constData());
    }
    const QStringList session = Sessions().split(' ');
    QCOMPARE(session.size(), 4);
    // The session written by the scripts is found by the CLI in the test environment. Its up and
    // down times lie CONNECT_TIME, 125 seconds, apart.
    QCOMPARE(QDateTime::fromString(session[0], Qt::ISODate)
                 .secsTo(QDateTime::fromString(session[1], Qt::ISODate)),
             125);
    QCOMPARE(session.mid(2), (QStringList{"1000", "20000"}));
}

QTEST_GUILESS_MAIN(TestPppd)
#include "test_pppd.moc"
