/*
 * Builds the session log that a round should produce and explains how an actual log differs from
 * it. GenerateRound renders the generator's lines into one text with end offsets, and maps each
 * recognised line to its record in the generator's session log output. Model::Deliver appends the
 * records of delivered recognised lines, and Expected puts the sessions in start order via
 * InLogOrder. DescribeLogDifference compares the actual log with that, record by record, and
 * labels the first mismatch as doubled, missing or foreign with FindEarlier and FindLater.
 */
#include "crashtest/model.h"

#include "log/logorder.h"
#include "log/sessionlog.h"

#include <algorithm>
#include <cstring>

namespace dialtally {
namespace {

// Every offset in records and logs is a multiple of this fixed record size.
constexpr std::size_t kRecord = kLogRecordSize;

std::string_view RecordAt(std::string_view bytes, std::size_t i)
{
    // A last, partial record comes back shorter than kRecord, which DescribeRecord reports as
    // torn.
    return bytes.substr(i * kRecord, kRecord);
}

// The expected record nearest to before that equals the found one, looking back first.
std::optional<std::size_t> FindEarlier(std::string_view expected, std::size_t before,
                                       std::string_view record)
{
    // j-- > 0 counts down from before-1 to 0, so the nearest earlier match is found first.
    for (std::size_t j = before; j-- > 0;) {
        if (RecordAt(expected, j) == record)
            return j;
    }
    return std::nullopt;
}

std::optional<std::size_t> FindLater(std::string_view expected, std::size_t from,
                                     std::string_view record)
{
    // Only whole records are searched.
    const std::size_t count = expected.size() / kRecord;
    for (std::size_t j = from; j < count; ++j) {
        if (RecordAt(expected, j) == record)
            return j;
    }
    return std::nullopt;
}

std::string Counts(std::size_t logRecords, std::size_t torn, std::size_t expectedRecords)
{
    // Counts(5, 3, 6) gives "the log holds 5 records and a torn tail of 3 bytes, 6 expected".
    std::string text = "the log holds " + std::to_string(logRecords) + " records";
    if (torn > 0)
        text += " and a torn tail of " + std::to_string(torn) + " bytes";
    return text + ", " + std::to_string(expectedRecords) + " expected";
}

// Where the found record stands among the expected ones.
std::string Placement(std::string_view expected, std::size_t at, std::string_view found)
{
    // An earlier match is checked first, so a record that appears again is called doubled even if
    // it also appears later.
    if (const auto earlier = FindEarlier(expected, at, found))
        return "it is expected record #" + std::to_string(*earlier) + " again (doubled)";
    // For at 4 and a found record equal to expected #7: "records #4 to #6 are missing".
    if (const auto later = FindLater(expected, at + 1, found))
        return "it is expected record #" + std::to_string(*later) + ": records #" +
               std::to_string(at) + " to #" + std::to_string(*later - 1) + " are missing";
    return "it is no expected record (torn or foreign)";
}

} // namespace

std::string_view RoundLines::Line(std::size_t i) const
{
    // ends[i] is the exclusive end of line i, so the line spans from ends[i-1]; i must be below
    // Count().
    const std::size_t start = i == 0 ? 0 : ends[i - 1];
    return std::string_view(text).substr(start, ends[i] - start);
}

std::optional<RoundLines> GenerateRound(const GeneratorOptions& options, std::string* error)
{
    RoundLines round;
    round.options = options;
    std::int64_t recognised = 0;
    GeneratorOptions lineOptions = options;
    // Recognised lines (code != 0) get indices 0, 1, 2 and so on in line order, which must match
    // the order of records from GenerateLog; other lines get -1.
    GenerateLines(lineOptions, [&](const GeneratedLine& line) {
        round.text += FormatLine(line);
        round.ends.push_back(round.text.size());
        round.index.push_back(line.code != 0 ? recognised++ : -1);
        return true;
    });
    GeneratorOptions recordOptions = options;
    // Same options, but session log output, so the records match the lines generated above.
    recordOptions.format = OutputFormat::SesLog;
    GenerateLog(recordOptions, [&](std::string_view bytes) {
        round.records.append(bytes);
        return true;
    });
    // For 3 recognised lines, records must hold exactly 3 * kRecord bytes; otherwise the index
    // would point at the wrong records.
    if (round.records.size() != static_cast<std::size_t>(recognised) * kRecord) {
        if (error)
            *error = "the generator wrote " + std::to_string(round.records.size()) +
                     " record bytes for " + std::to_string(recognised) + " recognised lines";
        return std::nullopt;
    }
    return round;
}

void Model::Deliver(const RoundLines& lines, std::size_t first, std::size_t count)
{
    // Covers lines first to first+count-1, which must lie below lines.Count(); only recognised
    // lines add a record.
    for (std::size_t i = first; i < first + count; ++i) {
        if (lines.index[i] >= 0)
            m_expected.append(lines.records, static_cast<std::size_t>(lines.index[i]) * kRecord,
                              kRecord);
    }
    // Counts all delivered lines, recognised or not: delivering lines {-1, 0, 1} appends records 0
    // and 1 and adds 3.
    m_lines += static_cast<std::int64_t>(count);
}

std::string InLogOrder(std::string_view records)
{
    // Integer division decodes whole records only.
    std::vector<LogEvent> events(records.size() / kRecord);
    for (std::size_t i = 0; i < events.size(); ++i)
        events[i] =
            DecodeRecord(reinterpret_cast<const unsigned char*>(records.data()) + i * kRecord);
    // When SortSessionsByStart returns 0, the input is returned as is, without decoding and
    // re-encoding it.
    if (SortSessionsByStart(events) == 0)
        return std::string(records);
    std::string sorted;
    sorted.reserve(records.size());
    for (const LogEvent& event : events) {
        const LogRecordBytes record = EncodeRecord(event);
        sorted.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    return sorted;
}

std::string DescribeRecord(std::string_view record)
{
    if (record.size() < kRecord)
        return "a torn record of " + std::to_string(record.size()) + " bytes";
    const LogEvent event = DecodeRecord(reinterpret_cast<const unsigned char*>(record.data()));
    const auto time = EventTime(event);
    // Without a calendar time from EventTime, the raw dtTime is shown as "day N".
    const std::string when =
        time ? FormatIsoDateTime(*time) : "day " + std::to_string(event.dtTime);
    return when + " code " + std::to_string(event.iCode) + " value " + std::to_string(event.lValue);
}

std::optional<std::string> DescribeLogDifference(std::string_view log, std::string_view expected)
{
    if (log == expected)
        return std::nullopt;
    const std::size_t logRecords = log.size() / kRecord;
    const std::size_t torn = log.size() % kRecord;
    const std::size_t expectedRecords = expected.size() / kRecord;
    std::string text = Counts(logRecords, torn, expectedRecords);

    // Compares the whole records both share, stopping at the first that differs.
    const std::size_t common = std::min(logRecords, expectedRecords);
    std::size_t at = 0;
    while (at < common && RecordAt(log, at) == RecordAt(expected, at))
        ++at;
    if (at < common) {
        const std::string_view found = RecordAt(log, at);
        return text + "; first difference at record #" + std::to_string(at) + ": expected " +
               DescribeRecord(RecordAt(expected, at)) + ", found " + DescribeRecord(found) + "; " +
               Placement(expected, at, found);
    }
    // Here at equals logRecords, so RecordAt(expected, at) is the first missing record.
    if (logRecords < expectedRecords)
        return text + "; the log ends after record #" + std::to_string(at) + ": " +
               std::to_string(expectedRecords - logRecords) + " records missing, the first " +
               DescribeRecord(RecordAt(expected, at));
    if (logRecords > expectedRecords) {
        // Here at equals expectedRecords, so this is the first record beyond those expected.
        const std::string_view extra = RecordAt(log, at);
        return text + "; " + std::to_string(logRecords - expectedRecords) +
               " records more than expected after record #" + std::to_string(at) + ", the first " +
               DescribeRecord(extra) + "; " + Placement(expected, at, extra);
    }
    // Reached only when all whole records match and the counts are equal, so the difference lies
    // in a torn tail.
    return text + "; every whole record is as expected";
}

} // namespace dialtally
