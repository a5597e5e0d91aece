/*
 * Runs the sort-log command, which rewrites the session log in session-start order. The command
 * accepts no words and only the --yes flag, and it refuses to act without that flag. The real work
 * is done by SortSessionLog, using the update settings derived from places. Its report decides the
 * message printed and whether a pointer to the backup copy is shown.
 */
#include "app/cli/cliargs.h"
#include "app/cli/commands.h"
#include "log/logorder.h"
#include "log/maintenance.h"

#include <QDir>

namespace dialtally {
namespace {

// The confirming flag; without it RunSortLog stops before touching the log.
const OptionSpec kYesOption{QStringLiteral("--yes"), false};

} // namespace

int RunSortLog(const QStringList& args, const Places& places)
{
    CommandArgs parsed;
    QString error;
    if (!parsed.Parse(args, {kYesOption}, &error))
        return UsageError(error);
    if (!parsed.Positional().isEmpty())
        return UsageError(
            QStringLiteral("unexpected argument %1").arg(parsed.Positional().first()));
    // Parse errors and stray words are reported before this check, so every refusal leaves the log
    // untouched.
    if (!parsed.Has(kYesOption.name))
        return UsageError(QStringLiteral("sort-log rewrites the session log in the order of its "
                                         "sessions' start; give --yes to do it (nothing was "
                                         "changed)"));
    SortReport report;
    if (!SortSessionLog(UpdateSettingsFor(places), &report)) {
        // When the failed replace left the log only in the backup, the user is told where that
        // backup is in the program folder before the failure status is returned.
        if (report.replace.logOnlyInBackup)
            PrintMessage(LogDestroyedText(QDir(places.programDir).filePath(kSessionLogBackupName)));
        return FileFailure(report.replace.error);
    }
    // Zero moved sessions means the log was already in order and was left as it was.
    PrintMessage(report.moved == 0 ? kLogInOrderText : LogSortedText(report.moved));
    return kExitOk;
}

} // namespace dialtally
