#include "log/maintenance.h"

#include "log/writeall.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace dialtally {
namespace {

std::string PathIn(const QString& folder, const QString& name)
{
    return QFile::encodeName(QDir(folder).filePath(name)).toStdString();
}

QString CannotText(const QString& action, const std::string& path, int error)
{
    return QStringLiteral("Cannot %1 \"%2\": %3")
        .arg(action, QDir::toNativeSeparators(QFile::decodeName(path.c_str())),
             QString::fromLocal8Bit(std::strerror(error)));
}

QString NotAFileText(const std::string& path)
{
    return QStringLiteral("\"%1\" is not a file; move it aside and try again")
        .arg(QDir::toNativeSeparators(QFile::decodeName(path.c_str())));
}

bool Failed(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// The seconds of a day count from 0 on; day counts beyond the usable range are later than any
// time, so that the seconds grow with the day count over all of them.
std::int64_t SecondsFromZero(double dayCount)
{
    const std::optional<DateTime> time = FromDayCount(dayCount);
    return time ? time->seconds : std::numeric_limits<std::int64_t>::max();
}

// Day counts from 0 on are ordered as their bit patterns are.
double DayCountOfBits(std::uint64_t bits)
{
    return std::bit_cast<double>(bits);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Reads the whole records of the file from offset on into bytes; a torn end is left out.
bool ReadRecordsFrom(int fd, off_t offset, std::string& bytes, const std::string& path,
                     QString* error)
{
    constexpr std::size_t kBlock = 1 << 20;
    bytes.clear();
    for (;;) {
        const std::size_t size = bytes.size();
        bytes.resize(size + kBlock);
        const ssize_t got =
            ::pread(fd, bytes.data() + size, kBlock, offset + static_cast<off_t>(size));
        if (got < 0 && errno == EINTR) {
            bytes.resize(size);
            continue;
        }
        if (got < 0) {
            bytes.resize(size);
            return Failed(error, CannotText(QStringLiteral("read"), path, errno));
        }
        bytes.resize(size + static_cast<std::size_t>(got));
        if (got == 0)
            break;
    }
    bytes.resize(bytes.size() - bytes.size() % kLogRecordSize);
    return true;
}

// Copies ranges of the old log to the end of the new one on a thread of its own, in the order they
// come, so that the scan of the old log and the copy each have a core. The kernel copies from the
// old log's cached pages to the new one's; where it cannot (another file system, an old kernel),
// or stops short, the rest is read and written. The scanning thread starts the disk's writing of
// what is copied, so that the rename over the log has little left to write (ext4 writes out a
// file renamed over another before the rename returns).
class RangeCopier {
public:
    RangeCopier(int in, int out) : m_in(in), m_out(out)
    {
        m_thread = std::thread([this] { Run(); });
    }
    RangeCopier(const RangeCopier&) = delete;
    RangeCopier& operator=(const RangeCopier&) = delete;
    ~RangeCopier()
    {
        if (m_thread.joinable())
            Finish();
    }

    // A range that follows the last one waiting joins it.
    void Add(off_t offset, std::size_t length)
    {
        if (length == 0)
            return;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_waiting.empty() && m_waiting.back().End() == offset)
                m_waiting.back().length += length;
            else
                m_waiting.push_back({offset, length});
        }
        m_wake.notify_one();
    }

    bool Failed() const { return m_errorNumber.load() != 0; }

    // Starts the disk's writing of what was copied since the last start, a few megabytes at a time.
    void StartWriteBack()
    {
        const off_t copied = m_copied.load(std::memory_order_acquire);
        if (copied - m_writeBackStarted < static_cast<off_t>(kWriteBackStep))
            return;
#ifdef SYNC_FILE_RANGE_WRITE
        ::sync_file_range(m_out, m_writeBackStarted, copied - m_writeBackStarted,
                          SYNC_FILE_RANGE_WRITE);
#endif
        m_writeBackStarted = copied;
    }

    // Waits until every range is copied, starting the writing meanwhile; false with errno set
    // when a copy failed.
    bool Finish()
    {
        if (m_thread.joinable()) {
            std::unique_lock lock(m_mutex);
            m_closed = true;
            m_wake.notify_one();
            while (!m_finished) {
                m_progress.wait(lock);
                lock.unlock();
                StartWriteBack();
                lock.lock();
            }
            lock.unlock();
            m_thread.join();
        }
        errno = m_errorNumber.load();
        return errno == 0;
    }

private:
    struct Range {
        off_t offset;
        std::size_t length;
        off_t End() const { return offset + static_cast<off_t>(length); }
    };

    void Run()
    {
        std::vector<Range> taken;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_closed || !m_waiting.empty(); });
                if (m_waiting.empty()) {
                    m_finished = true;
                    m_progress.notify_one();
                    return;
                }
                taken.swap(m_waiting);
            }
            for (const Range& range : taken) {
                if (!Failed() && !Copy(range))
                    m_errorNumber.store(errno ? errno : EIO);
            }
            taken.clear();
        }
    }

    bool Copy(Range range)
    {
        while (m_kernelCopies && range.length > 0) {
            loff_t from = range.offset;
            const std::size_t length = std::min(range.length, kWriteBackStep);
            const ssize_t n = ::copy_file_range(m_in, &from, m_out, nullptr, length, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_kernelCopies = false;
                break;
            }
            Advance(range, static_cast<std::size_t>(n));
        }
        while (range.length > 0) {
            m_buffer.resize(std::size_t{1} << 20);
            const ssize_t n = ::pread(m_in, m_buffer.data(),
                                      std::min(range.length, m_buffer.size()), range.offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                errno = EIO; // the log shrank under its lock: damage
            if (n <= 0 || !WriteAll(m_out, m_buffer.data(), static_cast<std::size_t>(n)))
                return false;
            Advance(range, static_cast<std::size_t>(n));
        }
        return true;
    }

    void Advance(Range& range, std::size_t copied)
    {
        range.offset += static_cast<off_t>(copied);
        range.length -= copied;
        m_copied.fetch_add(static_cast<off_t>(copied), std::memory_order_release);
        const std::lock_guard lock(m_mutex);
        m_progress.notify_one();
    }

    static constexpr std::size_t kWriteBackStep = std::size_t{4} << 20;

    const int m_in;
    const int m_out;
    std::mutex m_mutex;
    std::condition_variable m_wake;     // ranges to copy, or no more to come
    std::condition_variable m_progress; // bytes copied, or all done
    std::vector<Range> m_waiting;       // under m_mutex
    bool m_closed = false;              // under m_mutex
    bool m_finished = false;            // under m_mutex
    std::atomic<int> m_errorNumber{0};
    std::atomic<off_t> m_copied{0}; // bytes put in the new log
    off_t m_writeBackStarted = 0;   // on the scanning thread
    bool m_kernelCopies = true;     // on the copying thread
    std::vector<char> m_buffer;     // on the copying thread
    std::thread m_thread;           // last, so that it starts with everything above made
};

// Reads the log block by block and has every record outside the span copied, as it stands, to
// the new log.
class PeriodFilter {
public:
    PeriodFilter(int in, const DeletionSpan& span, ProgressBar* bar, DeletionReport& report)
        : m_in(in), m_test(span), m_bar(bar), m_report(report)
    {
    }

    bool CopyKept(int out, const std::string& logPath, QString* error)
    {
        RangeCopier copier(m_in, out);
        if (!ScanBlocks(copier, logPath, error)) {
            const int readFailure = errno;
            copier.Finish();
            errno = readFailure;
            return false;
        }
        return copier.Finish();
    }

private:
    bool ScanBlocks(RangeCopier& copier, const std::string& logPath, QString* error)
    {
        constexpr std::size_t kRecordsPerBlock = 65536;
        constexpr std::size_t kBlockSize = kRecordsPerBlock * kLogRecordSize;
        std::vector<unsigned char> block(kBlockSize);
        std::size_t carried = 0; // bytes of a record split across two blocks
        off_t blockOffset = 0;   // where the block's first byte stands in the log
        while (!copier.Failed()) {
            const ssize_t got = ::read(m_in, block.data() + carried, kBlockSize - carried);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                *error = CannotText(QStringLiteral("read"), logPath, errno);
                return false;
            }
            if (got == 0)
                return true; // a trailing fragment shorter than a record is not a record
            const std::size_t available = carried + static_cast<std::size_t>(got);
            const std::size_t records = available / kLogRecordSize;
            if (m_test.NoneInside(block.data(), records))
                Keep(copier, blockOffset, 0, records);
            else
                FilterBlock(copier, block.data(), blockOffset, records);
            blockOffset += static_cast<off_t>(records * kLogRecordSize);
            carried = available - records * kLogRecordSize;
            std::memmove(block.data(), block.data() + records * kLogRecordSize, carried);
            copier.StartWriteBack();
        }
        return true; // the copier's failure is reported by its Finish
    }

    // Runs of kept records are copied as one range each.
    void FilterBlock(RangeCopier& copier, const unsigned char* records, off_t blockOffset,
                     std::size_t count)
    {
        std::size_t runStart = 0;
        for (std::size_t i = 0; i < count; ++i) {
            double dayCount;
            std::memcpy(&dayCount, records + i * kLogRecordSize, sizeof dayCount);
            if (!m_test.Contains(dayCount))
                continue;
            Keep(copier, blockOffset, runStart, i);
            runStart = i + 1;
            if (m_report.dropped++ == 0)
                AdvanceProgress(m_bar, 2);
        }
        Keep(copier, blockOffset, runStart, count);
    }

    void Keep(RangeCopier& copier, off_t blockOffset, std::size_t first, std::size_t end)
    {
        m_report.kept += static_cast<std::int64_t>(end - first);
        copier.Add(blockOffset + static_cast<off_t>(first * kLogRecordSize),
                   (end - first) * kLogRecordSize);
    }

    int m_in;
    SpanTest m_test;
    ProgressBar* m_bar;
    DeletionReport& m_report;
};

} // namespace

QString DeleteQuestion(const QString& upText, const QString& downText)
{
    return QStringLiteral("This action will delete log from ") + upText + QStringLiteral(" to ") +
           downText + QStringLiteral(".\r\n\r\nAre you sure you want to continue?");
}

QString LogDestroyedText(const QString& backupPath)
{
    return QStringLiteral("An error occured while writing updates to log. The log is probably "
                          "destroyed!\r\nIn order to correct the problem, rename the file ") +
           QDir::toNativeSeparators(backupPath) + QStringLiteral(" to ") + kSessionLogName +
           QStringLiteral(".");
}

std::optional<DeletionSpan> SpanOfSessions(const SessionRecord& first, const SessionRecord& last,
                                           std::int32_t additionalConnectSeconds)
{
    if (!first.vUp)
        return std::nullopt;
    const std::optional<DateTime>& lastTime = last.vDown ? last.vDown : last.vUp;
    if (!lastTime)
        return std::nullopt;
    return DeletionSpan{
        DateTime{first.vUp->seconds + additionalConnectSeconds - kSecondsBeforeStart},
        DateTime{lastTime->seconds + kSecondsAfterEnd}};
}

bool InSpan(const LogEvent& event, const DeletionSpan& span)
{
    const std::optional<DateTime> time = EventTime(event);
    return time && *time >= span.start && *time <= span.end;
}

SpanTest::SpanTest(const DeletionSpan& span) : m_span(span)
{
    // Bisection over the bit patterns of the day counts from 0 to infinity.
    const std::uint64_t top = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity());
    std::uint64_t low = 0, high = top;
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (SecondsFromZero(DayCountOfBits(middle)) >= span.start.seconds)
            high = middle;
        else
            low = middle + 1;
    }
    m_lowest = DayCountOfBits(low);
    if (SecondsFromZero(0.0) > span.end.seconds) {
        m_highest = -1.0;
        return;
    }
    low = 0;
    high = top;
    while (low < high) {
        const std::uint64_t middle = low + (high - low + 1) / 2;
        if (SecondsFromZero(DayCountOfBits(middle)) <= span.end.seconds)
            low = middle;
        else
            high = middle - 1;
    }
    m_highest = DayCountOfBits(low);
    if (m_highest >= m_lowest) {
        m_lowestBits = std::bit_cast<std::uint64_t>(m_lowest);
        m_spanBits = low - m_lowestBits;
    }
}

bool SpanTest::ContainsSlowly(double dayCount) const
{
    LogEvent event;
    event.dtTime = dayCount;
    return InSpan(event, m_span);
}

bool DeletePeriod(const QString& programDir, const DeletionSpan& span, ProgressBar* bar,
                  DeletionReport* reportOut)
{
    DeletionReport local;
    DeletionReport& report = reportOut ? *reportOut : local;
    report = DeletionReport();
    const std::string logPath = PathIn(programDir, kSessionLogName);
    const Descriptor log(::open(logPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (log.Get() < 0) {
        report.replace.errorNumber = errno;
        report.replace.error = CannotText(QStringLiteral("open"), logPath, errno);
        return false;
    }
    PeriodFilter filter(log.Get(), span, bar, report);
    const bool ok = ReplaceSessionLog(
        programDir,
        [&](int out, QString* error) {
            if (!filter.CopyKept(out, logPath, error))
                return false;
            AdvanceProgress(bar, 1);
            return true;
        },
        &report.replace);
    if (ok && bar)
        bar->SetValue(bar->Max());
    return ok;
}

bool DeleteLogPeriod(const UpdateSettings& settings, const DeletionSpan& span, ProgressBar* bar,
                     DeletionReport* reportOut)
{
    DeletionReport local;
    DeletionReport& report = reportOut ? *reportOut : local;
    report = DeletionReport();
    UpdateReport update;
    const bool ok = ChangeSessionLog(
        settings,
        [&](QString* error) {
            const bool deleted = DeletePeriod(settings.programDir, span, bar, &report);
            *error = report.replace.error;
            return deleted;
        },
        &update);
    if (!ok && report.replace.error.isEmpty())
        report.replace.error = update.error;
    return ok;
}

bool ClearSessionLog(const UpdateSettings& settings, QString* error)
{
    UpdateReport update;
    const bool ok = ChangeSessionLog(
        settings,
        [&](QString* changeError) {
            const std::string logPath = PathIn(settings.programDir, kSessionLogName);
            if (::unlink(logPath.c_str()) == 0)
                return true;
            *changeError = CannotText(QStringLiteral("delete"), logPath, errno);
            return false;
        },
        &update);
    if (!ok && error)
        *error = update.error;
    return ok;
}

bool ReadLogForEditing(const QString& programDir, EventList& events, LoadedLog& loaded,
                       QString* error)
{
    events.clear();
    loaded = LoadedLog();
    const std::string logPath = PathIn(programDir, kSessionLogName);
    const Descriptor log(::open(logPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (log.Get() < 0) {
        if (errno == ENOENT)
            return true;
        return Failed(error, CannotText(QStringLiteral("open"), logPath, errno));
    }
    struct stat info;
    if (::fstat(log.Get(), &info) != 0)
        return Failed(error, CannotText(QStringLiteral("read"), logPath, errno));
    if (!S_ISREG(info.st_mode))
        return Failed(error, NotAFileText(logPath));
    std::string bytes;
    if (!ReadRecordsFrom(log.Get(), 0, bytes, logPath, error))
        return false;
    events.reserve(bytes.size() / kLogRecordSize);
    for (std::size_t at = 0; at < bytes.size(); at += kLogRecordSize)
        events.push_back(DecodeRecord(reinterpret_cast<const unsigned char*>(bytes.data() + at)));
    loaded.existed = true;
    loaded.device = info.st_dev;
    loaded.inode = info.st_ino;
    loaded.records = static_cast<std::int64_t>(events.size());
    if (!events.empty())
        loaded.last = EncodeRecord(events.back());
    return true;
}

namespace {

// The records that came after what the editor read, when the log is still the file it read;
// empty when it is not (the log was replaced, cleared, shortened or rewritten). A log that did
// not exist when the editor read it was begun since by appending: all of it came after.
std::optional<std::string> AppendedSinceLoad(const std::string& logPath, const LoadedLog& loaded,
                                             bool* failed, QString* error)
{
    const Descriptor log(::open(logPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (log.Get() < 0) {
        if (errno == ENOENT && !loaded.existed)
            return std::string();
        if (errno == ENOENT)
            return std::nullopt;
        *failed = true;
        *error = CannotText(QStringLiteral("open"), logPath, errno);
        return std::nullopt;
    }
    struct stat info;
    if (::fstat(log.Get(), &info) != 0) {
        *failed = true;
        *error = CannotText(QStringLiteral("read"), logPath, errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        *failed = true;
        *error = NotAFileText(logPath);
        return std::nullopt;
    }
    const std::int64_t from = loaded.existed ? loaded.records : 0;
    if (loaded.existed && (info.st_dev != loaded.device || info.st_ino != loaded.inode))
        return std::nullopt;
    if (info.st_size / static_cast<off_t>(kLogRecordSize) < from)
        return std::nullopt;
    std::string bytes;
    const off_t lastAt = static_cast<off_t>((from - 1) * std::int64_t(kLogRecordSize));
    if (from > 0 && !ReadRecordsFrom(log.Get(), lastAt, bytes, logPath, error)) {
        *failed = true;
        return std::nullopt;
    }
    if (from > 0 && (bytes.size() < kLogRecordSize ||
                     std::memcmp(bytes.data(), loaded.last.data(), kLogRecordSize) != 0))
        return std::nullopt;
    // What follows the last record read; a torn end is not a record, and a rewrite drops it.
    return from > 0 ? bytes.substr(kLogRecordSize) : bytes;
}

LoadedLog SavedLog(const std::string& logPath, std::span<const LogEvent> events,
                   const EventList& appended)
{
    LoadedLog saved;
    struct stat info;
    if (::stat(logPath.c_str(), &info) != 0)
        return saved;
    saved.existed = true;
    saved.device = info.st_dev;
    saved.inode = info.st_ino;
    saved.records = static_cast<std::int64_t>(events.size() + appended.size());
    if (!appended.empty())
        saved.last = EncodeRecord(appended.back());
    else if (!events.empty())
        saved.last = EncodeRecord(events.back());
    return saved;
}

} // namespace

bool SaveEditedLog(const UpdateSettings& settings, std::span<const LogEvent> events,
                   const LoadedLog& loaded, EditedLogSave* resultOut)
{
    EditedLogSave local;
    EditedLogSave& result = resultOut ? *resultOut : local;
    result = EditedLogSave();
    const std::string logPath = PathIn(settings.programDir, kSessionLogName);
    UpdateReport update;
    // Under the update lock nothing is appended between the look at the log and its replacement,
    // and an interrupted update has been finished first, its records in the log.
    const bool ok = ChangeSessionLog(
        settings,
        [&](QString* error) {
            bool failed = false;
            const std::optional<std::string> appended =
                AppendedSinceLoad(logPath, loaded, &failed, error);
            if (!appended) {
                result.changedSinceLoad = !failed;
                if (!failed)
                    *error = QStringLiteral("The session log was changed since the editor read "
                                            "it; nothing was saved.");
                result.replace.error = *error;
                return false;
            }
            for (std::size_t at = 0; at < appended->size(); at += kLogRecordSize)
                result.appended.push_back(
                    DecodeRecord(reinterpret_cast<const unsigned char*>(appended->data() + at)));
            const bool saved = ReplaceSessionLog(
                settings.programDir,
                [&](int fd, QString*) {
                    return WriteLogRecords(fd, events) &&
                           WriteAll(fd, appended->data(), appended->size());
                },
                &result.replace);
            *error = result.replace.error;
            if (saved)
                result.saved = SavedLog(logPath, events, result.appended);
            return saved;
        },
        &update);
    if (!ok && result.replace.error.isEmpty())
        result.replace.error = update.error;
    return ok;
}

} // namespace dialtally
