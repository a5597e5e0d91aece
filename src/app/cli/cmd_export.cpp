/*
 * Runs the export command. It checks the single file argument and the output path, reads the
 * period options and the analysed log, and writes the sessions of the shown range as text. Each
 * failure returns at once, with status 2 for bad usage and 1 for a file problem.
 */
#include "analysis/export.h"
#include "analysis/outputpath.h"
#include "app/cli/cliargs.h"
#include "app/cli/commands.h"
#include "app/cli/load.h"
#include "app/cli/period.h"

namespace dialtally {

int RunExport(const QStringList& args, const Places& places)
{
    CommandArgs parsed;
    QString error;
    if (!parsed.Parse(args, {kNoUpdateOption, kFromOption, kToOption, kToEndOption}, &error))
        return UsageError(error);
    // With more than one word, the second word is the one named as unexpected.
    if (parsed.Positional().size() != 1)
        return UsageError(
            parsed.Positional().isEmpty()
                ? QStringLiteral("export needs the name of the text file to write")
                : QStringLiteral("unexpected argument %1").arg(parsed.Positional().at(1)));
    const QString path = parsed.Positional().first();
    if (!CheckOutputPath(places, path, &error))
        return FileFailure(error);
    Period period;
    AnalysedLog log;
    int status = kExitOk;
    // ParsePeriod runs first, so the log is loaded only for a valid period; each call sets status
    // itself when it fails.
    if (!ParsePeriod(parsed, period, status) || !LoadAnalysedLog(parsed, places, log, status))
        return status;
    // The from..to bounds that ExportText writes come from ShownRange applied to AnalysePeriod's
    // result for the period.
    const SessionRange range = ShownRange(log.sessions, AnalysePeriod(log.sessions, period));
    if (!ExportText(path, log.sessions, range.from, range.to, &error))
        return FileFailure(error);
    return kExitOk;
}

} // namespace dialtally
