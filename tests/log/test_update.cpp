/*
 * Tests UpdateSessionLog and its relatives. An update takes the data file of adapter log lines
 * from the windows folder, renames it to a work file, turns recognised lines into 14-byte records
 * appended to the session log in the program folder, and deletes the work file when done. Each
 * test runs in emptied windows and program folders under one temporary directory, with an injected
 * sleep that only records its delays. The tests cover field splitting and bad-line limits, and
 * finishing a work file left by an interrupted run using the journal of the log's former length.
 * They also cover cutting torn records and half logger batches, waiting on handover locks, and
 * failures that must leave the data file in place.
 */
#include "log/datafile.h"
#include "log/replacelog.h"
#include "log/sessionlog.h"
#include "log/update.h"
#include "log/updatejournal.h"
#include "support/memoryprogressbar.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace dialtally;

namespace {

// The opened line of the default dialect; it becomes one record with code 1 and value 0.
const QByteArray kOpened = "12-16-1998 10:14:40.33 - Remote access driver log opened.";

QByteArray Quoted(const QByteArray& line)
{
    // Wraps a line as a quoted field ending in CRLF.
    return '"' + line + "\"\r\n";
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
    // A missing or unreadable file gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "time code value" of every record, separated by "; ", so that a row states what it expects.
QString Events(const QString& programDir)
{
    EventList events;
    // Returning "unreadable" lets a row tell a failed read apart from an empty log, which gives
    // "".
    if (!ReadSessionLog(programDir, events))
        return QStringLiteral("unreadable");
    QStringList parts;
    for (const LogEvent& event : events) {
        // An event without a time shows "-" in its place.
        const auto time = EventTime(event);
        parts << QStringLiteral("%1 %2 %3")
                     .arg(time ? QString::fromStdString(FormatIsoDateTime(*time))
                               : QStringLiteral("-"))
                     .arg(event.iCode)
                     .arg(event.lValue);
    }
    return parts.join(QStringLiteral("; "));
}

long MaxResidentKilobytes()
{
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    // Peak resident size from getrusage, in kilobytes on Linux. Because it is a peak, a later
    // reading minus an earlier one measures only growth above the earlier highest point.
    return usage.ru_maxrss;
}

} // namespace

class TestUpdate : public QObject {
    Q_OBJECT

private:
    // One temporary directory for the whole test object; init empties its two subfolders before
    // each test.
    QTemporaryDir m_dir;
    // Each delay in milliseconds that an update asked the injected sleep for. The callback only
    // records it and does not wait.
    std::vector<int> m_sleeps;

    QString WindowsDir() const { return m_dir.filePath(QStringLiteral("windows")); }
    QString ProgramDir() const { return m_dir.filePath(QStringLiteral("program")); }
    QString DataPath() const { return QDir(WindowsDir()).filePath(kDataFileName); }
    QString WorkPath() const { return QDir(WindowsDir()).filePath(kWorkFileName); }
    QString LogPath() const { return QDir(ProgramDir()).filePath(kSessionLogName); }
    QString JournalPath() const
    {
        return QDir(WindowsDir()).filePath(QStringLiteral("Dtally.jnl"));
    }

    // The int is cast to Dialect. In the rows, 0 recognises no lines, 1 is the default, and 2 has
    // its own opened and IPCP texts.
    UpdateSettings Settings(int dialect = 1)
    {
        return UpdateSettings{WindowsDir(), ProgramDir(), static_cast<Dialect>(dialect),
                              [this](int ms) { m_sleeps.push_back(ms); }};
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // Removing and recreating both folders gives each test function empty folders, since m_dir
        // lives as long as the test object.
        QDir(WindowsDir()).removeRecursively();
        QDir(ProgramDir()).removeRecursively();
        QVERIFY(QDir().mkpath(WindowsDir()));
        QVERIFY(QDir().mkpath(ProgramDir()));
        m_sleeps.clear();
    }

    void noDataFileChangesNothing()
    {
        const QByteArray log(20, 'x');
        QVERIFY(WriteFile(LogPath(), log));
        UpdateReport report;
        // With no data file the update succeeds and reports no rename, and the 20-byte log stays
        // byte for byte the same.
        QVERIFY(UpdateSessionLog(Settings(), &report));
        QVERIFY(!report.renamed);
        QCOMPARE(ReadFile(LogPath()), log);
        QVERIFY(!QFile::exists(WorkPath()));
    }

    void recognisedLineBecomesRecordBytes()
    {
        QVERIFY(WriteFile(DataPath(),
                          Quoted(kOpened) + Quoted("12-16-1998 10:15:02.10 - Some unknown text")));
        // Only kOpened is recognised; the unknown line gives no record. Afterwards neither the
        // data file nor the work file remains.
        QVERIFY(UpdateSessionLog(Settings(1)));
        // The log holds exactly one 14-byte record.
        const QByteArray expected = QByteArray::fromHex("fe36c5a82da6e140"
                                                        "0100"
                                                        "00000000");
        QCOMPARE(ReadFile(LogPath()), expected);
        QVERIFY(!QFile::exists(DataPath()));
        QVERIFY(!QFile::exists(WorkPath()));
    }

    void fields_data()
    {
        // Rows give the data file bytes, the dialect, the expected result, the events then in the
        // log, and whether the work file must remain.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("dialect");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("events");
        QTest::addColumn<bool>("workFileKept");

        const QByteArray bytes = "12-16-1998 10:14:40.33 - Bytes Received, total 500";
        const QByteArray lettersInTime =
            "ab-cd-efgh 10:14:40.33 - Remote access driver log opened.";
        const QByteArray unusableDate = "00-00-0000 10:14:40.33 - Remote access driver log opened.";
        const QByteArray bytesEvent = "12-16-1998 10:20:00.00 - Bytes Received 900";
        // clang-format off
        QTest::newRow("quoted comma stays in the field")
            << Quoted(bytes) << 1 << true << "1998-12-16 10:14:40 101 500" << false;
        // Without quotes the comma splits the line, so "total 500" is no longer in the first
        // field. The value comes out different from the quoted row.
        QTest::newRow("bare comma splits the line")
            << bytes + "\r\n" << 1 << true << "1998-12-16 10:14:40 101 33" << false;
        // Eight lines with letters in the stamp are skipped without counting toward the limit on
        // unusable dates.
        QTest::newRow("letters in the time stamp do not count against the limit")
            << Quoted(lettersInTime).repeated(8) + Quoted(kOpened)
            << 1 << true << "1998-12-16 10:14:40 1 0" << false;
        // Five lines dated 00-00-0000 are tolerated, and the kOpened line after them still counts.
        QTest::newRow("five unusable dates are skipped")
            << Quoted(unusableDate).repeated(5) + Quoted(kOpened)
            << 1 << true << "1998-12-16 10:14:40 1 0" << false;
        // The sixth unusable date makes the update return false. The kOpened record before it
        // stays appended, the bytes line after it is not taken, and the work file is kept for the
        // next run.
        QTest::newRow("the sixth unusable date stops and keeps the work file")
            << Quoted(kOpened) + Quoted(unusableDate).repeated(6) + Quoted(bytesEvent)
            << 1 << false << "1998-12-16 10:14:40 1 0" << true;
        // A quoted field that never closes fails the update. The records before it stay, and the
        // work file is still removed.
        QTest::newRow("unterminated quoted last field")
            << Quoted(kOpened) + "\"12-16-1998 10:20:00.00 - Bytes Received 9"
            << 1 << false << "1998-12-16 10:14:40 1 0" << false;
        // The last line counts even without CRLF when its field is bare.
        QTest::newRow("bare last field without line end is a line all the same")
            << Quoted(kOpened) + bytesEvent
            << 1 << true << "1998-12-16 10:14:40 1 0; 1998-12-16 10:20:00 101 900" << false;
        QTest::newRow("other system recognises nothing")
            << Quoted(kOpened) + Quoted(bytesEvent) << 0 << true << "" << false;
        // Dialect 2 recognises other texts. Its opened line gives code 257, and its IP address
        // line gives code 457 with hex C0A80101 read as a signed 32-bit number: 3,232,235,777 −
        // 4,294,967,296 = −1,062,731,519.
        QTest::newRow("windows 98 dialect")
            << Quoted("12-16-1998 10:14:40.33 - Microsoft Dial Up Agapter log opened.") +
               Quoted("12-16-1998 10:20:00.00 - IPCP : IP address is C0A80101.")
            << 2 << true << "1998-12-16 10:14:40 257 0; 1998-12-16 10:20:00 457 -1062731519"
            << false;
        // LF line ends, blank lines and leading blanks before a bare field are all accepted.
        QTest::newRow("bare fields, LF line ends, blank lines and leading blanks")
            << "  " + kOpened + "\n\n" + bytesEvent + "\r\n\r\n"
            << 1 << true << "1998-12-16 10:14:40 1 0; 1998-12-16 10:20:00 101 900" << false;
        // A 200 KiB quoted field is skipped as a whole, and the following line still counts.
        QTest::newRow("a field too long to be a line is passed over")
            << '"' + QByteArray(200 * 1024, 'x') + "\"\r\n" + Quoted(bytesEvent)
            << 1 << true << "1998-12-16 10:20:00 101 900" << false;
        // A 3 MiB run with no quote or line end reaches end of file and is dropped without failing
        // the update.
        QTest::newRow("a giant field without quote or line end meets the end of the file")
            << Quoted(kOpened) + QByteArray(3 * 1024 * 1024, 'y')
            << 1 << true << "1998-12-16 10:14:40 1 0" << false;
        // clang-format on
    }

    void fields()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, dialect);
        QFETCH(bool, result);
        QFETCH(QString, events);
        QFETCH(bool, workFileKept);

        QVERIFY(WriteFile(DataPath(), data));
        QCOMPARE(UpdateSessionLog(Settings(dialect)), result);
        QCOMPARE(Events(ProgramDir()), events);
        // Whatever the outcome, the data file is gone; only the work file's presence depends on
        // the row.
        QVERIFY(!QFile::exists(DataPath()));
        QCOMPARE(QFile::exists(WorkPath()), workFileKept);
    }

    // The record of kOpened, and of the bytes line below.
    static QByteArray OpenedRecord() { return QByteArray::fromHex("fe36c5a82da6e140010000000000"); }

    // A work file left by an interrupted update: the session log of before, then the records that
    // the interrupted run had appended of it, then a journal that tells the length of before.
    void leftoverWorkFileIsFinishedFirst_data()
    {
        // Rows give whether a journal was written, how many of the work file's two records the
        // interrupted run appended, and the events expected.
        QTest::addColumn<bool>("journal");
        QTest::addColumn<int>("recordsAlreadyAppended");
        QTest::addColumn<QString>("events");
        const QString before = QStringLiteral("1998-12-16 10:14:40 1 0");
        const QString work =
            QStringLiteral("1998-12-16 10:20:00 101 900; 1998-12-16 10:21:00 102 800");
        const QString data = QStringLiteral("1998-12-16 10:30:00 2 0");
        // Every row expects the log's earlier record, then the work file's two, then the data
        // file's one, each once and in that order.
        const QString all = QStringList{before, work, data}.join(QStringLiteral("; "));
        // clang-format off
        QTest::newRow("killed before it appended")       << true  << 0 << all;
        QTest::newRow("killed after one record")         << true  << 1 << all;
        QTest::newRow("killed after all, before delete") << true  << 2 << all;
        // Without a journal nothing was appended beyond the old log, so the work file is redone in
        // full.
        QTest::newRow("no journal: done in full")        << false << 0 << all;
        // clang-format on
    }

    void leftoverWorkFileIsFinishedFirst()
    {
        QFETCH(bool, journal);
        QFETCH(int, recordsAlreadyAppended);
        QFETCH(QString, events);
        const QByteArray workLines = Quoted("12-16-1998 10:20:00.00 - Bytes Received 900") +
                                     Quoted("12-16-1998 10:21:00.00 - Bytes Transmittted 800");
        QVERIFY(WriteFile(DataPath(),
                          Quoted("12-16-1998 10:30:00.00 - Remote access driver log closed.")));
        // The log before the interrupted run: one record.
        QVERIFY(WriteFile(LogPath(), OpenedRecord()));
        // The journal records the log's device, inode and size taken now, before anything is
        // appended.
        if (journal)
            QVERIFY(WriteJournalForLog());
        // What the interrupted run had appended, and half a record more.
        QVERIFY(WriteFile(WorkPath(), workLines));
        {
            // An update in a scratch folder produces the exact records that the work file's two
            // lines give: 28 bytes, two records of 14.
            UpdateSettings settings = Settings();
            // The records the work file gives, appended as the interrupted run would have.
            QTemporaryDir scratch;
            settings.programDir = scratch.path();
            settings.windowsDir = scratch.path();
            QVERIFY(WriteFile(scratch.filePath(kDataFileName), workLines));
            QVERIFY(UpdateSessionLog(settings));
            const QByteArray records = ReadFile(scratch.filePath(kSessionLogName));
            QCOMPARE(records.size(), 28);
            QFile log(LogPath());
            QVERIFY(log.open(QIODevice::Append));
            // With a journal, 14 bytes go in per record already appended, plus 5 bytes of a torn
            // record. For example, one record leaves 19 bytes beyond the journaled length, and
            // none of them may count again.
            log.write(records.left(14 * recordsAlreadyAppended + (journal ? 5 : 0)));
        }
        UpdateReport report;
        // The work file is finished before the new data file is taken, which gives the order in
        // the expected events.
        QVERIFY2(UpdateSessionLog(Settings(), &report), qPrintable(report.error));
        QCOMPARE(Events(ProgramDir()), events);
        QVERIFY(report.finishedInterrupted);
        QCOMPARE(report.interruptedWithoutJournal, !journal);
        // Work file, data file and journal are all gone.
        for (const QString& name : {kWorkFileName, kDataFileName, QStringLiteral("Dtally.jnl")})
            QVERIFY2(!QFile::exists(QDir(WindowsDir()).filePath(name)), qPrintable(name));
    }

    // Writes a journal naming the log with its device, inode and current size.
    bool WriteJournalForLog()
    {
        struct stat info;
        const QByteArray path = QFile::encodeName(LogPath());
        return ::stat(path.constData(), &info) == 0 &&
               WriteUpdateJournal(JournalPath().toStdString(),
                                  {path.toStdString(), info.st_dev, info.st_ino, info.st_size});
    }

    // A journal that cannot be read is a journal lost: the work file is done in full, and the
    // log goes on growing.
    void damagedJournalIsTakenForALostOne()
    {
        // A work file with one line, and a journal whose text does not parse.
        QVERIFY(WriteFile(WorkPath(), Quoted(kOpened)));
        QVERIFY(WriteFile(JournalPath(), "log 1 2 3\n"));
        QVERIFY(WriteFile(LogPath(), OpenedRecord()));
        UpdateReport report;
        QVERIFY2(UpdateSessionLog(Settings(), &report), qPrintable(report.error));
        QVERIFY(report.finishedInterrupted);
        QVERIFY(report.interruptedWithoutJournal);
        QVERIFY(report.journalRefused.contains(QStringLiteral("cannot be read")));
        // The work file's record is appended in full after the existing one, with nothing cut.
        QCOMPARE(ReadFile(LogPath()), OpenedRecord() + OpenedRecord());
        QVERIFY(!QFile::exists(WorkPath()));
        QVERIFY(!QFile::exists(JournalPath()));
    }

    void staleJournalWithoutWorkFileIsRemoved()
    {
        QVERIFY(WriteFile(LogPath(), OpenedRecord() + OpenedRecord()));
        // A journal with zero device, inode and size but no work file beside it is removed. The
        // data file is then taken as usual, taking the log from two records to three.
        QVERIFY(WriteUpdateJournal(JournalPath().toStdString(),
                                   {QFile::encodeName(LogPath()).toStdString(), 0, 0, 0}));
        QVERIFY(WriteFile(DataPath(), Quoted(kOpened)));
        QVERIFY(UpdateSessionLog(Settings()));
        QCOMPARE(ReadFile(LogPath()), OpenedRecord().repeated(3));
        QVERIFY(!QFile::exists(JournalPath()));
    }

    // A failed update keeps its work file and journal; once the cause is gone the next update
    // finishes it and then takes the new data file.
    void failedUpdateIsFinishedByTheNext()
    {
        if (!QFile::exists(QStringLiteral("/dev/full")))
            QSKIP("needs /dev/full");
        // Every write to /dev/full fails for lack of space, so appending to the log through the
        // link fails.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), LogPath())); // every write fails
        QVERIFY(WriteFile(DataPath(), Quoted(kOpened)));
        UpdateReport report;
        // The data file had already become the work file, so its bytes and the journal stay for
        // the next run.
        QVERIFY(!UpdateSessionLog(Settings(), &report));
        QVERIFY2(report.error.contains(LogPath()), qPrintable(report.error));
        QCOMPARE(report.appended, 0);
        QCOMPARE(ReadFile(WorkPath()), Quoted(kOpened));
        QVERIFY(QFile::exists(JournalPath()));

        // With the link removed the log can be created anew, and a fresh data file waits behind
        // the old work file.
        QVERIFY(QFile::remove(LogPath()));
        QVERIFY(WriteFile(DataPath(), Quoted("12-16-1998 10:20:00.00 - Bytes Received 900")));
        QVERIFY2(UpdateSessionLog(Settings(), &report), qPrintable(report.error));
        QVERIFY(report.finishedInterrupted);
        // The old work file's record comes first, then the new data file's.
        QCOMPARE(Events(ProgramDir()),
                 QStringLiteral("1998-12-16 10:14:40 1 0; 1998-12-16 10:20:00 101 900"));
        QVERIFY(!QFile::exists(WorkPath()));
        QVERIFY(!QFile::exists(JournalPath()));
    }

    void appendsAfterTheLastWholeRecord()
    {
        // A record and the first bytes of one that a killed write left torn.
        QVERIFY(WriteFile(LogPath(), OpenedRecord() + QByteArray(5, '\x07')));
        QVERIFY(WriteFile(DataPath(), Quoted(kOpened)));
        UpdateReport report;
        QVERIFY(UpdateSessionLog(Settings(), &report));
        // The 5 bytes are cut and reported, the new record follows the whole one directly, and the
        // warnings mention the tear.
        QCOMPARE(report.tornBytesCut, 5);
        QCOMPARE(ReadFile(LogPath()), OpenedRecord() + OpenedRecord());
        QVERIFY(UpdateWarnings(report).join(' ').contains(QStringLiteral("torn")));
    }

    void secondUpdateWaitsForTheFirst()
    {
        QVERIFY(WriteFile(DataPath(), Quoted(kOpened)));
        // Takes the update kind of the handover lock on the lock file with no wait.
        auto lock = std::make_unique<HandoverLock>();
        QVERIFY(lock->Acquire(QDir(WindowsDir()).filePath("Dtally.lck").toStdString(),
                              HandoverLockKind::Update, std::chrono::milliseconds(0)));
        // Destroying the HandoverLock after 300 ms releases it.
        std::thread release([&lock] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            lock.reset();
        });
        QElapsedTimer timer;
        timer.start();
        UpdateReport report;
        const bool ok = UpdateSessionLog(Settings(), &report);
        release.join();
        QVERIFY2(ok, qPrintable(report.error));
        // The update could succeed only after the release, so at least 250 ms must have passed.
        QVERIFY(timer.elapsed() >= 250);
        QCOMPARE(ReadFile(LogPath()), OpenedRecord());
    }

    // A deletion or an editor's save replaces the log while no update runs, and only after a work
    // file that an interrupted update left is finished: replacing the log first would make that
    // work file's records count twice.
    void changeOfTheLogFinishesAnInterruptedUpdateFirst()
    {
        // One record, a journal of that length, a work file with one line, and below three bytes
        // of a half record past the journaled length.
        QVERIFY(WriteFile(LogPath(), OpenedRecord()));
        QVERIFY(WriteJournalForLog());
        QVERIFY(WriteFile(WorkPath(), Quoted("12-16-1998 10:20:00.00 - Bytes Received 900")));
        {
            QFile log(LogPath()); // the interrupted run had appended half a record
            QVERIFY(log.open(QIODevice::Append));
            log.write("\x01\x02\x03");
        }
        QString seen;
        UpdateReport report;
        // ChangeSessionLog takes the settings, a change callback that receives an error string
        // pointer and returns success, and a report.
        const bool ok = ChangeSessionLog(
            Settings(),
            [&](QString*) {
                // When the callback runs, the log already holds the old record and the work file's
                // record, with the three stray bytes gone.
                seen = Events(ProgramDir());
                // The change replaces the log with an empty event list, leaving an empty file.
                return ReplaceSessionLog(ProgramDir(), EventList(), nullptr);
            },
            &report);
        QVERIFY2(ok, qPrintable(report.error));
        QCOMPARE(seen, QStringLiteral("1998-12-16 10:14:40 1 0; 1998-12-16 10:20:00 101 900"));
        QVERIFY(!QFile::exists(WorkPath()));
        QVERIFY(!QFile::exists(JournalPath()));
        QCOMPARE(ReadFile(LogPath()), QByteArray());

        UpdateReport failed;
        // A failing callback makes ChangeSessionLog return false, and the callback's error text
        // becomes the report's error.
        QVERIFY(!ChangeSessionLog(
            Settings(),
            [](QString* error) {
                *error = QStringLiteral("the change failed");
                return false;
            },
            &failed));
        QCOMPARE(failed.error, QStringLiteral("the change failed"));
    }

    // The logger appends a batch under the data lock: the data file is not renamed away under it.
    void renameWaitsForTheLoggersBatch()
    {
        QVERIFY(WriteFile(DataPath(), Quoted(kOpened)));
        auto lock = std::make_unique<HandoverLock>();
        // Holds the data kind of the handover lock, as a logger appending a batch would.
        QVERIFY(lock->Acquire(QDir(WindowsDir()).filePath("Dtally.lck").toStdString(),
                              HandoverLockKind::Data, std::chrono::milliseconds(0)));
        bool renamedWhileHeld = false;
        std::thread logger([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Checks, while the lock is still held, whether the update has already moved the data
            // file away.
            renamedWhileHeld = !QFile::exists(DataPath());
            lock.reset();
        });
        UpdateReport report;
        const bool ok = UpdateSessionLog(Settings(), &report);
        logger.join();
        QVERIFY2(ok, qPrintable(report.error));
        // The data file was still in place while the lock was held.
        QVERIFY(!renamedWhileHeld);
        QCOMPARE(ReadFile(LogPath()), OpenedRecord());
    }

    // The logger was killed while it appended a batch: the half batch is cut from the work file
    // (the logger delivers it again, whole) and only the complete batches are appended.
    void halfBatchOfAKilledLoggerIsCutAway()
    {
        const QByteArray confirmed = Quoted(kOpened);
        // One confirmed line, then a complete bytes line and a half line that together form an
        // unconfirmed batch.
        QVERIFY(WriteFile(DataPath(), confirmed +
                                          Quoted("12-16-1998 10:20:00.00 - Bytes Received 900") +
                                          "\"12-16-1998 10:20:01.00 - Bytes Transm"));
        struct stat info;
        QVERIFY(::stat(QFile::encodeName(DataPath()).constData(), &info) == 0);
        LoggerPosition position;
        position.source = {1, 2, 100, {}};
        // The batch names the data file by device and inode, and the confirmed size is where the
        // batch begins.
        position.batch =
            UnconfirmedBatch{info.st_dev, info.st_ino, confirmed.size(), {1, 2, 300, {}}};
        const std::string positionPath = QDir(WindowsDir()).filePath("Dtally.pos").toStdString();
        QVERIFY(WriteLoggerPosition(positionPath, position));
        UpdateReport report;
        QVERIFY2(UpdateSessionLog(Settings(), &report), qPrintable(report.error));
        // The whole batch is cut, including the complete bytes line, so only the confirmed line
        // becomes a record.
        QCOMPARE(ReadFile(LogPath()), OpenedRecord());
        QVERIFY(report.batchBytesCut > 0);
        const auto settled = ReadLoggerPosition(positionPath);
        // The position file is read back, and it no longer holds a batch.
        QVERIFY(settled && !settled->batch);
    }

    void missingProgramFolderIsCreated()
    {
        // The update must recreate the removed program folder.
        QVERIFY(QDir(ProgramDir()).removeRecursively());
        QVERIFY(WriteFile(DataPath(), Quoted(kOpened)));
        QVERIFY(UpdateSessionLog(Settings()));
        QCOMPARE(Events(ProgramDir()), QStringLiteral("1998-12-16 10:14:40 1 0"));
    }

    void readOnlySessionLogIsMadeWritable()
    {
        // Root bypasses file permission checks, so the test cannot run as root.
        if (::geteuid() == 0)
            QSKIP("the superuser writes to read-only files anyway");
        QVERIFY(WriteFile(LogPath(), {}));
        // Owner read only; the update has to restore write permission before it can append.
        QVERIFY(QFile::setPermissions(LogPath(), QFile::ReadOwner));
        QVERIFY(WriteFile(DataPath(), Quoted(kOpened)));
        QVERIFY(UpdateSessionLog(Settings()));
        QCOMPARE(Events(ProgramDir()), QStringLiteral("1998-12-16 10:14:40 1 0"));
        QVERIFY(QFile::permissions(LogPath()) & QFile::WriteOwner);
    }

    // A folder that cannot be written is lasting, not a logger holding the file: the update
    // fails at once and says why.
    void unwritableWindowsFolderFailsWithAMessage()
    {
        if (::geteuid() == 0)
            QSKIP("the superuser writes in read-only folders anyway");
        const QByteArray data = Quoted(kOpened);
        QVERIFY(WriteFile(DataPath(), data));
        // Without write permission on the windows folder, nothing in it can be renamed or created.
        QVERIFY(QFile::setPermissions(WindowsDir(), QFile::ReadOwner | QFile::ExeOwner));
        UpdateReport report;
        const bool result = UpdateSessionLog(Settings(), &report);
        // Restoring the permissions before any check lets the temporary directory be cleaned up
        // even when a check fails.
        QFile::setPermissions(WindowsDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(!result);
        QVERIFY2(report.error.contains(WindowsDir()), qPrintable(report.error));
        // No sleep was requested, so the update did not wait and retry.
        QVERIFY(m_sleeps.empty());
        QCOMPARE(ReadFile(DataPath()), data);
        // Nothing was appended: the log is absent or empty.
        QVERIFY(!QFile::exists(LogPath()) || ReadFile(LogPath()).isEmpty());
    }

    // The session log is opened before the data file is taken over, so nothing moves.
    void sessionLogThatCannotBeOpenedLeavesTheDataFile()
    {
        // A folder at the log's path means the log cannot be opened as a file.
        QVERIFY(QDir().mkpath(LogPath()));
        QVERIFY(WriteFile(DataPath(), Quoted(kOpened)));
        UpdateReport report;
        QVERIFY(!UpdateSessionLog(Settings(), &report));
        QVERIFY2(report.error.contains(LogPath()), qPrintable(report.error));
        // The data file keeps its bytes, and no work file appears.
        QCOMPARE(ReadFile(DataPath()), Quoted(kOpened));
        QVERIFY(!QFile::exists(WorkPath()));
    }

    // Files no logger writes: each gets the silent skip of what is not a line, the lines around
    // it still count, and memory stays bounded however long a "line" is.
    void badDataFiles_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("holeBytes"); // NUL bytes written as a hole after the head
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("events");
        const QByteArray line = Quoted(kOpened);
        const QString event = QStringLiteral("1998-12-16 10:14:40 1 0");
        // 256 KiB of pseudo-random bytes from a fixed-seed multiply-and-add step, so every run
        // gets the same bytes. Quote bytes are skipped, so the garbage holds no quote that could
        // open a field.
        QByteArray garbage;
        std::uint32_t state = 12345;
        while (garbage.size() < 256 * 1024) {
            state = state * 1103515245u + 12345u;
            const char byte = static_cast<char>(state >> 24);
            if (byte != '"')
                garbage += byte;
        }
        // clang-format off
        QTest::newRow("a 200 MB line of NUL bytes")
            << line << qint64(200) * 1024 * 1024 << "\r\n" + line << true << event + "; " + event;
        QTest::newRow("binary garbage between lines")
            << line + "\r\n" << qint64(0) << garbage + "\r\n" + line << true << event + "; " + event;
        // The explicit length 27 is needed because the literal holds NUL bytes, where a plain char
        // pointer would stop. This line gives no record, and the kOpened lines around it still
        // count.
        QTest::newRow("NUL bytes in a line")
            << line + QByteArray("12-16-1998\0\0:14:40.33 - x\r\n", 27) << qint64(0) << line
            << true << event + "; " + event;
        // A lone opening quote fails the update with an error and no events.
        QTest::newRow("only a quote")
            << QByteArray("\"") << qint64(0) << QByteArray() << false << QString();
        // clang-format on
    }

    void badDataFiles()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, holeBytes);
        QFETCH(QByteArray, tail);
        QFETCH(bool, result);
        QFETCH(QString, events);
        {
            QFile file(DataPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(head) == head.size());
            // resize extends the file by holeBytes zero bytes without writing them; the tail goes
            // after them.
            QVERIFY(file.resize(head.size() + holeBytes));
            QVERIFY(file.seek(file.size()) && file.write(tail) == tail.size());
        }
        const long residentBefore = MaxResidentKilobytes();
        UpdateReport report;
        QCOMPARE(UpdateSessionLog(Settings(), &report), result);
        // Peak memory may grow by less than 64 MiB (64 × 1024 kilobytes), far below the 200 MB
        // line.
        QVERIFY(MaxResidentKilobytes() - residentBefore < 64 * 1024);
        QCOMPARE(Events(ProgramDir()), events);
        // A failing row must leave an error message.
        QVERIFY(result || !report.error.isEmpty());
        // The data file is gone in every row.
        QVERIFY(!QFile::exists(DataPath()));
    }

    void loadUpdatesReadsAndBuilds()
    {
        // One session: a layer start, a received count and a log close.
        QVERIFY(WriteFile(DataPath(),
                          Quoted("12-16-1998 10:00:00.00 - IPCP : Layer started.") +
                              Quoted("12-16-1998 10:30:00.00 - Bytes Received 5000") +
                              Quoted("12-16-1998 10:30:02.00 - Remote access driver log closed.")));
        MemoryProgressBar bar;
        bar.SetMax(10);
        // LoadSessions takes in the data file with these settings and builds sessions, advancing
        // the bar, which ends at 4 of 10 here.
        const SessionList sessions = LoadSessions(&bar, Settings(1));
        QCOMPARE(bar.Value(), 4);
        QCOMPARE(sessions.size(), std::size_t{1});
        QCOMPARE(sessions[0].lRx, 5000);
        QVERIFY(sessions[0].vUp && sessions[0].vDown);
        // Up at 10:00:00 and down at 10:30:02 give 1800 + 2 = 1802 seconds.
        QCOMPARE(sessions[0].vDown->seconds - sessions[0].vUp->seconds, 30 * 60 + 2);
    }
};

// Generates a main without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestUpdate)
#include "test_update.moc"
