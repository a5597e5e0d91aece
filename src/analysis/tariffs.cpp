/*
 * Converts a tariff, the CostSettings that price calls and service, to and from a KEY = VALUE
 * text, and keeps named tariffs as sections of the settings store. Writing goes through
 * TariffEntries, which lists every key in one fixed order. Reading goes through a table of
 * readers, one per key, that check and store each value, and through ReadNumberedEntries, which
 * refuses unknown, repeated or missing keys and reports the first fault with its line. Files,
 * store sections and plain texts all end in that one reading path, so a tariff is only ever
 * accepted whole. The key names in the reader table and in TariffEntries must stay the same, or a
 * written tariff would not read back.
 */
#include "analysis/tariffs.h"

#include "analysis/ownsettings.h"
#include "analysis/tariffinput.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <charconv>
#include <cmath>
#include <functional>
#include <set>

namespace dialtally {
namespace {

// Saved tariffs live in groups named this prefix plus the tariff name, for example "Tariff.home";
// SavedTariffNames and SectionKey both rely on it.
const QString kTariffPrefix = QStringLiteral("Tariff.");

// Gives the shortest fixed-point text that reads back to the same double, with no exponent, so the
// Amount reader's pattern accepts it: 0.06 gives "0.06" and 5.0 gives "5".
QString NumberText(double value)
{
    char buffer[512]; // the fixed form of any finite double
    const auto end =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed).ptr;
    return QString::fromLatin1(buffer, end - buffer);
}

// Lower-case words, the only two spellings the Flag reader accepts.
QString FlagWord(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// One weekday row as 24 digits, hour 0 first, which is the form the Day reader takes back.
QString DayCodes(const RateGrid& grid, int weekday)
{
    QString text;
    for (int hour = 0; hour < kHoursPerDay; ++hour)
        text += QString::number(grid(hour, weekday));
    return text;
}

// Reads one value into the costs; the reason when it does not read.
using Reader = std::function<QString(const QString& value, CostSettings& costs)>;

// Builds the reader for a bool member. The match is exact and case-sensitive, so "True" is
// refused, and a refusal leaves the field as it was.
Reader Flag(bool CostSettings::*field)
{
    return [field](const QString& value, CostSettings& costs) {
        if (value == QLatin1String("true"))
            costs.*field = true;
        else if (value == QLatin1String("false"))
            costs.*field = false;
        else
            return QStringLiteral("not true or false");
        return QString();
    };
}

// Builds the reader for a money amount reached through field, so an array element such as one of
// the three rates can be set as well as a plain member. The pattern allows an optional minus,
// digits and an optional fraction, so "1e3", "+1", ".5", "1." and "1,5" are all refused before
// from_chars sees them.
Reader Amount(std::function<double&(CostSettings&)> field)
{
    return [field](const QString& value, CostSettings& costs) {
        static const QRegularExpression number(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
        if (!number.match(value).hasMatch())
            return QStringLiteral("not a number");
        // Latin-1 is exact here, because the pattern let only digits, '-' and '.' through.
        const QByteArray latin = value.toLatin1();
        double parsed = 0.0;
        const auto result = std::from_chars(latin.data(), latin.data() + latin.size(), parsed);
        // A digit string too long for a double is reported with the money range's own text rather
        // than as "not a number".
        if (result.ec == std::errc::result_out_of_range)
            return MoneyFaultText(MoneyFault::OutOfRange);
        if (result.ec != std::errc())
            return QStringLiteral("not a number");
        // A tariff file may come from anyone: an amount that the costs cannot carry is refused.
        if (const MoneyFault fault = CheckMoneyAmount(parsed); fault != MoneyFault::None)
            return MoneyFaultText(fault);
        // Only a value that passed every check is stored.
        field(costs) = parsed;
        return QString();
    };
}

Reader Delay()
{
    return [](const QString& value, CostSettings& costs) {
        bool ok = false;
        const int minutes = value.toInt(&ok);
        // 0..32767 keeps the value inside the int16 field. A leading '+' is refused explicitly
        // because toInt would accept it, so only plain digit strings are read.
        if (!ok || minutes < 0 || minutes > 32767 || value.startsWith(QLatin1Char('+')))
            return QStringLiteral("not a whole number of minutes 0..32767");
        costs.vCommRateDelayMinutes = static_cast<std::int16_t>(minutes);
        return QString();
    };
}

// Builds the reader for weekday 1..7. Each character minus '0' is the code of its hour, so a '2'
// at position 7 stores rate code 2 for 7:00.
Reader Day(int weekday)
{
    return [weekday](const QString& value, CostSettings& costs) {
        static const QRegularExpression codes(QStringLiteral("^[123]{24}$"));
        if (!codes.match(value).hasMatch())
            return QStringLiteral("not 24 rate codes 1, 2 or 3");
        for (int hour = 0; hour < kHoursPerDay; ++hour)
            costs.vCommRatesDay(hour, weekday) =
                static_cast<std::int16_t>(value.at(hour).unicode() - '0');
        return QString();
    };
}

// ReadHolidayList puts the first entry it cannot read into bad, which goes into the reason. The
// old list is replaced only when the whole list reads.
Reader Holidays()
{
    return [](const QString& value, CostSettings& costs) {
        QString bad;
        const auto holidays = ReadHolidayList(value, &bad);
        if (!holidays)
            return QStringLiteral("\"%1\" is not a holiday").arg(bad);
        costs.vHolidays = *holidays;
        return QString();
    };
}

// One known key: its exact name in the text and the reader that checks and stores its value.
struct Key {
    QString name;
    Reader read;
};

// Built on first use and then kept. The order here is the order in which missing keys are looked
// for, so the first absent key in this order is the one reported. It holds 20 keys, the same names
// TariffEntries writes.
const std::vector<Key>& Keys()
{
    static const std::vector<Key> keys = [] {
        std::vector<Key> all;
        // Wraps a plain double member as the accessor that Amount expects.
        const auto amount = [&all](const char* name, double CostSettings::*field) {
            all.push_back({QLatin1String(name),
                           Amount([field](CostSettings& c) -> double& { return c.*field; })});
        };
        all.push_back({QStringLiteral("commCosts"), Flag(&CostSettings::bCommCosts)});
        amount("commConnect", &CostSettings::vCommConnect);
        for (std::size_t n = 0; n < 3; ++n)
            all.push_back({QStringLiteral("commRate%1").arg(n + 1),
                           Amount([n](CostSettings& c) -> double& { return c.vCommRate[n]; })});
        all.push_back({QStringLiteral("commRateDelayMinutes"), Delay()});
        for (int d = 1; d <= kDaysPerWeek; ++d)
            all.push_back({QStringLiteral("commRatesDay%1").arg(d), Day(d)});
        all.push_back({QStringLiteral("holidays"), Holidays()});
        all.push_back({QStringLiteral("servCosts"), Flag(&CostSettings::bServCosts)});
        amount("servConnect", &CostSettings::vServConnect);
        amount("servMinute", &CostSettings::vServMinute);
        amount("servFlatMonth", &CostSettings::vServFlatMonth);
        all.push_back({QStringLiteral("servRounding"), Flag(&CostSettings::bServRounding)});
        amount("servDataMb", &CostSettings::vServDataMb);
        return all;
    }();
    return keys;
}

// Linear, case-sensitive lookup of an exact name; any other name, including an empty key, gives
// nullptr.
const Key* FindKey(const QString& name)
{
    for (const Key& key : Keys())
        if (key.name == name)
            return &key;
    return nullptr;
}

// Fills problem only when the caller passed one, and always yields the empty result, so callers
// can return it directly.
std::optional<CostSettings> Refuse(TariffProblem* problem, int line, const QString& reason)
{
    if (problem)
        *problem = {line, reason};
    return std::nullopt;
}

// The first fault names the line of its entry; a missing key names none.
std::optional<CostSettings> ReadNumberedEntries(const std::vector<TariffEntry>& entries,
                                                const std::vector<int>& lineOf,
                                                TariffProblem* problem)
{
    // The readers write into these defaults as they go. The result is returned only after every
    // key has been read, so no default survives into it.
    CostSettings costs;
    std::set<QString> seen;
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const auto& [name, value] = entries[n];
        const Key* key = FindKey(name);
        // The checks come in this order: an unknown name, then a repeat, then the value itself.
        if (!key)
            return Refuse(problem, lineOf[n], QStringLiteral("%1: unknown key").arg(name));
        // insert reports false when the name was already seen, so the second occurrence is the one
        // named.
        if (!seen.insert(name).second)
            return Refuse(problem, lineOf[n], QStringLiteral("%1: given twice").arg(name));
        if (const QString reason = key->read(value, costs); !reason.isEmpty())
            return Refuse(problem, lineOf[n], name + QStringLiteral(": ") + reason);
    }
    for (const Key& key : Keys())
        if (!seen.contains(key.name))
            return Refuse(problem, 0, QStringLiteral("%1: missing").arg(key.name));
    return costs;
}

// Builds the full store key of one entry, for example "Tariff.home/commRate1".
QString SectionKey(const QString& name, const QString& key)
{
    return kTariffPrefix + name + QLatin1Char('/') + key;
}

} // namespace

QString TariffProblem::Text() const
{
    return line > 0 ? QStringLiteral("line %1: %2").arg(line).arg(reason) : reason;
}

// Produces one entry per key, in the order a tariff text lists them. Amounts go through
// NumberText, so ReadTariffEntries reads each one back to the same value.
std::vector<TariffEntry> TariffEntries(const CostSettings& c)
{
    std::vector<TariffEntry> entries;
    const auto add = [&entries](const char* key, const QString& value) {
        entries.emplace_back(QLatin1String(key), value);
    };
    add("commCosts", FlagWord(c.bCommCosts));
    add("commConnect", NumberText(c.vCommConnect));
    add("commRate1", NumberText(c.vCommRate[0]));
    add("commRate2", NumberText(c.vCommRate[1]));
    add("commRate3", NumberText(c.vCommRate[2]));
    add("commRateDelayMinutes", QString::number(c.vCommRateDelayMinutes));
    for (int d = 1; d <= kDaysPerWeek; ++d)
        entries.emplace_back(QStringLiteral("commRatesDay%1").arg(d), DayCodes(c.vCommRatesDay, d));
    add("holidays", HolidayListText(c.vHolidays));
    add("servCosts", FlagWord(c.bServCosts));
    add("servConnect", NumberText(c.vServConnect));
    add("servMinute", NumberText(c.vServMinute));
    add("servFlatMonth", NumberText(c.vServFlatMonth));
    add("servRounding", FlagWord(c.bServRounding));
    add("servDataMb", NumberText(c.vServDataMb));
    return entries;
}

std::optional<CostSettings> ReadTariffEntries(const std::vector<TariffEntry>& entries,
                                              TariffProblem* problem, int firstLine)
{
    // Entry n gets line firstLine + n, so problems from an entry list read like those from a text;
    // LoadSavedTariff keeps only the reason.
    std::vector<int> lines(entries.size());
    for (std::size_t n = 0; n < lines.size(); ++n)
        lines[n] = firstLine + static_cast<int>(n);
    return ReadNumberedEntries(entries, lines, problem);
}

// Writes the format line, then one "key = value" line per entry, each ending in '\n';
// ReadTariffText takes this text back.
QString TariffText(const CostSettings& costs)
{
    QString text = kTariffFormatLine + QLatin1Char('\n');
    for (const auto& [key, value] : TariffEntries(costs))
        text += key + QStringLiteral(" = ") + value + QLatin1Char('\n');
    return text;
}

std::optional<CostSettings> ReadTariffText(const QString& text, TariffProblem* problem)
{
    // Splitting on '\n' alone leaves a '\r' on each line of a CRLF text; the trimmed() calls below
    // remove it.
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the line end of the last line
    if (lines.isEmpty() || lines.first().trimmed() != kTariffFormatLine)
        return Refuse(problem, 1,
                      QStringLiteral("not a tariff file: the first line must be \"%1\"")
                          .arg(kTariffFormatLine));
    std::vector<TariffEntry> entries;
    std::vector<int> lineOf;
    // i is a 0-based index, so i + 1 is the line number a user sees. Blank and '#' lines make no
    // entry but still count.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // The split is at the first '=' only, so the value may itself contain '='. A line such as
        // "= 5" gives an empty key, which is later refused as unknown.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            return Refuse(problem, static_cast<int>(i + 1), QStringLiteral("expected KEY = VALUE"));
        entries.emplace_back(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
        lineOf.push_back(static_cast<int>(i + 1));
    }
    return ReadNumberedEntries(entries, lineOf, problem);
}

// QSaveFile writes beside the target and renames on commit. If any step fails the old file stays,
// and the error names the path and QSaveFile's reason.
bool WriteTariffFile(const QString& path, const CostSettings& costs, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(TariffText(costs).toUtf8()) < 0 ||
        !file.commit()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

std::optional<CostSettings> ReadTariffFile(const QString& path, TariffProblem* problem)
{
    QFile file(path);
    // A tariff is a few hundred bytes; anything large is no tariff file.
    constexpr qint64 kLargest = 64 * 1024;
    if (!file.open(QIODevice::ReadOnly))
        return Refuse(problem, 0, file.errorString());
    // Reading one byte past the limit tells a file of exactly 64 KiB from a larger one without
    // reading the rest.
    const QByteArray bytes = file.read(kLargest + 1);
    if (bytes.size() > kLargest)
        return Refuse(problem, 0, QStringLiteral("too large for a tariff file"));
    const QString text = QString::fromUtf8(bytes);
    // Invalid UTF-8 decodes to U+FFFD, so a U+FFFD or any NUL byte marks the bytes as not text. A
    // real U+FFFD in the file is refused as well.
    if (text.contains(QChar::ReplacementCharacter) || bytes.contains('\0'))
        return Refuse(problem, 0, QStringLiteral("not a text file"));
    return ReadTariffText(text, problem);
}

bool IsTariffName(const QString& name)
{
    // The anchored pattern allows 1 to 40 ASCII letters, digits, '_' or '-'.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,40}$"));
    return pattern.match(name).hasMatch();
}

QStringList SavedTariffNames(QSettings& store)
{
    QStringList names;
    // Only top-level groups with the prefix and a valid name after it count.
    for (const QString& group : store.childGroups())
        if (group.startsWith(kTariffPrefix) && IsTariffName(group.mid(kTariffPrefix.size())))
            names << group.mid(kTariffPrefix.size());
    // The sorted order becomes the order of the saved tariffs in InForceAndSaved.
    names.sort();
    return names;
}

std::optional<CostSettings> LoadSavedTariff(QSettings& store, const QString& name,
                                            TariffProblem* problem)
{
    // A name that is not listed, including an invalid one, is no saved tariff: the result is empty
    // and problem is left untouched.
    if (!SavedTariffNames(store).contains(name))
        return std::nullopt;
    std::vector<TariffEntry> entries;
    // The group is entered only to list its keys and is left at once; the values are then read by
    // full key through SectionKey.
    store.beginGroup(kTariffPrefix + name);
    const QStringList keys = store.childKeys();
    store.endGroup();
    // Every key of the section becomes an entry, so one extra key in the store refuses the whole
    // tariff as an unknown key.
    for (const QString& key : keys)
        entries.emplace_back(key, ReadStoreText(store, SectionKey(name, key)).trimmed());
    TariffProblem keyProblem;
    const auto costs = ReadTariffEntries(entries, &keyProblem);
    if (!costs && problem)
        *problem = {0, QStringLiteral("saved tariff %1: %2").arg(name, keyProblem.reason)};
    return costs;
}

bool SaveTariff(QSettings& store, const QString& name, const CostSettings& costs,
                SettingsProblem* problem)
{
    if (!CheckSettingsFile(store.fileName(), problem))
        return false;
    // Removing the whole section first drops any keys left by an older tariff of the same name.
    store.remove(kTariffPrefix + name);
    for (const auto& [key, value] : TariffEntries(costs))
        store.setValue(SectionKey(name, key), value);
    // The result of FlushStore is the result of the save.
    return FlushStore(store, problem);
}

bool DeleteSavedTariff(QSettings& store, const QString& name, SettingsProblem* problem)
{
    if (!CheckSettingsFile(store.fileName(), problem))
        return false;
    // This uses the same settings-file check and flush as SaveTariff; removing a section that does
    // not exist changes nothing.
    store.remove(kTariffPrefix + name);
    return FlushStore(store, problem);
}

// The tariff in force always comes first. A saved tariff that does not read is left out without a
// report, because LoadSavedTariff is called without a problem.
std::vector<NamedTariff> InForceAndSaved(QSettings* store, const CostSettings& inForce)
{
    std::vector<NamedTariff> tariffs = {{kTariffInForce, inForce}};
    if (store)
        for (const QString& name : SavedTariffNames(*store))
            if (const auto costs = LoadSavedTariff(*store, name))
                tariffs.push_back({name, *costs});
    return tariffs;
}

bool UseTariff(QSettings& store, const CostSettings& costs, SettingsProblem* problem)
{
    // The costs are saved with the system locale, and the callback given to SaveCostSettings
    // writes this tariff's holidays to the store it receives.
    return SaveCostSettings(
        store, costs, QLocale(), [&costs](QSettings& s) { WriteHolidays(s, costs.vHolidays); },
        problem);
}

} // namespace dialtally
