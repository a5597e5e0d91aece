/*
 * Parses a command's arguments against its list of option specs and writes the program's output
 * and error lines. Parse walks the words once and files each one as positional, as an option's
 * latest value, or as one more entry in its value list; Has, Value and Values then read what it
 * filed. The exit helpers print through PrintError and return the status that a command hands
 * back.
 */
#include "app/cli/cliargs.h"

#include <cstdio>

namespace dialtally {

// error must point to a string; it is set only when the result is false, which happens at the
// first bad word. The members are not cleared, so a second Parse adds to the first.
bool CommandArgs::Parse(const QStringList& args, std::initializer_list<OptionSpec> specs,
                        QString* error)
{
    bool optionsEnded = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // A lone "-" is positional, and so is every word after "--".
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            m_positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? arg : arg.left(equals);
        // --help is accepted by every command without a spec, and any "=..." after it is ignored.
        if (name == QLatin1String("--help")) {
            m_values[name] = QString();
            continue;
        }
        const OptionSpec* spec = nullptr;
        // The loop has no break, so the last spec with a repeated name wins.
        for (const OptionSpec& candidate : specs) {
            if (candidate.name == name)
                spec = &candidate;
        }
        if (!spec) {
            *error = QStringLiteral("unknown option %1").arg(name);
            return false;
        }
        if (!spec->takesValue) {
            if (equals >= 0) {
                *error = QStringLiteral("option %1 takes no value").arg(name);
                return false;
            }
            // A flag gets an empty value; Has tells it apart from an absent option.
            m_values[name] = QString();
        } else if (equals >= 0) {
            m_values[name] = arg.mid(equals + 1);
            m_lists[name] << m_values[name];
        } else if (i + 1 < args.size()) {
            // The next word is taken as the value even when it starts with '-', so "--from --to"
            // gives --from the value "--to".
            m_values[name] = args.at(++i);
            m_lists[name] << m_values[name];
        } else {
            *error = QStringLiteral("option %1 needs a value").arg(name);
            return false;
        }
    }
    return true;
}

// The result is empty both for an absent option and for a flag.
QString CommandArgs::Value(const QString& name) const
{
    const auto it = m_values.find(name);
    return it == m_values.end() ? QString() : it->second;
}

QStringList CommandArgs::Values(const QString& name) const
{
    const auto it = m_lists.find(name);
    return it == m_lists.end() ? QStringList() : it->second;
}

void PrintOut(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void PrintOut(const QString& text)
{
    // The UTF-8 bytes are a temporary that lives until the write returns.
    PrintOut(std::string_view(text.toUtf8()));
}

void PrintError(const QString& message)
{
    // Each message is one write, with the prefix and a trailing newline.
    const QByteArray line = QStringLiteral("dialtally-cli: %1\n").arg(message).toUtf8();
    std::fwrite(line.data(), 1, static_cast<std::size_t>(line.size()), stderr);
}

void PrintMessage(const QString& message)
{
    // Only "\r\n" pairs are changed; a lone '\r' is kept.
    PrintError(QString(message).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// Prints the message and returns status 2 for the command to pass back; FileFailure does the same
// with status 1.
int UsageError(const QString& message)
{
    PrintError(message);
    return kExitUsage;
}

int FileFailure(const QString& message)
{
    PrintError(message);
    return kExitFailure;
}

} // namespace dialtally
