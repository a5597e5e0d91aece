/*
 * Runs the update command. It accepts no options or words and calls UpdateSessionLog. It prints
 * each warning of the report to the error stream, then either the failure status or the number of
 * appended records.
 */
#include "app/cli/cliargs.h"
#include "app/cli/commands.h"
#include "log/update.h"

namespace dialtally {

int RunUpdate(const QStringList& args, const Places& places)
{
    CommandArgs parsed;
    QString error;
    if (!parsed.Parse(args, {}, &error))
        return UsageError(error);
    if (!parsed.Positional().isEmpty())
        return UsageError(
            QStringLiteral("unexpected argument %1").arg(parsed.Positional().first()));
    UpdateReport report;
    const bool ok = UpdateSessionLog(UpdateSettingsFor(places), &report);
    // Warnings are printed even when the update fails, and before its failure status.
    for (const QString& warning : UpdateWarnings(report))
        PrintError(warning);
    if (!ok)
        return FileFailure(report.error);
    // The count goes to standard output, so a script can read it apart from the warnings.
    PrintOut(QStringLiteral("%1 records appended\n").arg(report.appended));
    return kExitOk;
}

} // namespace dialtally
