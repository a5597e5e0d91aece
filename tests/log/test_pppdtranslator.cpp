/*
 * Exercises pppd log handling: ParsePppdLine turns one syslog, journal or pppd-logfile line into a
 * time, pid and message, and PppdTranslator assembles such lines into finished connections. The
 * ledger, byte-count and delivery helpers then turn a connection into a stored line or
 * adapter-style output. Each data function feeds rows to a slot that renders results through the
 * local Text helpers, so every row states its expectation as a string. Translator tests take lines
 * with marks counted from 100, may end the source or close vanished interfaces, and then compare
 * TakeComplete and EarliestOpenMark.
 */
#include "log/ledger.h"
#include "log/pppd.h"
#include "log/pppddelivery.h"

#include <QtTest>

using namespace dialtally;

namespace {

// Dereferences MakeDateTime's optional without a check, so callers pass only valid calendar dates.
DateTime At(int year, int month, int day, int hour, int minute, int second)
{
    return *MakeDateTime(year, month, day, hour, minute, second);
}

// The reading time of every translator test. Undated logfile lines get this time, and a yearless
// syslog stamp is placed against it.
const DateTime kNow = At(2025, 1, 10, 12, 0, 0);

// The zone of these tests: one hour east of UTC, no summer time.
DateTime PlusOneHour(std::int64_t unixSeconds)
{
    // Adds a fixed day count to move Unix seconds onto the DateTime scale, then 3600 seconds for
    // the one-hour zone. For example, a stamp of 08:00:05Z comes out as 09:00:05.
    return DateTime{unixSeconds + 25569 * kSecondsPerDay + 3600};
}

// Renders a parsed line as "time pid message", with the time in ISO form split by 'T'. A line the
// parser rejected renders as "not pppd's".
QString Text(const std::optional<PppdLine>& line)
{
    if (!line)
        return QStringLiteral("not pppd's");
    return QStringLiteral("%1 %2 %3")
        .arg(QString::fromStdString(FormatIsoDateTime(line->time, 'T')))
        .arg(line->pid)
        .arg(QString::fromUtf8(line->message.data(), static_cast<qsizetype>(line->message.size())));
}

// Renders each connection as "pid up-down sent/received", with a dash for a count the log never
// gave. The pieces are joined with "; ", so an empty vector gives an empty string.
QString Text(const std::vector<PppdConnection>& connections)
{
    QStringList texts;
    for (const PppdConnection& c : connections) {
        texts << QStringLiteral("%1 %2-%3 %4/%5")
                     .arg(c.pid)
                     .arg(QString::fromStdString(FormatIsoDateTime(c.up, 'T')))
                     .arg(QString::fromStdString(FormatIsoDateTime(c.down, 'T')))
                     .arg(c.sent ? QString::number(*c.sent) : QStringLiteral("-"))
                     .arg(c.received ? QString::number(*c.received) : QStringLiteral("-"));
    }
    return texts.join(QStringLiteral("; "));
}

} // namespace

class TestPppdTranslator : public QObject {
    Q_OBJECT

private slots:
    // Rows give a raw line, the reference time that ReadingTimes carries as its second member, and
    // the expected rendering. A yearless syslog stamp takes its year from the reference: Dec 31
    // read at 2025-01-01T00:10 becomes 2024, while Jan 11 11:00 read at 2025-01-10T12:00 stays in
    // 2025 because it lies less than a day ahead. Zoned stamps pass through PlusOneHour, so
    // 08:00:05.5Z and 10:00:05+02:00 both give 09:00:05, and fractions of a second are dropped.
    void parseLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("parsed");

        // clang-format off
        QTest::newRow("syslog")                       << QByteArray("Dec 11 09:00:05 host pppd[42]: Connect: ppp0 <--> /dev/ttyS0")      << "2024-12-12T00:00:00" << "2024-12-11T09:00:05 42 Connect: ppp0 <--> /dev/ttyS0";
        QTest::newRow("day padded with a blank")      << QByteArray("Jan  2 00:00:01 host pppd[42]: Exit.")                              << "2024-12-12T00:00:00" << "2024-01-02T00:00:01 42 Exit.";
        QTest::newRow("December read in January")     << QByteArray("Dec 31 23:59:59 host pppd[42]: Exit.")                              << "2025-01-01T00:10:00" << "2024-12-31T23:59:59 42 Exit.";
        QTest::newRow("up to a day after the file")   << QByteArray("Jan 11 11:00:00 host pppd[42]: Exit.")                              << "2025-01-10T12:00:00" << "2025-01-11T11:00:00 42 Exit.";
        QTest::newRow("short-precise")                << QByteArray("Dec 11 09:00:05.123456 host pppd[42]: Exit.")                       << "2024-12-12T00:00:00" << "2024-12-11T09:00:05 42 Exit.";
        QTest::newRow("facility before the tag")      << QByteArray("Dec 11 09:00:05 host daemon.notice pppd[42]: Exit.")                << "2024-12-12T00:00:00" << "2024-12-11T09:00:05 42 Exit.";
        // Without a bracketed pid the line still counts as pppd's, with pid 0.
        QTest::newRow("tag without a process id")     << QByteArray("Dec 11 09:00:05 host pppd: Exit.")                                  << "2024-12-12T00:00:00" << "2024-12-11T09:00:05 0 Exit.";
        QTest::newRow("RFC 3339 in UTC")              << QByteArray("2024-12-11T08:00:05.5Z host pppd[42]: Exit.")                       << "2024-12-12T00:00:00" << "2024-12-11T09:00:05 42 Exit.";
        QTest::newRow("RFC 3339, two hours east")     << QByteArray("2024-12-11T10:00:05+02:00 host pppd[42]: Exit.")                    << "2024-12-12T00:00:00" << "2024-12-11T09:00:05 42 Exit.";
        QTest::newRow("journal short-iso, +0100")     << QByteArray("2024-12-11T09:00:05+0100 host pppd[42]: Exit.")                     << "2024-12-12T00:00:00" << "2024-12-11T09:00:05 42 Exit.";
        QTest::newRow("RFC 3339 without a zone")      << QByteArray("2024-12-11T09:00:05 host pppd[42]: Exit.")                          << "2024-12-12T00:00:00" << "2024-12-11T09:00:05 42 Exit.";
        // A line with no stamp, as in pppd's own logfile, takes kNow as its time and 0 as its pid.
        // The trailing carriage return is not kept in the message.
        QTest::newRow("pppd's own logfile")           << QByteArray("Connect: ppp0 <--> /dev/ttyS0\r")                                   << "2024-12-12T00:00:00" << "2025-01-10T12:00:00 0 Connect: ppp0 <--> /dev/ttyS0";
        QTest::newRow("logfile line with a tag")      << QByteArray("pppd[7]: Exit.")                                                    << "2024-12-12T00:00:00" << "2025-01-10T12:00:00 7 Exit.";
        // Only the tag in front of the message decides. Another program's tag is rejected even
        // when its message looks like pppd's, and so is a pppd tag that appears inside another
        // program's message.
        QTest::newRow("another program")              << QByteArray("Dec 11 09:00:05 host chat[43]: Connect: ppp0 <--> /dev/ttyS0")      << "2024-12-12T00:00:00" << "not pppd's";
        QTest::newRow("pppd named in the message")    << QByteArray("Dec 11 09:00:05 host NetworkManager[9]: <info> spawn pppd[42]: x") << "2024-12-12T00:00:00" << "not pppd's";
        // A pid with letters rejects the whole line rather than giving a partial number. A stamp
        // with nothing after it is rejected as well.
        QTest::newRow("bad process id")               << QByteArray("Dec 11 09:00:05 host pppd[4x]: Exit.")                              << "2024-12-12T00:00:00" << "not pppd's";
        QTest::newRow("stamp without anything after") << QByteArray("Dec 11 09:00:05")                                                   << "2024-12-12T00:00:00" << "not pppd's";
        // clang-format on
    }

    void parseLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, reference);
        QFETCH(QString, parsed);
        // The reference is rebuilt through At with its seconds set to 0, so it carries whole
        // minutes only.
        const QDateTime ref = QDateTime::fromString(reference, Qt::ISODate);
        // kNow is the first member and the row's reference the second. ParsePppdLine applies
        // PlusOneHour to stamps that carry a zone.
        const ReadingTimes times{kNow, At(ref.date().year(), ref.date().month(), ref.date().day(),
                                          ref.time().hour(), ref.time().minute(), 0)};
        QCOMPARE(Text(ParsePppdLine(line.toStdString(), times, PlusOneHour)), parsed);
    }

    // What the excerpts of the process tests do not show: pppd's own logfile, a pppd that keeps
    // its link up with persist, and the marks that hold the logger's place.
    void connections_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("endOfSource");
        QTest::addColumn<QString>("complete");
        QTest::addColumn<int>("earliestOpen"); // line index, -1 for none

        // Syslog lines of pppd pid 5 on Mar 1. With kNow in January 2025, that day reads as
        // 2024-03-01.
        const QString p = QStringLiteral("Mar  1 %1 host pppd[5]: %2");
        // clang-format off
        QTest::newRow("logfile: read now, complete at the byte line")
            << QStringList{"Connect: ppp0 <--> /dev/ttyS0", "Connection terminated.", "Connect time 0.0 minutes.",
                           "Sent 1 bytes, received 2 bytes."}
            << false << "0 2025-01-10T12:00:00-2025-01-10T12:00:00 1/2" << -1;
        // Under persist no closing lines come between links. Pid 5's link ends at 10:31 when the
        // next Connect arrives and has no byte counts, and the new Connect at index 2 becomes the
        // earliest open mark.
        QTest::newRow("persist: the next Connect ends the one before")
            << QStringList{p.arg("10:00:00", "Connect: ppp0 <--> /dev/ttyS0"), p.arg("10:30:00", "Modem hangup"),
                           p.arg("10:31:00", "Connect: ppp0 <--> /dev/ttyS0")}
            << false << "5 2024-03-01T10:00:00-2024-03-01T10:31:00 -/-" << 2;
        // Lines of other programs neither complete nor hold anything. The open link's Connect line
        // at index 1 is the mark.
        QTest::newRow("open: its Connect line holds the place")
            << QStringList{"Mar  1 09:00:00 host cron[1]: x", p.arg("10:00:00", "Connect: ppp0 <--> /dev/ttyS0"),
                           "Mar  1 11:00:00 host cron[1]: y"}
            << false << "" << 1;
        // A terminated link that has its connect time but no "Sent" line is not yet complete. It
        // keeps holding the mark of its Connect line.
        QTest::newRow("terminated, waiting for its byte line")
            << QStringList{p.arg("10:00:00", "Connect: ppp0 <--> /dev/ttyS0"), p.arg("10:30:00", "Connection terminated."),
                           p.arg("10:30:04", "Connect time 30.0 minutes.")}
            << false << "" << 0;
        // After EndOfSource, a terminated link completes without byte counts, with its down time
        // at the termination line, 10:30.
        QTest::newRow("the end of a source read once completes it")
            << QStringList{p.arg("10:00:00", "Connect: ppp0 <--> /dev/ttyS0"), p.arg("10:30:00", "Connection terminated.")}
            << true << "5 2024-03-01T10:00:00-2024-03-01T10:30:00 -/-" << -1;
        // EndOfSource does not complete a link that was never terminated, and its Connect stays
        // the earliest open mark.
        QTest::newRow("but not one still up")
            << QStringList{p.arg("10:00:00", "Connect: ppp0 <--> /dev/ttyS0")}
            << true << "" << 0;
        // Closing lines that follow no Connect are discarded and leave no mark.
        QTest::newRow("closing lines without their end are dropped")
            << QStringList{p.arg("10:30:00", "Connect time 30.0 minutes."), p.arg("10:30:01", "Sent 5 bytes, received 6 bytes."),
                           p.arg("10:30:02", "Exit.")}
            << false << "" << -1;
        QTest::newRow("closing lines alone without their length are dropped")
            << QStringList{p.arg("10:30:00", "Connection terminated."), p.arg("10:30:01", "Sent 5 bytes, received 6 bytes."),
                           p.arg("10:30:02", "Exit.")}
            << false << "" << -1;
        // The Feb 27 Connect of pid 4 is earlier than pid 5's link on the same device, so it ends
        // nothing. Even after EndOfSource, pid 5's link stays open at index 0.
        QTest::newRow("an older Connect on the device does not end a newer link")
            << QStringList{p.arg("10:00:00", "Connect: ppp0 <--> /dev/ttyS0"),
                           "Feb 27 10:00:00 host pppd[4]: Connect: ppp0 <--> /dev/ttyS0"}
            << true << "" << 0;
        // When pid 9 connects on /dev/ttyS0, pid 5's link on the same device ends at its last line
        // seen, 10:05. Pid 9's Connect at index 2 takes over the mark.
        QTest::newRow("a killed pppd's link ends where another pppd takes the device")
            << QStringList{p.arg("10:00:00", "Connect: ppp0 <--> /dev/ttyS0"), p.arg("10:05:00", "LCP: echo"),
                           "Mar  1 11:00:00 host pppd[9]: Connect: ppp0 <--> /dev/ttyS0"}
            << false << "5 2024-03-01T10:00:00-2024-03-01T10:05:00 -/-" << 2;
        // Pid 8 reports the end of a link it never connected. At 10:40, a connect time of 19.9
        // minutes points back to about 10:20:06, which fits pid 6's 10:20 Connect rather than pid
        // 5's at 10:00. That link completes under pid 8 with 5/6, and pid 5's link stays open at
        // index 0.
        QTest::newRow("updetach child of one of two links: its connect time tells which")
            << QStringList{p.arg("10:00:00", "Connect: ppp0 <--> /dev/ttyS0"),
                           "Mar  1 10:20:00 host pppd[6]: Connect: ppp1 <--> /dev/ttyS1",
                           "Mar  1 10:40:00 host pppd[8]: Connection terminated.",
                           "Mar  1 10:40:00 host pppd[8]: Connect time 19.9 minutes.",
                           "Mar  1 10:40:00 host pppd[8]: Sent 5 bytes, received 6 bytes."}
            << false << "8 2024-03-01T10:20:00-2024-03-01T10:40:00 5/6" << 0;
        // A "Sent" line without numbers leaves both counts unset. The link still completes at the
        // termination line once Exit follows.
        QTest::newRow("unparsable byte line: none")
            << QStringList{p.arg("10:00:00", "Connect: ppp0 <--> /dev/ttyS0"), p.arg("10:30:00", "Sent lots of bytes."),
                           p.arg("10:30:00", "Connection terminated."), p.arg("10:30:01", "Exit.")}
            << false << "5 2024-03-01T10:00:00-2024-03-01T10:30:00 -/-" << -1;
        // clang-format on
    }

    void connections()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, endOfSource);
        QFETCH(QString, complete);
        QFETCH(int, earliestOpen);
        // The translator converts zoned stamps with the same one-hour zone as the parse tests.
        PppdTranslator translator(PlusOneHour);
        const ReadingTimes times{kNow, kNow};
        // Each line is taken with mark 100 + i, so subtracting 100 from a mark below gives back
        // the row index.
        for (int i = 0; i < lines.size(); ++i)
            translator.Take(lines[i].toStdString(), 100 + i, times);
        if (endOfSource)
            translator.EndOfSource();
        QCOMPARE(Text(translator.TakeComplete()), complete);
        const auto mark = translator.EarliestOpenMark();
        QCOMPARE(mark ? static_cast<int>(*mark - 100) : -1, earliestOpen);
    }

    void undatedLinesOfTheFirstLook()
    {
        // What a followed logfile held before the logger started cannot be dated.
        PppdTranslator translator(PlusOneHour);
        // The third ReadingTimes member set to false marks lines as undated. Such lines are only
        // counted, not taken as pppd lines, and they open no link that could hold a mark.
        translator.Take("Connect: ppp0 <--> /dev/ttyS0", 0, {kNow, kNow, false});
        translator.Take("Connection terminated.", 1, {kNow, kNow, false});
        QCOMPARE(translator.UndatedLines(), 2);
        QCOMPARE(translator.PppdLines(), 0);
        QCOMPARE(translator.EarliestOpenMark(), std::nullopt);
    }

    void vanishedInterfaceEndsTheLink()
    {
        // pppd killed with SIGKILL: nothing more is written and ppp0 is gone; the link ends at its
        // last line and holds the logger's place no longer. ppp1 is still there.
        const QString p = QStringLiteral("Mar  1 %1 host pppd[%2]: %3");
        PppdTranslator translator(PlusOneHour);
        const ReadingTimes times{kNow, kNow};
        translator.Take(p.arg("10:00:00", "5", "Connect: ppp0 <--> /dev/ttyS0").toStdString(), 0,
                        times);
        translator.Take(p.arg("10:00:30", "6", "Connect: ppp1 <--> /dev/ttyS1").toStdString(), 1,
                        times);
        translator.Take(p.arg("10:20:00", "5", "LCP: echo").toStdString(), 2, times);
        // CloseVanished takes a predicate that tells whether an interface exists now, together
        // with the current time.
        const auto both = [](const std::string&) { return true; };
        const auto exists = [](const std::string& name) { return name == "ppp1"; };
        const DateTime now = At(2024, 3, 1, 11, 0, 0);
        // A first look a minute earlier, with both interfaces present.
        translator.CloseVanished(both, DateTime{now.seconds - 60});
        // ppp0 is missing now, but its link is not ended at once: nothing completes on this call.
        translator.CloseVanished(exists, now);
        QCOMPARE(translator.TakeComplete().size(), std::size_t{0});
        // After kVanishedWait more seconds with ppp0 still missing, pid 5's link completes at its
        // last line, 10:20. The earliest open mark moves to pid 6's Connect at 1.
        translator.CloseVanished(exists, DateTime{now.seconds + kVanishedWait});
        QCOMPARE(Text(translator.TakeComplete()), "5 2024-03-01T10:00:00-2024-03-01T10:20:00 -/-");
        QCOMPARE(translator.EarliestOpenMark(), std::optional<std::int64_t>(1));

        // An interface never seen here (a log from another machine) ends nothing.
        PppdTranslator remote(PlusOneHour);
        remote.Take(p.arg("10:00:00", "5", "Connect: ppp0 <--> /dev/ttyS0").toStdString(), 0,
                    times);
        // An interface that the predicate never reported present ends nothing, even an hour later.
        const auto none = [](const std::string&) { return false; };
        remote.CloseVanished(none, now);
        remote.CloseVanished(none, DateTime{now.seconds + 3600});
        QCOMPARE(remote.TakeComplete().size(), std::size_t{0});
    }

    void unwrappedByteCount_data()
    {
        // Rows give the count pppd printed, the interface counter read beside it, and the expected
        // count.
        QTest::addColumn<qulonglong>("printed");
        QTest::addColumn<qulonglong>("counter");
        QTest::addColumn<qulonglong>("count");
        // clang-format off
        QTest::newRow("5 GB printed in 32 bits")   << 705032704ULL << 5000001000ULL << 5000000000ULL;
        // The counter is far below printed + 2^32, so the printed value is kept.
        QTest::newRow("below 2^32: as printed")    << 123456ULL    << 123500ULL     << 123456ULL;
        // A counter below the printed count shows no lost wrap, so the printed value stands.
        QTest::newRow("counter behind: as printed") << 705032704ULL << 1000ULL      << 705032704ULL;
        // A printed count already above 2^32 is taken as it is.
        QTest::newRow("a 64-bit pppd's count")     << 5368709120ULL << 5368709999ULL << 5368709120ULL;
        // clang-format on
    }

    void unwrappedByteCount()
    {
        QFETCH(qulonglong, printed);
        QFETCH(qulonglong, counter);
        QFETCH(qulonglong, count);
        QCOMPARE(static_cast<qulonglong>(UnwrappedByteCount(printed, counter)), count);
    }

    void ledgerLines()
    {
        // LedgerLine writes "pid up down" with 'T' stamps and a newline, and ParseLedgerLine reads
        // the same entry back.
        const LedgerEntry entry{4120, At(2024, 12, 11, 9, 0, 5), At(2024, 12, 11, 10, 2, 7)};
        QCOMPARE(LedgerLine(entry), std::string("4120 2024-12-11T09:00:05 2024-12-11T10:02:07\n"));
        QCOMPARE(ParseLedgerLine(LedgerLine(entry)), std::optional(entry));
        // A fourth member of true marks an open entry. Its down time is written as "-", and
        // parsing gives down equal to up, so the round trip matches.
        const LedgerEntry open{4120, entry.up, entry.up, true};
        QCOMPARE(LedgerLine(open), std::string("4120 2024-12-11T09:00:05 -\n"));
        QCOMPARE(ParseLedgerLine(LedgerLine(open)), std::optional(open));
        // Each malformed line is rejected: empty, missing fields, a negative pid, a doubled blank,
        // 30 February, a blank instead of 'T', and a cut-off stamp.
        for (const char* bad : {"", "4120", "-1 2024-12-11T09:00:05 2024-12-11T10:02:07",
                                "4120 2024-12-11T09:00:05  2024-12-11T10:02:07",
                                "4120 2024-02-30T09:00:05 2024-12-11T10:02:07",
                                "4120 2024-12-11 09:00:05 2024-12-11T10:02:07", "x 2024-12-11T0"})
            QVERIFY2(!ParseLedgerLine(bad), bad);
    }

    void sameConnection_data()
    {
        // Two entries given as pid plus up and down minutes of one day. Each row is checked in
        // both argument orders, so SameConnection must give the same answer either way.
        QTest::addColumn<int>("pidA");
        QTest::addColumn<int>("upA");
        QTest::addColumn<int>("downA");
        QTest::addColumn<int>("pidB");
        QTest::addColumn<int>("upB");
        QTest::addColumn<int>("downB");
        QTest::addColumn<bool>("same");
        // Minutes of one day.
        // clang-format off
        QTest::newRow("read twice")                         << 7 << 60 << 90 << 7 << 60 << 90 << true;
        // With the same pid, a one-minute shift at either end still counts as one connection.
        QTest::newRow("the hook: up when the link came up") << 7 << 60 << 90 << 7 << 61 << 89 << true;
        QTest::newRow("rebuilt from its length")            << 7 << 60 << 90 << 7 << 59 << 90 << true;
        QTest::newRow("rebuilt, of no length")              << 7 << 60 << 61 << 7 << 61 << 61 << true;
        // A persist pppd's next link starting at the minute the previous one ended is a different
        // connection. So is a different nonzero pid at exactly the same times.
        QTest::newRow("next connection of a persist pppd")  << 7 << 60 << 90 << 7 << 90 << 95 << false;
        QTest::newRow("another pppd at the same time")      << 7 << 60 << 90 << 8 << 60 << 90 << false;
        // Pid 0, as from a logfile without pids, matches a nonzero pid whose times differ by a
        // minute.
        QTest::newRow("a logfile without process ids")      << 0 << 60 << 90 << 8 << 61 << 89 << true;
        QTest::newRow("of zero length, read twice")         << 7 << 60 << 60 << 7 << 60 << 60 << true;
        QTest::newRow("later")                              << 7 << 60 << 90 << 7 << 100 << 120 << false;
        // clang-format on
    }

    void sameConnection()
    {
        QFETCH(int, pidA);
        QFETCH(int, upA);
        QFETCH(int, downA);
        QFETCH(int, pidB);
        QFETCH(int, upB);
        QFETCH(int, downB);
        QFETCH(bool, same);
        // Maps minutes of the day onto 2024-05-01, so 90 becomes 01:30.
        const auto minute = [](int m) { return At(2024, 5, 1, m / 60, m % 60, 0); };
        const LedgerEntry a{pidA, minute(upA), minute(downA)};
        const LedgerEntry b{pidB, minute(upB), minute(downB)};
        QCOMPARE(SameConnection(a, b), same);
        QCOMPARE(SameConnection(b, a), same);
    }

    void adapterLineIsReadBackAsWritten()
    {
        PppdConnection connection;
        connection.up = At(2024, 12, 11, 9, 0, 5);
        connection.down = At(2024, 12, 11, 10, 2, 7);
        connection.received = 7;
        // DeliveryOf renders the connection in the adapter log form of the given dialect and
        // language. It writes an opened line at up, then a received line and a closed line at
        // down, each quoted with CRLF and stamped month-day-year with hundredths. Sent was left
        // unset, and no sent line appears.
        const Delivery delivery =
            DeliveryOf(connection, {Dialect::Windows98, AdapterLanguage::Finnish});
        QCOMPARE(
            delivery.fields,
            std::string(
                "\"12-11-2024 09:00:05.00 - Microsoft Puhelinverkkosovittimen loki avattu.\"\r\n"
                "\"12-11-2024 10:02:07.00 - Vastaanotettuja tavuja 7\"\r\n"
                "\"12-11-2024 10:02:07.00 - Microsoft Puhelinverkkosovittimen loki "
                "suljettu.\"\r\n"));
    }
};

// Generates a main without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestPppdTranslator)
#include "test_pppdtranslator.moc"
