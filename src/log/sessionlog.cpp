/*
 * Keeps the session log as back-to-back 14-byte records and rebuilds its sessions from them. Both
 * readers and ReadSessions go through ReadRecordBlocks, which reads fixed blocks and carries a
 * record split between reads over to the next block. WriteSessionLog replaces the whole file
 * through QSaveFile, while AppendSessionLog first cuts a torn tail and then appends.
 * SessionBuilder maps each record's code through a role table built at compile time. Its flags
 * m_firstStart and m_inSession carry over from one call to the next, so records must be fed in log
 * order, and Take hands the list out and resets the builder.
 */
#include "log/sessionlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef __linux__
#include <sys/mman.h>
#endif
#include <algorithm>
#include <bit>
#include <cstring>

namespace dialtally {
namespace {

// Records are copied with memcpy in native byte order, so the file layout matches the native
// layout only on a little-endian machine.
static_assert(std::endian::native == std::endian::little,
              "the session log is little-endian; add byte swapping for this platform");
static_assert(sizeof(double) == 8);

QString LogPath(const QString& programDir, const QString& name)
{
    return QDir(programDir).filePath(name);
}

void SetError(QString* error, const QString& message)
{
    if (error)
        *error = message;
}

QString FileError(const QString& action, const QFileDevice& file)
{
    return QStringLiteral("Cannot %1 \"%2\": %3")
        .arg(action, QDir::toNativeSeparators(file.fileName()), file.errorString());
}

// A block is written when it is full or after the last event; an empty span writes nothing and
// returns true. A full block is 4096 × 14 = 57344 bytes.
bool WriteRecords(QFileDevice& file, std::span<const LogEvent> events)
{
    // Records go out in blocks to keep system calls few on logs of millions of events.
    constexpr std::size_t kRecordsPerBlock = 4096;
    std::vector<unsigned char> block;
    block.reserve(kRecordsPerBlock * kLogRecordSize);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const LogRecordBytes bytes = EncodeRecord(events[i]);
        block.insert(block.end(), bytes.begin(), bytes.end());
        if (block.size() == block.capacity() || i + 1 == events.size()) {
            const auto size = static_cast<qint64>(block.size());
            if (file.write(reinterpret_cast<const char*>(block.data()), size) != size)
                return false;
            block.clear();
        }
    }
    return true;
}

// For example, a value of 40000 leaves the counter at whatever it held before.
void StoreCounter(std::int16_t& counter, std::int32_t value)
{
    // A counter beyond 16 bits does not fit the record; the previous value stands.
    if (value >= INT16_MIN && value <= INT16_MAX)
        counter = static_cast<std::int16_t>(value);
}

// Fresh memory is handed out page by page, and on some machines each first touch of a page costs
// microseconds; for the session list of a big log, whole huge pages save most of that.
void AdviseHugePages(void* data, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHugePage = 2u << 20;
    // Begin is rounded up and end rounded down to 2 MiB boundaries, so only whole huge pages
    // inside the buffer are advised. For data at 0x1F0000 and 0x500000 bytes, begin is 0x200000
    // and end is 0x600000, giving 4 MiB. A buffer that covers no whole huge page gives end <=
    // begin, and no call is made.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// What a code does to the session being built, looked up by the code's 16 bits: a load asks it
// of every record, and most records have none.
enum CodeRole : unsigned char {
    kNoRole,
    kStartRole,
    kRestartRole, // a start that also closes a session left open
    kEndRole,
    kRxRole,
    kTxRole,
    kFirstErrorRole, // the seven error counters follow in record order
};

constexpr std::array<unsigned char, 65536> MakeRoleTable()
{
    std::array<unsigned char, 65536> roles{};
    // Every signed 16-bit code is visited, and it is stored at its unsigned index, so negative
    // codes land in the upper half. Restart is tested before start because codes 13 and 257 are
    // both. Counters map by low byte: 101 becomes kRxRole, 102 becomes kTxRole, and 121..127
    // become error roles 0..6. For example, 380 has low byte 124, which gives error counter 3
    // (overrun).
    for (int code = INT16_MIN; code <= INT16_MAX; ++code) {
        const int low = code & 255;
        unsigned char role = kNoRole;
        if (IsRestartCode(code))
            role = kRestartRole;
        else if (IsStartCode(code))
            role = kStartRole;
        else if (IsEndCode(code))
            role = kEndRole;
        else if (IsCounterCode(code))
            role = static_cast<unsigned char>(low <= 102 ? kRxRole + (low - 101)
                                                         : kFirstErrorRole + (low - 121));
        roles[static_cast<std::uint16_t>(code)] = role;
    }
    return roles;
}

// Being constexpr, the table is filled during compilation, not at start-up.
constexpr std::array<unsigned char, 65536> kCodeRoles = MakeRoleTable();

unsigned char CodeRoleOf(std::int16_t code)
{
    // The cast maps a negative code the same way the table was filled, so -1 reads index 65535.
    return kCodeRoles[static_cast<std::uint16_t>(code)];
}

void StoreErrorCounter(SessionRecord& s, int counter, std::int32_t value)
{
    // The order must match the error roles and ErrorCounters: the index is the role minus
    // kFirstErrorRole, 0..6.
    std::int16_t* const counters[kErrorCounterCount] = {
        &s.iCrcErrors,     &s.iTimeoutErrors,       &s.iAlignmentErrors,  &s.iOverrunErrors,
        &s.iFramingErrors, &s.iBufferOverrunErrors, &s.iIncompletePackets};
    StoreCounter(*counters[counter], value);
}

// Reads "SesLog.log" block by block and hands each block's whole records to consume as bytes.
bool ReadRecordBlocks(const QString& programDir,
                      const std::function<void(const unsigned char*, std::size_t)>& consume,
                      QString* error)
{
    QFile file(LogPath(programDir, kSessionLogName));
    // A missing log counts as empty: true is returned, and consume is never called.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        SetError(error, FileError(QStringLiteral("open"), file));
        return false;
    }
    // Small blocks stay in the processor's cache: a log of millions of records costs no more
    // memory than one block.
    constexpr std::size_t kRecordsPerBlock = 16384;
    // The block is 16384 × 14 = 229376 bytes, a whole number of records.
    constexpr qint64 kBlockSize = kRecordsPerBlock * kLogRecordSize;
    std::vector<unsigned char> block(kBlockSize);
    std::size_t carried = 0; // bytes of a record split across two blocks
    for (;;) {
        // Each read is shortened by the carried bytes, so the block never overflows. For example,
        // if 100 bytes arrive, 7 records (98 bytes) are consumed and 2 bytes move to the front for
        // the next read.
        const qint64 got = file.read(reinterpret_cast<char*>(block.data()) + carried,
                                     kBlockSize - static_cast<qint64>(carried));
        if (got < 0) {
            SetError(error, FileError(QStringLiteral("read"), file));
            return false;
        }
        // Carried bytes still left at end of file are fewer than 14; they are the trailing
        // fragment and are dropped.
        if (got == 0)
            return true;
        const std::size_t available = carried + static_cast<std::size_t>(got);
        const std::size_t records = available / kLogRecordSize;
        // Count may be 0 when a read returns fewer bytes than complete a record.
        consume(block.data(), records);
        carried = available - records * kLogRecordSize;
        std::memmove(block.data(), block.data() + records * kLogRecordSize, carried);
    }
}

} // namespace

LogEvent MakeEvent(DateTime time, std::int16_t code, std::int32_t value)
{
    return LogEvent{ToDayCount(time), code, value};
}

LogRecordBytes EncodeRecord(const LogEvent& event)
{
    LogRecordBytes bytes;
    // The offsets 0, 8 and 10 must match DecodeRecord.
    std::memcpy(bytes.data(), &event.dtTime, 8);
    std::memcpy(bytes.data() + 8, &event.iCode, 2);
    std::memcpy(bytes.data() + 10, &event.lValue, 4);
    return bytes;
}

bool ReadSessionLog(const QString& programDir,
                    const std::function<void(std::span<const LogEvent>)>& consume, QString* error)
{
    std::vector<LogEvent> decoded;
    return ReadRecordBlocks(
        programDir,
        [&](const unsigned char* records, std::size_t count) {
            // The one buffer is reused for every block, so the span handed to consume is valid
            // only during that call.
            decoded.resize(count);
            for (std::size_t i = 0; i < count; ++i)
                decoded[i] = DecodeRecord(records + i * kLogRecordSize);
            consume(decoded);
        },
        error);
}

bool ReadSessionLog(const QString& programDir, EventList& events, QString* error)
{
    // A missing file has size 0, so nothing is reserved.
    const qint64 size = QFileInfo(LogPath(programDir, kSessionLogName)).size();
    if (size > 0)
        events.reserve(events.size() + static_cast<std::size_t>(size) / kLogRecordSize);
    return ReadRecordBlocks(
        programDir,
        [&events](const unsigned char* records, std::size_t count) {
            const std::size_t first = events.size();
            events.resize(first + count);
            for (std::size_t i = 0; i < count; ++i)
                events[first + i] = DecodeRecord(records + i * kLogRecordSize);
        },
        error);
}

bool ReadSessions(const QString& programDir, SessionList& sessions, QString* error)
{
    // A connection leaves about twenty records; room for a session per sixteen records spares
    // the list most of its growth. Room that stays unused costs address space only.
    const qint64 size = QFileInfo(LogPath(programDir, kSessionLogName)).size();
    // For example, a 14,000,000-byte log holds 1,000,000 records, so room for 62,500 sessions is
    // reserved.
    SessionBuilder builder(size > 0 ? static_cast<std::size_t>(size) / kLogRecordSize / 16 : 0);
    const bool ok = ReadRecordBlocks(
        programDir,
        [&builder](const unsigned char* records, std::size_t count) {
            builder.AddRecords(records, count);
        },
        error);
    // The sessions are taken even when the read failed, so they hold what was built up to the
    // failure.
    sessions = builder.Take();
    return ok;
}

bool WriteSessionLog(const QString& programDir, std::span<const LogEvent> events, QString* error)
{
    QSaveFile file(LogPath(programDir, kSessionLogName));
    if (!file.open(QIODevice::WriteOnly)) {
        SetError(error, FileError(QStringLiteral("create"), file));
        return false;
    }
    if (!WriteRecords(file, events)) {
        SetError(error, FileError(QStringLiteral("write"), file));
        // After cancelWriting, the temporary file is discarded rather than committed, so the old
        // log stays as it was.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        SetError(error, FileError(QStringLiteral("write"), file));
        return false;
    }
    return true;
}

bool AppendSessionLog(const QString& programDir, std::span<const LogEvent> events, QString* error,
                      std::int64_t* tornBytesCut)
{
    QFile file(LogPath(programDir, kSessionLogName));
    // Opening ReadWrite creates the log when it is missing.
    if (!file.open(QIODevice::ReadWrite)) {
        SetError(error, FileError(QStringLiteral("open"), file));
        return false;
    }
    // For example, a 100-byte file has 2 torn bytes and is cut to 98. The count is reported even
    // if the cut then fails.
    const qint64 torn = file.size() % static_cast<qint64>(kLogRecordSize);
    if (tornBytesCut)
        *tornBytesCut = torn;
    if (torn != 0 && !file.resize(file.size() - torn)) {
        SetError(error, FileError(QStringLiteral("cut the torn end of"), file));
        return false;
    }
    // Flush only empties Qt's buffer into the file; the data is not forced to disk.
    if (!file.seek(file.size()) || !WriteRecords(file, events) || !file.flush()) {
        SetError(error, FileError(QStringLiteral("write"), file));
        return false;
    }
    return true;
}

SessionBuilder::SessionBuilder(std::size_t expectedSessions)
{
    // At least one slot is reserved, and one empty session is put in so that back() is always
    // valid. Counters that come before the first start land in that session.
    m_sessions.reserve(std::max<std::size_t>(expectedSessions, 1));
    AdviseHugePages(m_sessions.data(), m_sessions.capacity() * sizeof(SessionRecord));
    m_sessions.emplace_back();
}

SessionBuilder::SessionBuilder(SessionList sessions, bool firstStart, bool inSession)
    : m_sessions(std::move(sessions)), m_firstStart(firstStart), m_inSession(inSession)
{
    // An empty list gets one session for the same reason: back() must be valid.
    if (m_sessions.empty())
        m_sessions.emplace_back();
}

void SessionBuilder::AddStart(double dayCount)
{
    // The first start fills the initial session instead of appending one. Later starts append only
    // after the current session has a disconnect time.
    if (m_firstStart) {
        m_firstStart = false;
    } else if (m_sessions.back().vDown) {
        m_sessions.emplace_back();
    }
    // Otherwise an earlier start that never got a disconnect time is overwritten.
    m_sessions.back().vUp = FromDayCount(dayCount);
    m_inSession = true;
}

void SessionBuilder::AddRecord(int role, double dayCount, std::int32_t value)
{
    SessionRecord& current = m_sessions.back();
    // m_inSession is true only directly after a start, because every other record with a role
    // clears it at the end. Example: for 11, 11 the second start is ignored. For 11, 101, 11 the
    // second start overwrites vUp and keeps lRx. For 11, 13 the first session closes with vDown =
    // vUp, and a new session is appended.
    switch (role) {
    case kRestartRole:
        if (m_inSession) {
            // A new start inside a session closes it as a session of zero length.
            current.vDown = current.vUp;
            m_inSession = false;
        }
        [[fallthrough]];
    case kStartRole:
        if (!m_inSession)
            AddStart(dayCount);
        return;
    case kEndRole:
        current.vDown = FromDayCount(dayCount);
        break;
    case kRxRole:
        current.lRx = value;
        break;
    case kTxRole:
        current.lTx = value;
        break;
    default:
        // Only error roles reach this point, because kNoRole is filtered out by both callers.
        StoreErrorCounter(current, role - kFirstErrorRole, value);
        break;
    }
    m_inSession = false;
}

void SessionBuilder::Add(const LogEvent& event)
{
    if (const unsigned char role = CodeRoleOf(event.iCode))
        AddRecord(role, event.dtTime, event.lValue);
}

void SessionBuilder::Add(std::span<const LogEvent> events)
{
    for (const LogEvent& event : events)
        Add(event);
}

void SessionBuilder::AddRecords(const unsigned char* records, std::size_t count)
{
    const unsigned char* const end = records + count * kLogRecordSize;
    // The code at offset 8 is read first; the time and value are decoded only for the few records
    // that have a role. The caller must provide count × 14 readable bytes.
    for (const unsigned char* record = records; record != end; record += kLogRecordSize) {
        std::int16_t code;
        std::memcpy(&code, record + 8, 2);
        const unsigned char role = CodeRoleOf(code);
        if (role == kNoRole)
            continue;
        double dayCount;
        std::int32_t value;
        std::memcpy(&dayCount, record, 8);
        std::memcpy(&value, record + 10, 4);
        AddRecord(role, dayCount, value);
    }
}

SessionList SessionBuilder::Take()
{
    SessionList sessions = std::move(m_sessions);
    *this = SessionBuilder(0);
    return sessions;
}

SessionList BuildSessions(std::span<const LogEvent> events)
{
    // The result always holds at least one session, even for no events.
    SessionBuilder builder(0);
    builder.Add(events);
    return builder.Take();
}

} // namespace dialtally
