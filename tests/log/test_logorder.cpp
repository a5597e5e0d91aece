// The order of the session log: which runs of events move as one session, and how an update that
// was killed while it rewrote the log's tail finishes.

#include "log/logorder.h"
#include "log/sessionlog.h"
#include "log/update.h"
#include "log/updatejournal.h"
#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace dialtally;

namespace {

// "HH:MM code" words separated by blanks, all on 5 January 2026, value 0.
EventList Events(const QString& text)
{
    // Each word is "HH:MM/code" with an optional "/value" that defaults to 0 through parts.value.
    // "10:01/101/7" is 10:01:00, code 101, value 7. Seconds are always zero.
    EventList events;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = word.split('/');
        const QStringList clock = parts[0].split(':');
        events.push_back(MakeEvent(*MakeDateTime(2026, 1, 5, clock[0].toInt(), clock[1].toInt(), 0),
                                   static_cast<std::int16_t>(parts[1].toInt()),
                                   parts.value(2, "0").toInt()));
    }
    return events;
}

// Writes events back in the form Events reads, omitting a zero value. Words(Events(x)) therefore
// gives x back for every script here.
QString Words(const EventList& events)
{
    QStringList words;
    for (const LogEvent& event : events) {
        const CivilTime time = ToCivil(*EventTime(event));
        QString word = QStringLiteral("%1:%2/%3")
                           .arg(time.hour, 2, 10, QChar('0'))
                           .arg(time.minute, 2, 10, QChar('0'))
                           .arg(event.iCode);
        if (event.lValue != 0)
            word += QStringLiteral("/%1").arg(event.lValue);
        words << word;
    }
    return words.join(' ');
}

// Concatenates the encoded records in order, the same bytes a session log file holds.
QByteArray Bytes(const EventList& events)
{
    QByteArray bytes;
    for (const LogEvent& event : events) {
        const LogRecordBytes record = EncodeRecord(event);
        bytes.append(reinterpret_cast<const char*>(record.data()), qsizetype(record.size()));
    }
    return bytes;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    // A missing file gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestLogOrder : public QObject {
    Q_OBJECT
private slots:
    void sessionsMoveWhole_data();
    void sessionsMoveWhole();
    void interruptedRewriteIsFinished_data();
    void interruptedRewriteIsFinished();
    void lateSessionKeepsItsLaterLines_data();
    void lateSessionKeepsItsLaterLines();
};

void TestLogOrder::sessionsMoveWhole_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("sorted");
    // clang-format off
    QTest::newRow("closed sessions by their start")
        << "11:00/13 11:01/101/5 11:01/2 10:00/13 10:01/101/7 10:01/2"
        << "10:00/13 10:01/101/7 10:01/2 11:00/13 11:01/101/5 11:01/2";
    // 11:00/13 has no end; it and the 10:00 session it runs into move as one block, placed before
    // the 12:00 session.
    QTest::newRow("a session without end moves with the one that closes it")
        << "12:00/13 12:01/2 11:00/13 10:00/13 10:05/2"
        << "11:00/13 10:00/13 10:05/2 12:00/13 12:01/2";
    // The trailing 257 event closes no session, so it stays at the end though its time is
    // earliest.
    QTest::newRow("an open session at the end stays last")
        << "11:00/13 11:01/2 10:00/257"
        << "11:00/13 11:01/2 10:00/257";
    // The 09:00 counter before any start stays in front. The 11:00 session stays first behind it,
    // and only the sessions after it are sorted.
    QTest::newRow("what stands before the first start keeps the first session first")
        << "09:00/101/3 11:00/13 11:01/2 10:00/13 10:01/2 08:00/13 08:01/2"
        << "09:00/101/3 11:00/13 11:01/2 08:00/13 08:01/2 10:00/13 10:01/2";
    // The code 12 and 101 records after each session's code 2 move along with that session.
    QTest::newRow("counters after the end stay with their session")
        << "11:00/13 11:05/12 11:05/101/9 11:05/2 10:00/13 10:05/12 10:05/101/4 10:05/2"
        << "10:00/13 10:05/12 10:05/101/4 10:05/2 11:00/13 11:05/12 11:05/101/9 11:05/2";
    // clang-format on
}

void TestLogOrder::sessionsMoveWhole()
{
    QFETCH(QString, log);
    QFETCH(QString, sorted);
    EventList events = Events(log);
    // The sessions are built before sorting, so afterwards each can be compared with itself.
    const SessionList before = BuildSessions(events);
    SortSessionsByStart(events);
    QCOMPARE(Words(events), sorted);
    // SessionsInOrder must accept what SortSessionsByStart produced.
    QVERIFY(SessionsInOrder(events));
    // Every session is the same as before, only its place changed.
    SessionList after = BuildSessions(events);
    QCOMPARE(after.size(), before.size());
    // Each original session must reappear with the same up, down and both counters.
    for (const SessionRecord& s : before) {
        const auto same = [&s](const SessionRecord& t) {
            return t.vUp == s.vUp && t.vDown == s.vDown && t.lRx == s.lRx && t.lTx == s.lTx;
        };
        QVERIFY(std::find_if(after.begin(), after.end(), same) != after.end());
    }
}

void TestLogOrder::interruptedRewriteIsFinished_data()
{
    QTest::addColumn<bool>("orderFileWhole");
    QTest::newRow("killed while rewriting the tail") << true;
    QTest::newRow("killed while writing the order file") << false;
}

void TestLogOrder::interruptedRewriteIsFinished()
{
    QFETCH(bool, orderFileWhole);
    QTemporaryDir dir;
    const QString windows = dir.filePath("windows");
    QVERIFY(QDir().mkpath(windows));
    const QString logPath = dir.filePath("SesLog.log");
    const EventList old = Events("10:00/13 10:05/2 12:00/13 12:05/2");
    const EventList late = Events("11:00/13 11:05/2");
    const EventList inOrder = Events("10:00/13 10:05/2 11:00/13 11:05/2 12:00/13 12:05/2");
    // The late session's data-file lines, left in Dtally.wrk as an update in progress keeps them.
    const QByteArray work = "\"01-05-2026 11:00:00.00 - IPCP : Layer started.\"\r\n"
                            "\"01-05-2026 11:05:00.00 - Remote access driver log closed.\"\r\n";

    // The update appended, wrote the order file and had rewritten half of the tail when it was
    // killed: the log holds neither the old tail nor the sorted one.
    QByteArray log = Bytes(old) + Bytes(late);
    // The sorted log from its third record on: 11:00/13 11:05/2 12:00/13 12:05/2, the tail that
    // the rewrite replaces.
    const QByteArray sortedTail = Bytes(inOrder).mid(2 * kLogRecordSize);
    // Only the first tail record is overwritten. The log reads 10:00/13 10:05/2 11:00/13 12:05/2
    // 11:00/13 11:05/2, neither the old tail nor the sorted one.
    log.replace(2 * kLogRecordSize, kLogRecordSize, sortedTail.left(kLogRecordSize));
    QVERIFY(WriteFile(logPath, log));
    QVERIFY(WriteFile(windows + "/Dtally.wrk", work));
    dev_t device;
    ino_t inode;
    QVERIFY(FileIdentity(QFile::encodeName(logPath).toStdString(), device, inode));
    // The journal names the log, its identity and the length of the old log, where the interrupted
    // update's append began.
    QVERIFY(WriteUpdateJournal(QFile::encodeName(windows + "/Dtally.jnl").toStdString(),
                               {QFile::encodeName(logPath).toStdString(), device, inode,
                                static_cast<off_t>(Bytes(old).size())}));
    // The header carries the log's device and inode, where the tail starts (two records in) and
    // the log's full length, followed by the sorted tail.
    const QByteArray header = QStringLiteral("dialtally order 1 %1 %2 %3 %4\n")
                                  .arg(device)
                                  .arg(inode)
                                  .arg(2 * kLogRecordSize)
                                  .arg(log.size())
                                  .toLatin1();
    QByteArray order = header + sortedTail;
    // Here the order file is cut 5 bytes short and left under the .new name, and the log is put
    // back unsorted. The update must finish from the journal alone.
    if (!orderFileWhole) {
        // Only the aside file was begun; and the log was not touched yet.
        order.chop(5);
        QVERIFY(WriteFile(logPath, Bytes(old) + Bytes(late)));
        QVERIFY(WriteFile(windows + "/Dtally.ord.new", order));
    } else {
        QVERIFY(WriteFile(windows + "/Dtally.ord", order));
    }

    UpdateSettings settings;
    settings.windowsDir = windows;
    settings.programDir = dir.path();
    settings.dialect = Dialect::Windows95;
    UpdateReport report;
    QVERIFY2(UpdateSessionLog(settings, &report), qPrintable(report.error));
    // Both rows must end with the log fully sorted.
    QCOMPARE(ReadFile(logPath), Bytes(inOrder));
    // A finished update leaves none of its work files behind.
    for (const char* name : {"Dtally.wrk", "Dtally.jnl", "Dtally.ord", "Dtally.ord.new"})
        QVERIFY2(!QFile::exists(windows + '/' + name), name);
}

void TestLogOrder::lateSessionKeepsItsLaterLines_data()
{
    // Each update's data file: "HH:MM message" lines of 5 January 2026, separated by '|'.
    QTest::addColumn<QStringList>("updates");
    QTest::addColumn<QString>("log");
    // The data-file lines of a session between the two in the log, and of one after them; they
    // become code 13 and code 2 records.
    const QString late = "11:00 IPCP : Layer started.|11:05 Remote access driver log closed.";
    const QString later = "13:00 IPCP : Layer started.|13:05 Remote access driver log closed.";
    // clang-format off
    QTest::newRow("counters of the next update join the late session")
        << QStringList{late, "11:05 Bytes Received 777|11:05 Bytes Transmittted 55"}
        << "10:00/13 10:05/2 11:00/13 11:05/2 11:05/101/777 11:05/102/55 12:00/13 12:05/2";
    // Counters split over two further updates still join the late session, in the order they came.
    QTest::newRow("and those of the update after that")
        << QStringList{late, "11:05 Bytes Received 777", "11:05 Bytes Transmittted 55"}
        << "10:00/13 10:05/2 11:00/13 11:05/2 11:05/101/777 11:05/102/55 12:00/13 12:05/2";
    // The counter joins the late session while the new 13:00 session goes to the end.
    QTest::newRow("with a new session after them")
        << QStringList{late, "11:05 Bytes Received 777|" + later}
        << "10:00/13 10:05/2 11:00/13 11:05/2 11:05/101/777 12:00/13 12:05/2 13:00/13 13:05/2";
    // Once the 13:00 session has been delivered at the end, a later counter goes with it rather
    // than with the late session.
    QTest::newRow("a session delivered since at the end takes them")
        << QStringList{late, later, "13:05 Bytes Received 9"}
        << "10:00/13 10:05/2 11:00/13 11:05/2 12:00/13 12:05/2 13:00/13 13:05/2 13:05/101/9";
    // clang-format on
}

// A late session is put in its place at once, though the adapter's lines after its close come
// with the next update.
void TestLogOrder::lateSessionKeepsItsLaterLines()
{
    QFETCH(QStringList, updates);
    QFETCH(QString, log);
    QTemporaryDir dir;
    const QString windows = dir.filePath("windows");
    QVERIFY(QDir().mkpath(windows));
    // The starting log holds the sessions at 10:00 and 12:00, leaving a gap for the late one.
    QVERIFY(
        WriteFile(dir.filePath("SesLog.log"), Bytes(Events("10:00/13 10:05/2 12:00/13 12:05/2"))));
    UpdateSettings settings;
    settings.windowsDir = windows;
    settings.programDir = dir.path();
    settings.dialect = Dialect::Windows95;
    for (const QString& update : updates) {
        QByteArray data;
        // "11:05 Bytes Received 777" becomes a quoted data-file line with the date, ":00.00"
        // seconds and a CRLF ending. left(5) is the clock and mid(6) the message.
        for (const QString& line : update.split('|'))
            data += "\"01-05-2026 " + line.left(5).toLatin1() + ":00.00 - " +
                    line.mid(6).toLatin1() + "\"\r\n";
        // The data file is written afresh before each update, so each update sees only its own
        // lines.
        QVERIFY(WriteFile(windows + "/Dtally.dat", data));
        UpdateReport report;
        QVERIFY2(UpdateSessionLog(settings, &report), qPrintable(report.error));
    }
    EventList events;
    QString error;
    // The result is read through ReadSessionLog, the reader the program uses.
    QVERIFY2(ReadSessionLog(dir.path(), events, &error), qPrintable(error));
    QCOMPARE(Words(events), log);
}

QTEST_GUILESS_MAIN(TestLogOrder)
#include "test_logorder.moc"
