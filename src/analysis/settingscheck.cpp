#include "analysis/settingscheck.h"

#include "analysis/billingcycle.h"
#include "analysis/tariffinput.h"

#include <QFile>
#include <QLocale>
#include <QStringDecoder>
#include <QStringList>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace dialtally {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A settings file is UTF-8 text; the store writes every control character as an escape. Raw
// control bytes and broken UTF-8 are damage (binary garbage, another encoding), and the reader
// would turn them into other characters.
std::optional<QString> TextProblem(QByteArrayView line)
{
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0)
            return QStringLiteral("NUL byte");
        if (byte < 0x20 && c != '\t')
            return QStringLiteral("control character 0x%1")
                .arg(QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0')));
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(line);
    if (decoder.hasError())
        return QStringLiteral("not UTF-8 text");
    return std::nullopt;
}

// One line as the INI reader splits it: a '"' opens or closes a quote, a '\' takes the next
// character with it (a line break too: the next line is joined on), an unquoted ';' starts a
// comment, and the first unquoted '=' ends the key. Inside a quote the line does not end at the
// line break: the reader takes the following lines into the value.
struct LineScan {
    qsizetype equals = -1;
    qsizetype end = 0; // the text ends here, at an unquoted ';' or at the end of the line
    bool openQuote = false;
    bool trailingBackslash = false;
};

LineScan ScanLine(QByteArrayView line)
{
    LineScan scan;
    scan.end = line.size();
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\') {
            scan.trailingBackslash = i + 1 == line.size();
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == '=' && scan.equals < 0) {
            scan.equals = i;
        } else if (c == ';') {
            scan.end = i;
            break;
        }
    }
    scan.openQuote = quoted;
    return scan;
}

std::optional<QString> SectionProblem(QByteArrayView text)
{
    // The reader takes the name up to the first ']' and drops whatever follows it.
    const qsizetype close = text.indexOf(']');
    if (close < 0)
        return QStringLiteral("broken section header");
    for (const char c : text.sliced(close + 1))
        if (!IsBlank(c))
            return QStringLiteral("text after the section header");
    return std::nullopt;
}

bool IsOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The escapes that the reader knows. It drops any other '\' together with the character after
// it, and a "\x" without a hex digit.
bool IsKnownEscape(QByteArrayView afterBackslash)
{
    const char c = afterBackslash.front();
    if (c == 'x')
        return afterBackslash.size() > 1 && IsHexDigit(afterBackslash[1]);
    return IsOctalDigit(c) || QByteArrayView("abfnrtv\"?'\\").contains(c);
}

QString UnknownEscape(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7E)
        return QStringLiteral("unknown escape");
    return QStringLiteral("unknown escape \"\\%1\"").arg(QLatin1Char(c));
}

// A value, or an element of a comma list, whose text starts with a single '@' is read as one of
// Qt's typed values (@ByteArray(...), @Invalid(), ...), and one such element turns a whole list
// into values that are no text. The store writes a leading '@' of a text as "@@".
bool StartsWithTypeCode(QByteArrayView rest)
{
    return rest.front() == '@' && !rest.startsWith("@@");
}

std::optional<QString> ValueProblem(QByteArrayView value)
{
    bool quoted = false;
    bool elementStart = true;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (elementStart && c != '"' && (quoted || !IsBlank(c))) {
            elementStart = false;
            if (StartsWithTypeCode(value.sliced(i)))
                return QStringLiteral("\"@\" at the start of a value");
        }
        if (c == '\\') {
            // A '\' at the end of the line was found by the line scan.
            if (!IsKnownEscape(value.sliced(i + 1)))
                return UnknownEscape(value[i + 1]);
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            elementStart = true;
        }
    }
    return std::nullopt;
}

std::optional<QString> LineProblem(QByteArrayView line)
{
    if (auto problem = TextProblem(line))
        return problem;
    qsizetype start = 0;
    while (start < line.size() && IsBlank(line[start]))
        ++start;
    const QByteArrayView rest = line.sliced(start);
    // The reader skips a line that starts with ';' whatever it holds.
    if (rest.isEmpty() || rest.front() == ';')
        return std::nullopt;
    const LineScan scan = ScanLine(rest);
    if (scan.openQuote)
        return QStringLiteral("unclosed quote");
    if (scan.trailingBackslash)
        return QStringLiteral("backslash at the end of the line");
    const QByteArrayView text = rest.first(scan.end);
    // The reader does not know '#' comments: it skips such a line when it has no '=' and keeps
    // it as a key of its own when it has one; either way no value of ours changes.
    if (text.front() == '#')
        return std::nullopt;
    if (text.front() == '[')
        return SectionProblem(text);
    if (scan.equals < 0)
        return QStringLiteral("not a key=value line");
    if (scan.equals == 0)
        return QStringLiteral("key without a name");
    return ValueProblem(text.sliced(scan.equals + 1));
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// The escape at the start of afterBackslash as the reader decodes it; used tells how many
// characters it took. Only the characters of a number matter here.
char DecodeEscape(QByteArrayView afterBackslash, qsizetype& used)
{
    const char c = afterBackslash.front();
    used = 1;
    if (c == 'x' || IsOctalDigit(c)) {
        const bool hex = c == 'x';
        int code = 0;
        used = hex ? 1 : 0;
        while (used < afterBackslash.size() &&
               (hex ? IsHexDigit(afterBackslash[used]) : IsOctalDigit(afterBackslash[used])))
            code = code * (hex ? 16 : 8) + HexValue(afterBackslash[used++]);
        return static_cast<char>(code);
    }
    return c; // a letter escape stands for a control character: no number holds one either
}

// The text that the reader gives for a clean value: quotes dropped, escapes decoded, unquoted
// blanks around the elements of a list dropped and the elements joined by ',' (as ReadStoreText
// joins them).
QByteArray ReaderValue(QByteArrayView value)
{
    QByteArray text;
    QByteArray blanks; // unquoted blanks, kept only when more of the element follows
    bool quoted = false;
    bool elementStarted = false;
    const auto add = [&](char c) {
        if (elementStarted)
            text += blanks;
        blanks.clear();
        text += c;
        elementStarted = true;
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"') {
            if (!elementStarted)
                blanks.clear();
            quoted = !quoted;
            elementStarted = true;
        } else if (c == '\\') {
            qsizetype used = 0;
            add(DecodeEscape(value.sliced(i + 1), used));
            i += used;
        } else if (!quoted && IsBlank(c)) {
            blanks += c;
        } else if (!quoted && c == ',') {
            text += c;
            blanks.clear();
            elementStarted = false;
        } else {
            add(c);
        }
    }
    return text;
}

// A key as the reader names it: "%XX" escapes decoded, in the section of its header.
QString ReaderKey(const QString& section, QByteArrayView key)
{
    QByteArray name;
    for (qsizetype i = 0; i < key.size(); ++i) {
        if (key[i] == '%' && i + 2 < key.size() && IsHexDigit(key[i + 1]) &&
            IsHexDigit(key[i + 2])) {
            name += static_cast<char>(HexValue(key[i + 1]) * 16 + HexValue(key[i + 2]));
            i += 2;
        } else {
            name += key[i];
        }
    }
    const QString text = QString::fromUtf8(name);
    return section.isEmpty() || section == QLatin1String("General") ? text : section + u'/' + text;
}

bool IsMoneyKey(const QString& key)
{
    static const QStringList keys = {
        QStringLiteral("Costs/vCommConnect"),   QStringLiteral("Costs/vCommRate1"),
        QStringLiteral("Costs/vCommRate2"),     QStringLiteral("Costs/vCommRate3"),
        QStringLiteral("Costs/vServConnect"),   QStringLiteral("Costs/vServMinute"),
        QStringLiteral("Costs/vServFlatMonth"), QStringLiteral("Costs/vServDataMb")};
    return keys.contains(key);
}

// An amount that the costs cannot carry, or a start day that names no billing cycle. Text that
// is no number at all keeps its default, as it always has: only a number is taken at its word.
std::optional<QString> KnownValueProblem(const QString& key, QByteArrayView value)
{
    const QByteArray text = ReaderValue(value);
    if (IsMoneyKey(key)) {
        // Either separator, as the loader reads it (no thousands separator is ever written).
        QByteArray number = text;
        number.replace(',', '.');
        bool ok = false;
        const double amount =
            number.count('.') <= 1 ? QLocale::c().toDouble(QString::fromLatin1(number), &ok) : 0;
        if (!ok || std::isnan(amount))
            return std::nullopt;
        if (const MoneyFault fault = CheckMoneyAmount(amount); fault != MoneyFault::None)
            return key.section(u'/', 1) + QStringLiteral(": ") + MoneyFaultText(fault);
    } else if (key == QLatin1String("BillingCycle/vStartDay")) {
        bool ok = false;
        const int day = text.toInt(&ok);
        if (!ok || day < BillingCycle::kFirstStartDay || day > BillingCycle::kLastStartDay)
            return QStringLiteral("vStartDay: not a billing start day %1..%2")
                .arg(BillingCycle::kFirstStartDay)
                .arg(BillingCycle::kLastStartDay);
    }
    return std::nullopt;
}

// The section that a clean header line opens, as the reader names it.
QString SectionName(QByteArrayView header)
{
    const QByteArrayView name = header.sliced(1, header.indexOf(']') - 1).trimmed();
    return ReaderKey(QString(), name);
}

// The problem of a clean line's value, if it is a value that the program reads.
std::optional<QString> LineValueProblem(QByteArrayView line, QString& section)
{
    const QByteArrayView rest = line.trimmed();
    if (rest.isEmpty() || rest.front() == ';' || rest.front() == '#')
        return std::nullopt;
    const LineScan scan = ScanLine(rest);
    const QByteArrayView text = rest.first(scan.end);
    if (text.front() == '[') {
        section = SectionName(text);
        return std::nullopt;
    }
    const QString key = ReaderKey(section, text.first(scan.equals).trimmed());
    return KnownValueProblem(key, text.sliced(scan.equals + 1));
}

} // namespace

QString SettingsProblem::Text() const
{
    if (line > 0)
        return QStringLiteral("%1: line %2: %3").arg(file, QString::number(line), reason);
    return QStringLiteral("%1: %2").arg(file, reason);
}

std::optional<BadSettingsLine> FindBadSettingsLine(QByteArrayView text)
{
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    int number = 1;
    qsizetype start = 0;
    QString section;
    while (true) {
        qsizetype end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        const QByteArrayView line = text.sliced(start, end - start);
        if (auto reason = LineProblem(line))
            return BadSettingsLine{number, *reason};
        if (auto reason = LineValueProblem(line, section))
            return BadSettingsLine{number, *reason};
        if (end == text.size())
            return std::nullopt;
        const bool crLf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
        start = end + (crLf ? 2 : 1);
        ++number;
    }
}

bool CheckSettingsFile(const QString& path, SettingsProblem* problem)
{
    const auto refuse = [&](int line, const QString& reason) {
        if (problem)
            *problem = {path, line, reason};
        return false;
    };
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status status =
        fs::status(fs::path(QFile::encodeName(path).toStdString()), error);
    if (status.type() == fs::file_type::not_found)
        return true;
    if (error)
        return refuse(0,
                      QStringLiteral("cannot be read: ") + QString::fromStdString(error.message()));
    if (status.type() == fs::file_type::directory)
        return refuse(0, QStringLiteral("cannot be read: ") +
                             QString::fromStdString(
                                 std::make_error_code(std::errc::is_a_directory).message()));
    if (status.type() != fs::file_type::regular)
        return refuse(0, QStringLiteral("not a regular file"));

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(0, QStringLiteral("cannot be read: ") + file.errorString());
    const auto tooLarge = [&](qint64 size) {
        return refuse(0, QStringLiteral("too large for a settings file (%1 bytes, at most %2)")
                             .arg(size)
                             .arg(kLargestSettingsFile));
    };
    if (file.size() > kLargestSettingsFile)
        return tooLarge(file.size());
    // Read one byte more than allowed, in case the file grew since its size was taken.
    const QByteArray text = file.read(kLargestSettingsFile + 1);
    if (file.error() != QFileDevice::NoError)
        return refuse(0, QStringLiteral("cannot be read: ") + file.errorString());
    if (text.size() > kLargestSettingsFile)
        return tooLarge(text.size());
    if (const auto bad = FindBadSettingsLine(text))
        return refuse(bad->line, bad->reason);
    return true;
}

} // namespace dialtally
