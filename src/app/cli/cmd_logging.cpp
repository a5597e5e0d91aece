/*
 * Shows or switches the logging state. With no word it prints "on" or "off"; with "on" or "off" it
 * switches logging and prints the resulting message. Messages written for a message box have their
 * line breaks turned into '\n' first.
 */
#include "app/cli/cliargs.h"
#include "app/cli/commands.h"
#include "control/logging.h"

namespace dialtally {
namespace {

// The messages break their lines as a message box does; a terminal wants "\n".
QString TerminalLines(QString text)
{
    // "\r\n" is replaced before a lone '\r'; the other order would turn each pair into two line
    // breaks.
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

} // namespace

int RunLogging(const QStringList& args, const Places& places)
{
    CommandArgs parsed;
    QString error;
    // No options are known, so only --help gets past Parse.
    if (!parsed.Parse(args, {}, &error))
        return UsageError(error);
    const QStringList& words = parsed.Positional();
    if (words.size() > 1 || (words.size() == 1 && words.first() != QLatin1String("on") &&
                             words.first() != QLatin1String("off")))
        return UsageError(QStringLiteral("logging takes on or off"));

    const LoggingPlaces logging = LoggingPlacesFor(places);
    bool on = false;
    QString problem;
    // A failure with an empty problem is told with the missing-adapter message for the platform's
    // family; any other problem is printed as it is.
    if (!GetLoggingState(logging, on, &problem)) {
        PrintError(problem.isEmpty() ? TerminalLines(MissingAdapterMessage(WindowsFamily(places)))
                                     : problem);
        return kExitFailure;
    }
    if (words.isEmpty()) {
        // The current state goes to stdout as a single word.
        PrintOut(std::string_view(on ? "on\n" : "off\n"));
        return kExitOk;
    }
    const bool switchOn = words.first() == QLatin1String("on");
    if (!SetLogging(logging, switchOn, &problem)) {
        PrintError((switchOn ? QStringLiteral("logging could not be switched on: %1")
                             : QStringLiteral("logging could not be switched off: %1"))
                       .arg(TerminalLines(problem)));
        return kExitFailure;
    }
    PrintOut(TerminalLines(LoggingSwitchedMessage(switchOn)) + QLatin1Char('\n'));
    return kExitOk;
}

} // namespace dialtally
