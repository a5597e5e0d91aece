// The session log stays in the order of the sessions' start whatever order the connections
// arrive in: data files written by hand, delivered one after another, each moved in by
// dialtally-cli update, and what sessions and months then show.

#include "log/sessionlog.h"
#include "support/runcli.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace dialtally;

namespace {

// A connection as "yyyy-MM-ddThh:mm minutes transmitted"; the received bytes are ten times that.
struct Link {
    QDateTime up;
    int minutes = 0;
    int transmitted = 0;
};

// Splits on single spaces: word 0 is the ISO start, word 1 the minutes, and word 2 the transmitted
// count, which is 100 when absent; e.g. "2026-01-05T20:00 30 1" gives 20:00, 30 minutes, 1 byte.
// At least two words are expected.
Link ParseLink(const QString& text)
{
    const QStringList words = text.split(' ');
    return {QDateTime::fromString(words[0], Qt::ISODate), words[1].toInt(),
            words.value(2, "100").toInt()};
}

// The format's "00" after the seconds is literal text, so 2026-01-05 20:00 gives "01-05-2026
// 20:00:00.00 - message" in quotes, ending in CRLF.
QByteArray Field(const QDateTime& time, const QString& message)
{
    return '"' + time.toString("MM-dd-yyyy hh:mm:ss.00").toLatin1() + " - " + message.toLatin1() +
           "\"\r\n";
}

// The Windows 95 adapter's lines of one connection.
QByteArray AdapterLines(const Link& link)
{
    // The counters are logged at the disconnect, e.g. 20:00 plus 30 minutes gives 20:30, with
    // received set to ten times transmitted.
    const QDateTime down = link.up.addSecs(link.minutes * 60);
    return Field(link.up, "IPCP : Layer started.") + Field(link.up.addSecs(3), "IPCP : Layer up.") +
           Field(down, QStringLiteral("Bytes Received %1").arg(link.transmitted * 10)) +
           Field(down, QStringLiteral("Bytes Transmittted %1").arg(link.transmitted)) +
           Field(down, "Remote access driver log closed.");
}

// "UP transmitted" per session.
QStringList SessionUps(const QByteArray& json)
{
    // The transmitted count serves as each link's label, so the list shows which delivered link
    // ended up in which place, e.g. "2026-01-05T20:00:00 1". JSON that does not parse gives an
    // empty array and so an empty list.
    QStringList ups;
    for (const QJsonValue& value : QJsonDocument::fromJson(json).array()) {
        const QJsonObject s = value.toObject();
        ups << QStringLiteral("%1 %2").arg(s["up"].toString()).arg(s["transmitted"].toInteger());
    }
    return ups;
}

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so a missing file and an empty one compare
    // alike.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestCliLogOrder : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row, so every row starts with an empty folder that has
    // only the windows subfolder the data file goes into.
    void init();
    void sessionsStandInOrderOfStart_data();
    void sessionsStandInOrderOfStart();
    void periodsAndMonthsAfterAnOlderFile();
    void sortLogPutsAnOldLogInOrder();

private:
    // TZ=UTC0 makes the times written into the data file read back unchanged, so the expected ISO
    // strings need no offset.
    CliResult Run(const QStringList& args) const;
    // Writes the links as the logger's data file and runs the update.
    bool Deliver(const QStringList& links);
    QString LogPath() const { return m_dir->filePath("SesLog.log"); }

    // Replaced in init; the previous QTemporaryDir is destroyed then and removes its folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCliLogOrder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath("windows"));
}

CliResult TestCliLogOrder::Run(const QStringList& args) const
{
    QProcessEnvironment env = TestEnvironment(QDir(m_dir->path()));
    env.insert("DIALTALLY_SYSTEM", "95");
    env.insert("TZ", "UTC0");
    return RunCli(args, env);
}

bool TestCliLogOrder::Deliver(const QStringList& links)
{
    QByteArray data;
    for (const QString& link : links)
        data += AdapterLines(ParseLink(link));
    // Opening for writing truncates, so each delivery's data file holds only that delivery's
    // links.
    if (!WriteAll(m_dir->filePath("windows/Dtally.dat"), data))
        return false;
    const CliResult update = Run({"update"});
    // The update's stderr is printed only when it fails, to show why Deliver returned false.
    if (update.exitCode != 0)
        qWarning("%s", update.err.constData());
    return update.exitCode == 0;
}

void TestCliLogOrder::sessionsStandInOrderOfStart_data()
{
    // Each element of "deliveries" is one data file, delivered and updated in turn; "expected" is
    // the session list afterwards.
    QTest::addColumn<QList<QStringList>>("deliveries");
    QTest::addColumn<QStringList>("expected");

    QStringList long_;
    // 28 days by 5 hours gives 140 links of 20 minutes each; the label day*100+hour, e.g. 309 for
    // day 3 at 09:00, keeps every label distinct.
    for (int day = 1; day <= 28; ++day) {
        for (int hour = 8; hour < 13; ++hour)
            long_ << QStringLiteral("2026-02-%1T%2:00 20 %3")
                         .arg(day, 2, 10, QChar('0'))
                         .arg(hour, 2, 10, QChar('0'))
                         .arg(day * 100 + hour);
    }
    // The link delivered last starts on 31 January, before every February link, so it has to land
    // first, ahead of all 140.
    QStringList longExpected = {"2026-01-31T23:00:00 7"};
    for (const QString& link : long_) {
        const Link l = ParseLink(link);
        longExpected << QStringLiteral("%1 %2").arg(l.up.toString(Qt::ISODate)).arg(l.transmitted);
    }

    // clang-format off
    QTest::newRow("older file after a newer one")
        << QList<QStringList>{{"2026-01-05T20:00 30 1", "2026-01-11T21:00 10 2"},
                              {"2025-12-10T19:00 60 3", "2025-12-20T18:00 5 4"}}
        << QStringList{"2025-12-10T19:00:00 3", "2025-12-20T18:00:00 4",
                       "2026-01-05T20:00:00 1", "2026-01-11T21:00:00 2"};
    // The 10:05 link of 5 minutes ends at 10:10, before the 10:00 link of 30 minutes ends at
    // 10:30; arrival and disconnect order both disagree with the order of start.
    QStringList concurrentExpected = {"2026-01-05T10:00:00 1", "2026-01-05T10:05:00 2"};
    QTest::newRow("two links at once, the later one ends first")
        << QList<QStringList>{{"2026-01-05T10:05 5 2"}, {"2026-01-05T10:00 30 1"}}
        << concurrentExpected;
    QTest::newRow("one data file out of order")
        << QList<QStringList>{{"2026-01-11T21:00 10 2", "2026-01-05T20:00 30 1"}}
        << QStringList{"2026-01-05T20:00:00 1", "2026-01-11T21:00:00 2"};
    // The second delivery's 10 December link must go between the first and the second session
    // already in the log.
    QTest::newRow("between sessions of the log")
        << QList<QStringList>{{"2025-12-01T08:00 5 1", "2025-12-20T08:00 5 3", "2026-01-05T08:00 5 4"},
                              {"2025-12-10T08:00 5 2"}}
        << QStringList{"2025-12-01T08:00:00 1", "2025-12-10T08:00:00 2",
                       "2025-12-20T08:00:00 3", "2026-01-05T08:00:00 4"};
    // Links 1 and 3 share the 10:00 start and stay in delivery order, after link 2, which starts
    // at 09:00.
    QTest::newRow("the same start keeps the order of arrival")
        << QList<QStringList>{{"2026-01-05T10:00 5 1"}, {"2026-01-05T09:00 5 2"},
                              {"2026-01-05T10:00 9 3"}}
        << QStringList{"2026-01-05T09:00:00 2", "2026-01-05T10:00:00 1", "2026-01-05T10:00:00 3"};
    QTest::newRow("before every session of a long log")
        << QList<QStringList>{long_, {"2026-01-31T23:00 30 7"}} << longExpected;
    QTest::newRow("in order")
        << QList<QStringList>{{"2025-12-01T08:00 5 1"}, {"2025-12-02T08:00 5 2"}}
        << QStringList{"2025-12-01T08:00:00 1", "2025-12-02T08:00:00 2"};
    // clang-format on
}

void TestCliLogOrder::sessionsStandInOrderOfStart()
{
    QFETCH(QList<QStringList>, deliveries);
    QFETCH(QStringList, expected);
    for (const QStringList& links : deliveries)
        QVERIFY(Deliver(links));
    // --no-update keeps the listing from taking in the data file again, so only the deliveries'
    // updates count.
    const CliResult sessions = Run({"sessions", "--json", "--no-update"});
    QCOMPARE(sessions.exitCode, 0);
    QCOMPARE(SessionUps(sessions.out), expected);
    // The update's own file for the rewrite is gone, and the backup of the user's last deletion
    // is not the update's to make.
    QVERIFY(!QFile::exists(m_dir->filePath("windows/Dtally.ord")));
    QVERIFY(!QFile::exists(m_dir->filePath("SesLog.bak")));
}

void TestCliLogOrder::periodsAndMonthsAfterAnOlderFile()
{
    // The rotated syslog read after the present one: December arrives after January.
    QVERIFY(Deliver({"2026-01-05T20:00 30 1", "2026-01-11T21:00 10 2"}));
    // Each delivery replaces the data file, so December reaches the log only after January's
    // sessions are already there.
    QVERIFY(Deliver({"2025-12-10T19:00 60 3", "2025-12-20T18:00 5 4"}));

    const CliResult december =
        Run({"sessions", "--json", "--from", "2025-12-01", "--to", "2025-12-31"});
    QCOMPARE(december.exitCode, 0);
    QCOMPARE(SessionUps(december.out),
             (QStringList{"2025-12-10T19:00:00 3", "2025-12-20T18:00:00 4"}));

    // December adds up to 60+5=65 minutes and January to 30+10=40, with the month printed without
    // a leading zero ("2026-1").
    const CliResult months = Run({"months", "--json"});
    QCOMPARE(months.exitCode, 0);
    QStringList shown;
    for (const QJsonValue& m : QJsonDocument::fromJson(months.out)["months"].toArray())
        shown << QStringLiteral("%1-%2 %3")
                     .arg(m["year"].toInt())
                     .arg(m["month"].toInt())
                     .arg(m["minutes"].toInt());
    QCOMPARE(shown, (QStringList{"2025-12 65", "2026-1 40"}));
}

void TestCliLogOrder::sortLogPutsAnOldLogInOrder()
{
    // A log that an older version appended out of order: January, then December.
    QVERIFY(Deliver({"2026-01-05T20:00 30 1"}));
    // The first log, holding only January, is kept and removed, so the December delivery starts a
    // log of its own.
    const QByteArray january = ReadAll(LogPath());
    QVERIFY(QFile::remove(LogPath()));
    QVERIFY(Deliver({"2025-12-10T19:00 60 2"}));
    const QByteArray december = ReadAll(LogPath());
    QVERIFY(!january.isEmpty() && !december.isEmpty());
    // January's records followed by December's make the out-of-order log.
    const QByteArray outOfOrder = january + december;
    QVERIFY(WriteAll(LogPath(), outOfOrder));
    // An existing backup shows whether sort-log replaces it.
    QVERIFY(WriteAll(m_dir->filePath("SesLog.bak"), "older backup"));

    // Without --yes the sort exits 2 and the log stays byte for byte as it was.
    const CliResult refused = Run({"sort-log"});
    QCOMPARE(refused.exitCode, 2);
    QCOMPARE(ReadAll(LogPath()), outOfOrder);

    const CliResult sorted = Run({"sort-log", "--yes"});
    QVERIFY2(sorted.exitCode == 0, sorted.err.constData());
    QVERIFY(sorted.err.contains("2 sessions changed their place"));
    // The sorted log is the two sessions' own bytes swapped, December first.
    QCOMPARE(ReadAll(LogPath()), december + january);
    QCOMPARE(ReadAll(m_dir->filePath("SesLog.bak")), outOfOrder);

    // In order now: nothing is written, the backup stays the log before the sort.
    const CliResult again = Run({"sort-log", "--yes"});
    QCOMPARE(again.exitCode, 0);
    QVERIFY(again.err.contains("in order; nothing was changed"));
    // The second run writes nothing, so the backup still holds the log as it stood before the
    // first sort.
    QCOMPARE(ReadAll(m_dir->filePath("SesLog.bak")), outOfOrder);
    // A listing that may update first still shows the two sessions once each, labels 2 then 1.
    const CliResult sessions = Run({"sessions", "--json"});
    QCOMPARE(SessionUps(sessions.out),
             (QStringList{"2025-12-10T19:00:00 2", "2026-01-05T20:00:00 1"}));
}

QTEST_GUILESS_MAIN(TestCliLogOrder)
#include "test_cli_logorder.moc"
