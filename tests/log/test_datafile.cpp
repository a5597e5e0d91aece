/*
 * A Qt test suite for the handover file helpers. It checks the exact bytes of the position file
 * and that they read back the same, that damaged position files are refused with an error, that an
 * unconfirmed batch is settled, that a torn last line is cut, and that handover locks exclude each
 * other. Qt calls init before every test, and init removes the four files from the shared
 * temporary folder. Most tests write input files with the helpers below, call one library
 * function, and then compare the raw bytes on disk.
 */
#include "log/datafile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace dialtally;
using namespace std::chrono_literals;

namespace {

// Succeeds only if the file opens and the whole buffer is written, so a short write counts as a
// failure.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as an empty array, so a missing file compares equal to empty
// content.
QByteArray ReadFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct stat Stat(const std::string& path)
{
    // The struct is zeroed and the result of stat is ignored, so a failed stat returns all-zero
    // fields.
    struct stat info = {};
    ::stat(path.c_str(), &info);
    return info;
}

} // namespace

class TestDataFile : public QObject {
    Q_OBJECT

private:
    // One folder serves every test in the object, so init has to clear what earlier tests left
    // behind.
    QTemporaryDir m_dir;
    HandoverFiles m_files;

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_files = HandoverFiles::InFolder(m_dir.path().toStdString());
        // Only the data, work, position and ledger files are removed; the lock path is left alone.
        for (const std::string* path :
             {&m_files.data, &m_files.work, &m_files.position, &m_files.ledger})
            ::unlink(path->c_str());
    }

    void positionFileBytes()
    {
        LoggerPosition position;
        // The tail is built with an explicit length of 4 and written as hex, so "ab\r\n" becomes
        // 61620d0a.
        position.source = {2049, 77, 1234, std::string("ab\r\n", 4)};
        // The batch line gives the batch's device, inode and offset, then its after position, so
        // "z" is written as 7a.
        position.batch = UnconfirmedBatch{2049, 88, 500, {2049, 77, 1300, "z"}};
        QVERIFY(WriteLoggerPosition(m_files.position, position));
        QCOMPARE(ReadFile(m_files.position), QByteArray("dtallywr position 1\n"
                                                        "source 2049 77 1234 61620d0a\n"
                                                        "batch 2049 88 500 2049 77 1300 7a\n"));
        auto read = ReadLoggerPosition(m_files.position);
        QVERIFY(read && read->batch);
        QCOMPARE(read->source.tail, position.source.tail);
        QCOMPARE(read->batch->after.offset, off_t{1300});
        // With no ledger word on the batch line, ledgerBefore reads back as -1.
        QCOMPARE(read->batch->ledgerBefore, off_t{-1});

        // A batch of pppd connections names the ledger's length too.
        position.batch->ledgerBefore = 0;
        QVERIFY(WriteLoggerPosition(m_files.position, position));
        QCOMPARE(ReadFile(m_files.position),
                 QByteArray("dtallywr position 1\n"
                            "source 2049 77 1234 61620d0a\n"
                            "batch 2049 88 500 2049 77 1300 7a ledger 0\n"));
        read = ReadLoggerPosition(m_files.position);
        QVERIFY(read && read->batch);
        QCOMPARE(read->batch->ledgerBefore, off_t{0});

        position.batch.reset();
        position.source.tail.clear();
        QVERIFY(WriteLoggerPosition(m_files.position, position));
        // An empty tail is written as "-", and with no batch there is no batch line at all.
        QCOMPARE(ReadFile(m_files.position),
                 QByteArray("dtallywr position 1\nsource 2049 77 1234 -\n"));

        // A stopped logger keeps an unfinished last line beside its place, up to the longest line
        // it reads.
        for (const std::string& line :
             {std::string("Bytes Rec"), std::string(kMaxUnfinishedLine, 'x')}) {
            position.source.unfinished = line;
            position.batch = UnconfirmedBatch{2049, 88, 500, {2049, 77, 1300, "z"}};
            QVERIFY(WriteLoggerPosition(m_files.position, position));
            read = ReadLoggerPosition(m_files.position);
            QVERIFY(read && read->batch);
            QVERIFY(read->source.unfinished == line);
            // Only the source position carries the unfinished line; the batch's after position
            // comes back without one.
            QVERIFY(read->batch->after.unfinished.empty());
        }
        // The loop's last pass stored kMaxUnfinishedLine 'x' bytes, and 'x' is hex 78.
        QVERIFY(ReadFile(m_files.position)
                    .startsWith("dtallywr position 1\nsource 2049 77 1234 -\nunfinished 787878"));
        position.source.unfinished = "Bytes Rec";
        position.batch.reset();
        QVERIFY(WriteLoggerPosition(m_files.position, position));
        QCOMPARE(ReadFile(m_files.position),
                 QByteArray("dtallywr position 1\nsource 2049 77 1234 -\n"
                            "unfinished 427974657320526563\n"));
    }

    void damagedPositionFileReadsAsNone_data()
    {
        // Every row is a file that ReadLoggerPosition must refuse instead of returning its valid
        // prefix.
        QTest::addColumn<QByteArray>("bytes");
        // clang-format off
        QTest::newRow("empty")             << QByteArray();
        QTest::newRow("other header")      << QByteArray("dtallywr position 2\nsource 1 2 3 -\n");
        QTest::newRow("no source")         << QByteArray("dtallywr position 1\n");
        QTest::newRow("negative offset")   << QByteArray("dtallywr position 1\nsource 1 2 -3 -\n");
        QTest::newRow("odd tail")          << QByteArray("dtallywr position 1\nsource 1 2 3 abc\n");
        QTest::newRow("extra word")        << QByteArray("dtallywr position 1\nsource 1 2 3 - x\n");
        QTest::newRow("torn batch line")   << QByteArray("dtallywr position 1\nsource 1 2 3 -\nbatch 1 2\n");
        QTest::newRow("ledger without length") << QByteArray("dtallywr position 1\nsource 1 2 3 -\nbatch 1 2 3 1 2 3 - ledger\n");
        // A valid header and source followed by a million newlines must still be refused.
        QTest::newRow("huge")              << QByteArray("dtallywr position 1\nsource 1 2 3 -\n") + QByteArray(1000000, '\n');
        QTest::newRow("unfinished first")  << QByteArray("dtallywr position 1\nunfinished 61\nsource 1 2 3 -\n");
        QTest::newRow("unfinished twice")  << QByteArray("dtallywr position 1\nsource 1 2 3 -\nunfinished 61\nunfinished 62\n");
        // Here "-" is not accepted as an empty unfinished line, although it stands for an empty
        // tail.
        QTest::newRow("unfinished empty")  << QByteArray("dtallywr position 1\nsource 1 2 3 -\nunfinished -\n");
        // 131074 hex digits decode to 65537 bytes, which the reader must refuse as too long.
        QTest::newRow("unfinished too long") << QByteArray("dtallywr position 1\nsource 1 2 3 -\nunfinished ") + QByteArray(2 * 64 * 1024 + 2, '6') + '\n';
        // clang-format on
    }

    void damagedPositionFileReadsAsNone()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(WriteFile(QString::fromStdString(m_files.position), bytes));
        std::string error;
        // Failure shows as an empty result with the error text filled in.
        QVERIFY(!ReadLoggerPosition(m_files.position, &error));
        QVERIFY(!error.empty());
    }

    // A batch that a dead logger left unconfirmed is cut from whichever file it went to and from
    // the ledger, and the position keeps the place before it.
    void unconfirmedBatchIsCutFromTheDataOrWorkFile_data()
    {
        QTest::addColumn<bool>("renamedToWork");
        QTest::newRow("still the data file") << false;
        QTest::newRow("renamed to the work file") << true;
    }

    void unconfirmedBatchIsCutFromTheDataOrWorkFile()
    {
        QFETCH(bool, renamedToWork);
        // The file is 12 bytes: two full lines of 5 bytes each and a torn last line of 2 bytes.
        QVERIFY(WriteFile(QString::fromStdString(m_files.data), "\"a\"\r\n\"b\"\r\n\"c"));
        const struct stat info = Stat(m_files.data);
        LoggerPosition position;
        position.source = {1, 2, 10, "x"};
        // The batch names the data file by device and inode, so it is still found after a rename
        // to the work file; 42 is the ledger length before the batch.
        position.batch = UnconfirmedBatch{info.st_dev, info.st_ino, 5, {1, 2, 30, "y"}, 42};
        QVERIFY(WriteLoggerPosition(m_files.position, position));
        // This line is exactly 42 bytes long, so cutting the ledger back to ledgerBefore keeps
        // only this line.
        const QByteArray delivered = "7 2024-01-01T10:00:00 2024-01-01T11:00:00\n";
        QVERIFY(WriteFile(QString::fromStdString(m_files.ledger),
                          delivered + "9 2024-01-02T10:00:00 2024-01-02T11:00:00\n"));
        if (renamedToWork)
            QVERIFY(::rename(m_files.data.c_str(), m_files.work.c_str()) == 0);

        off_t cut = 0;
        QVERIFY(SettleUnconfirmedBatch(m_files, &cut));
        // 12 bytes minus the batch offset of 5 gives 7 bytes cut.
        QCOMPARE(cut, off_t{7});
        QCOMPARE(ReadFile(renamedToWork ? m_files.work : m_files.data), QByteArray("\"a\"\r\n"));
        QCOMPARE(ReadFile(m_files.ledger), delivered);
        const auto settled = ReadLoggerPosition(m_files.position);
        QVERIFY(settled && !settled->batch);
        // The settled position keeps the source offset of 10, not the batch's after offset of 30.
        QCOMPARE(settled->source.offset, off_t{10});
    }

    void cutUnfinishedLine_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("kept");
        // clang-format off
        QTest::newRow("ends with a line end") << QByteArray("\"a\"\r\n")        << QByteArray("\"a\"\r\n");
        QTest::newRow("torn last field")      << QByteArray("\"a\"\r\n\"Bytes 12") << QByteArray("\"a\"\r\n");
        // A trailing lone CR is kept, so nothing is cut.
        QTest::newRow("torn between CR, LF")  << QByteArray("\"a\"\r")          << QByteArray("\"a\"\r");
        // With no line end at all, the whole file goes.
        QTest::newRow("no line end at all")   << QByteArray("\"abc")            << QByteArray();
        QTest::newRow("empty")                << QByteArray()                   << QByteArray();
        // The cut must reach a line end 200000 bytes back; it removes exactly those 200000 'y'
        // bytes.
        QTest::newRow("line end far back")    << "x\n" + QByteArray(200000, 'y') << QByteArray("x\n");
        // clang-format on
    }

    void cutUnfinishedLine()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, kept);
        QVERIFY(WriteFile(QString::fromStdString(m_files.data), bytes));
        const int fd = ::open(m_files.data.c_str(), O_RDWR);
        QVERIFY(fd >= 0);
        // The return value is the number of bytes removed, which is the original size minus the
        // kept size.
        QCOMPARE(CutUnfinishedLine(fd), off_t(bytes.size() - kept.size()));
        ::close(fd);
        QCOMPARE(ReadFile(m_files.data), kept);
    }

    void locksExcludeEachOtherInOneProcess()
    {
        HandoverLock first;
        // A zero timeout means one try with no waiting.
        QVERIFY(first.Acquire(m_files.lock, HandoverLockKind::Update, 0ms));
        HandoverLock second;
        // The second holder waits 20 ms and then gives up with errno set to EWOULDBLOCK, even
        // though both holders are in this one process.
        QVERIFY(!second.Acquire(m_files.lock, HandoverLockKind::Update, 20ms));
        QCOMPARE(errno, EWOULDBLOCK);
        // Other kinds are other bytes.
        QVERIFY(second.Acquire(m_files.lock, HandoverLockKind::Data, 0ms));
        // Once released, the Update lock can be taken again at once by a new holder.
        first.Release();
        HandoverLock third;
        QVERIFY(third.Acquire(m_files.lock, HandoverLockKind::Update, 0ms));
    }
};

// Runs the suite without a GUI application; the moc include is needed because a Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDataFile)
#include "test_datafile.moc"
