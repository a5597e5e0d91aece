/*
 * Drives a LinkSessions logger through scripted link events: up, sample, down, restart,
 * confirmation and finish, with a delivery after each event. It then checks the result as the real
 * update reads it: LoadSessions builds the session log from the handover files in a temporary
 * folder. init empties that folder and starts a fresh logger for every row. Run turns the script
 * into calls, and SessionsInLog turns the loaded sessions into "UP-DOWN RX/TX" strings counted in
 * seconds from kBase. Problems the logger reports collect in m_reports. The last two tests read
 * the data file, ledger and position file directly.
 */
#include "log/linksessions.h"
#include "log/update.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

using namespace dialtally;

namespace {

// Every time in these tests is an offset from this moment, so the expected strings stay small
// numbers.
const DateTime kBase = *MakeDateTime(2026, 12, 13, 10, 0, 0);

// At(9) is kBase.seconds + 9, the moment that "9" means in a script.
DateTime At(int second)
{
    return DateTime{kBase.seconds + second};
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A missing file reads as an empty array, so a comparison fails instead of the test stopping.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The core of every link source, driven by a script of what a source tells, checked through the
// real update: the sessions that the session log builds from the data file.
class TestLinkSessions : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The paths of the data, ledger and position files, set in init from the "windows" folder.
    HandoverFiles m_files;
    // Resetting this pointer is how a script ends the logger as if the process died; only what is
    // on disk survives.
    std::unique_ptr<LinkSessions> m_sessions;
    // Filled by the report callback, so the clamping row can check the one warning it expects.
    QStringList m_reports;

    QString WindowsDir() const { return m_dir.filePath(QStringLiteral("windows")); }

    void StartLogger()
    {
        // The callback captures this, so reports from a logger started again by "restart" land in
        // the same list.
        m_sessions = std::make_unique<LinkSessions>(
            m_files, AdapterWording{},
            [this](const std::string& problem) { m_reports << QString::fromStdString(problem); });
        std::string error;
        // Start must succeed before any event is fed; its error text becomes the failure message.
        QVERIFY2(m_sessions->Start(&error), error.c_str());
    }

    // "up L SECOND RX TX", "sample L SECOND RX TX", "down L SECOND [RX TX]", "restart",
    // "confirmed" (the source's first look is done), "finish SECOND"; each event is followed by a
    // delivery at its second, as the logger's loop does.
    void Run(const QString& script)
    {
        // Steps are split on ';' and each is simplified, so extra blanks between words never
        // produce empty words.
        for (const QString& step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList w = step.simplified().split(QLatin1Char(' '));
            const QString& op = w.at(0);
            if (op == QLatin1String("restart")) {
                // The old logger is destroyed before the new one starts, so both never hold the
                // files at once.
                m_sessions.reset();
                StartLogger();
                continue;
            }
            if (op == QLatin1String("confirmed")) {
                // In the rows here, a link that was not reported up again before this step ends at
                // its last sample, as "restarted after down" expects 0-4 500/0.
                m_sessions->EndUnconfirmed();
                continue;
            }
            if (op == QLatin1String("finish")) {
                QVERIFY(m_sessions->Finish(At(w.at(1).toInt())));
                continue;
            }
            const std::string link = w.at(1).toStdString();
            const DateTime time = At(w.at(2).toInt());
            // Counters exist only when a step carries both RX and TX. A bare "down A 9" passes
            // nullopt, and the "removed" row expects the last sample to count. Up and sample
            // dereference the value, so their steps must always carry both.
            const auto counters = [&]() -> std::optional<LinkCounters> {
                if (w.size() < 5)
                    return std::nullopt;
                return LinkCounters{w.at(3).toULongLong(), w.at(4).toULongLong()};
            }();
            // The link name doubles as the interface name, with an empty instance, the same order
            // as the fields of KeptLink.
            if (op == QLatin1String("up"))
                m_sessions->Up({link, {}, link}, time, *counters);
            else if (op == QLatin1String("sample"))
                m_sessions->Sample(link, time, *counters);
            else if (op == QLatin1String("down"))
                m_sessions->Down(link, time, counters);
            else
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            // Every event is followed by a delivery at its own second, as the logger's loop does.
            QVERIFY(m_sessions->Deliver(time));
        }
    }

    // "UP-DOWN RX/TX" per session, seconds from the base.
    QStringList SessionsInLog()
    {
        // The program folder is the temporary root, where SesLog.log lives; the progress callback
        // ignores its value.
        const UpdateSettings settings{WindowsDir(), m_dir.path(), Dialect::Windows98, [](int) {}};
        QStringList out;
        for (const SessionRecord& s : LoadSessions(nullptr, settings)) {
            // Sessions without an up time are left out of the list.
            if (!s.vUp)
                continue;
            // A session with no down time prints "open", e.g. "0-open 0/0".
            out << QStringLiteral("%1-%2 %3/%4")
                       .arg(s.vUp->seconds - kBase.seconds)
                       .arg(s.vDown ? QString::number(s.vDown->seconds - kBase.seconds)
                                    : QStringLiteral("open"))
                       .arg(s.lRx)
                       .arg(s.lTx);
        }
        return out;
    }

private slots:
    void init()
    {
        // The same temporary folder serves every row, so init deletes what the previous row left
        // before starting a new logger.
        QVERIFY(m_dir.isValid());
        QDir().mkpath(WindowsDir());
        m_files = HandoverFiles::InFolder(QFile::encodeName(WindowsDir()).toStdString());
        QFile::remove(QString::fromStdString(m_files.data));
        QFile::remove(QString::fromStdString(m_files.ledger));
        QFile::remove(QString::fromStdString(m_files.position));
        QFile::remove(m_dir.filePath(QStringLiteral("SesLog.log")));
        m_reports.clear();
        StartLogger();
    }

    // The logger goes before the next init deletes its files.
    void cleanup() { m_sessions.reset(); }

    void sessions_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("expected");
        // clang-format off
        QTest::newRow("up and down")
            << "up A 0 1000 500; sample A 4 3000 900; down A 9 4000 1200; finish 20"
            << QStringList{"0-9 3000/700"};
        // With no counters at the down, the last sample counts: 3000-1000 = 2000 and 900-500 =
        // 400.
        QTest::newRow("removed: the last sample counts")
            << "up A 0 1000 500; sample A 4 3000 900; down A 9; finish 20"
            << QStringList{"0-9 2000/400"};
        // The counter falls to 200 at second 8. The pieces are 2000 + 200 + (700-200) = 2700
        // received and 400 + 100 + 200 = 700 sent.
        QTest::newRow("counter reset: the pieces are added")
            << "up A 0 1000 500; sample A 4 3000 900; sample A 8 200 100; down A 12 700 300; finish 20"
            << QStringList{"0-12 2700/700"};
        // B counts 600-100 = 500 and 300-100 = 200. It is listed after A, which started first.
        QTest::newRow("two links at once: the second follows the first whole")
            << "up A 0 0 0; up B 5 100 100; down B 10 600 300; down A 20 50 40; finish 30"
            << QStringList{"0-20 50/40", "5-10 500/200"};
        // The counters at the new up equal those at the down, so nothing is counted twice and the
        // total stays 300/30.
        QTest::newRow("down and up in the same second: one session")
            << "up A 0 0 0; down A 5 100 10; up A 5 100 10; down A 9 300 30; finish 20"
            << QStringList{"0-9 300/30"};
        // The second session counts from its own up: 300-100 = 200 and 30-10 = 20.
        QTest::newRow("down and up a second apart: two sessions")
            << "up A 0 0 0; down A 5 100 10; up A 6 100 10; down A 9 300 30; finish 20"
            << QStringList{"0-5 100/10", "6-9 200/20"};
        // The up after the restart continues the session: 2000-1000 = 1000 over 0 to 9.
        QTest::newRow("restarted while up: the same session")
            << "up A 0 1000 0; sample A 4 1500 0; restart; up A 7 1800 0; confirmed; down A 9 2000 0; finish 20"
            << QStringList{"0-9 1000/0"};
        QTest::newRow("restarted after down: over at the last sample")
            << "up A 0 1000 0; sample A 4 1500 0; restart; confirmed; finish 20"
            << QStringList{"0-4 500/0"};
        // A, still up across the restart, keeps its whole count 90/9; B closed before it.
        QTest::newRow("restarted while the second link waits")
            << "up A 0 0 0; up B 2 0 0; down B 4 50 5; restart; up A 6 70 7; confirmed; down A 8 90 9; finish 20"
            << QStringList{"0-8 90/9", "2-4 50/5"};
        // 5000000000 is above 2147483647, the largest 32-bit signed value, so the log holds the
        // clamp and the warning is reported.
        QTest::newRow("beyond 32 bits: clamped")
            << "up A 0 0 0; down A 9 5000000000 1; finish 20"
            << QStringList{"0-9 2147483647/1"};
        // clang-format on
    }

    void sessions()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, expected);
        Run(script);
        QCOMPARE(SessionsInLog(), expected);
        // Only the clamping row expects a report; the other rows leave m_reports unchecked.
        if (QByteArray(QTest::currentDataTag()).startsWith("beyond"))
            QCOMPARE(m_reports, QStringList{QString::fromStdString(ClampedBytesWarning())});
    }

    // A window following the log sees the session running: its up line is in the data file at
    // once, and the ledger names it by its link, so that two links never take each other's line.
    void upLineAtOnceAndLedgerByLink()
    {
        // The expected files hold a single line each, and the ledger entry names wwan0, so usb0's
        // up at second 1 adds nothing to either. The log shows one open session.
        Run(QStringLiteral("up wwan0 0 0 0; up usb0 1 0 0"));
        QCOMPARE(
            ReadFile(QString::fromStdString(m_files.data)),
            QByteArray("\"12-13-2026 10:00:00.00 - Microsoft Dial Up Agapter log opened.\"\r\n"));
        QCOMPARE(ReadFile(QString::fromStdString(m_files.ledger)),
                 QByteArray("link:wwan0 2026-12-13T10:00:00 -\n"));
        QCOMPARE(SessionsInLog(), QStringList{"0-open 0/0"});
    }

    // A batch cut short by the logger's death is taken back with the sessions it carried as they
    // were before it: they are written again, whole and once.
    void batchCutShortIsWrittenAgain()
    {
        // A is up at 0 and down at 5 with 100/10; the delivery at 7 writes its rest.
        Run(QStringLiteral("up A 0 0 0; down A 5 100 10"));
        QVERIFY(m_sessions->Deliver(At(7)));
        m_sessions.reset();
        // As if the logger had died after appending A's rest, before confirming the batch.
        const QByteArray data = ReadFile(QString::fromStdString(m_files.data));
        const QByteArray ledger = ReadFile(QString::fromStdString(m_files.ledger));
        std::optional<LoggerPosition> position = ReadLoggerPosition(m_files.position);
        QVERIFY(position);
        // After the full delivery the position keeps no link.
        QVERIFY(position->source.links.empty());
        // The byte lengths of the first line of the data file and of the ledger. The forged batch
        // begins after them, so everything later counts as unconfirmed.
        const int upLength = data.indexOf('\n') + 1;
        const int ledgerUp = ledger.indexOf('\n') + 1;
        // A as it stood before the batch: counted 100/10, sampled and down at 5.
        const KeptLink kept{.link = "A",
                            .instance = {},
                            .interfaceName = "A",
                            .up = At(0),
                            .sampled = At(5),
                            .received = 100,
                            .sent = 10,
                            .counterReceived = 100,
                            .counterSent = 10,
                            .down = At(5)};
        // The device and inode identify the data file that the unconfirmed batch belongs to.
        struct stat info;
        QCOMPARE(::stat(m_files.data.c_str(), &info), 0);
        SourcePlace before;
        before.links = {kept};
        // The source place is set to the state before the batch. The batch is recorded from
        // upLength in the data file and ledgerUp in the ledger, with an empty place after it.
        QVERIFY(WriteLoggerPosition(m_files.position,
                                    {before, UnconfirmedBatch{info.st_dev, info.st_ino, upLength,
                                                              SourcePlace(), ledgerUp}}));
        // On start the logger takes back the batch. finish then writes A again, and the data file
        // must equal the saved copy byte for byte: A once, not twice.
        StartLogger();
        QVERIFY(m_sessions->Finish(At(9)));
        QCOMPARE(ReadFile(QString::fromStdString(m_files.data)), data);
        QCOMPARE(SessionsInLog(), QStringList{"0-5 100/10"});
    }
};

QTEST_GUILESS_MAIN(TestLinkSessions)
#include "test_linksessions.moc"
