/*
 * Runs the tariff command, which keeps named tariffs in the settings store. RunTariff looks the
 * action up in kActions, insists on that action's exact word count and checks the NAME. It then
 * opens the store and hands it to one helper per action. Every helper returns an exit status:
 * UsageError for mistakes in the words, FileFailure for store or file trouble. Helpers that may
 * fail before they return a value report through an int& status that callers start at kExitOk.
 */
#include "analysis/outputpath.h"
#include "analysis/tariffs.h"
#include "app/cli/cliargs.h"
#include "app/cli/commands.h"
#include "platform/folders.h"

#include <QFileInfo>
#include <QSettings>

namespace dialtally {
namespace {

// The store; its folder made first when a tariff is to be added. Null (status set) when the
// store is damaged.
std::unique_ptr<QSettings> OpenStore(const Places& places, bool adds, int& status)
{
    const QString file = places.SettingsFile();
    QString error;
    // Only save and import create the store's folder, so the read-only actions never make folders
    // on a fresh machine.
    if (adds && !EnsureFolder(QFileInfo(file).absolutePath(), &error)) {
        status = FileFailure(error);
        return nullptr;
    }
    SettingsProblem problem;
    auto store = OpenSettingsStore(file, &problem);
    // The status is touched only on failure; the caller's kExitOk stands otherwise.
    if (!store)
        status = FileFailure(problem.Text());
    return store;
}

// The saved tariff of that name; empty with status set when there is none or it does not read.
std::optional<CostSettings> SavedTariff(QSettings& store, const QString& name, int& status)
{
    TariffProblem problem;
    const auto costs = LoadSavedTariff(store, name, &problem);
    // An empty reason means the name is simply absent, which gets its own message; any other
    // reason is a saved tariff that does not read.
    if (!costs)
        status =
            FileFailure(problem.reason.isEmpty() ? QStringLiteral("no saved tariff %1").arg(name)
                                                 : problem.Text());
    return costs;
}

int Save(QSettings& store, const QString& name)
{
    const LoadedSettings loaded = LoadSettings(store);
    SettingsProblem problem;
    // A damaged current settings load stops the save before SaveTariff is called (the ||
    // short-circuits). The message comes from whichever of the two failed.
    if (loaded.problem || !SaveTariff(store, name, loaded.costs, &problem))
        return FileFailure(loaded.problem ? loaded.problem->Text() : problem.Text());
    return kExitOk;
}

int Show(QSettings& store, const QString& name)
{
    int status = kExitOk;
    // On a missing or unreadable tariff nothing is printed and the status set by SavedTariff is
    // returned.
    if (const auto costs = SavedTariff(store, name, status))
        PrintOut(TariffText(*costs));
    return status;
}

int Use(QSettings& store, const QString& name)
{
    int status = kExitOk;
    // The tariff must load fully before UseTariff runs, so a bad saved tariff leaves the tariff in
    // force unchanged.
    const auto costs = SavedTariff(store, name, status);
    if (!costs)
        return status;
    SettingsProblem problem;
    return UseTariff(store, *costs, &problem) ? kExitOk : FileFailure(problem.Text());
}

int Delete(QSettings& store, const QString& name)
{
    // Absence is checked against the saved names first, giving the same "no saved tariff" message
    // as show and use.
    if (!SavedTariffNames(store).contains(name))
        return FileFailure(QStringLiteral("no saved tariff %1").arg(name));
    SettingsProblem problem;
    return DeleteSavedTariff(store, name, &problem) ? kExitOk : FileFailure(problem.Text());
}

int Export(QSettings& store, const QString& name, const QString& path, const Places& places)
{
    QString error;
    // The output path is checked before the tariff is loaded, so a bad path fails without reading
    // the tariff.
    if (!CheckOutputPath(places, path, &error))
        return FileFailure(error);
    int status = kExitOk;
    const auto costs = SavedTariff(store, name, status);
    if (!costs)
        return status;
    return WriteTariffFile(path, *costs, &error) ? kExitOk : FileFailure(error);
}

// A file that does not read changes nothing.
int Import(QSettings& store, const QString& path, const QString& name)
{
    TariffProblem problem;
    // The file is parsed completely before anything is saved. A parse failure is reported with the
    // path in front of the problem's text.
    const auto costs = ReadTariffFile(path, &problem);
    if (!costs)
        return FileFailure(QStringLiteral("%1: %2").arg(path, problem.Text()));
    SettingsProblem saveProblem;
    return SaveTariff(store, name, *costs, &saveProblem) ? kExitOk
                                                         : FileFailure(saveProblem.Text());
}

// One entry of kActions: an action word and the exact number of words it takes.
struct Action {
    const char* name;
    // For example, export takes 2 (NAME FILE) and list takes 0.
    int words; // after the action's name
};

// The lookup scans the whole table, so entry order does not matter, but each name must also be
// handled in RunTariff's dispatch.
constexpr Action kActions[] = {{"save", 1},   {"list", 0},   {"show", 1},  {"use", 1},
                               {"delete", 1}, {"export", 2}, {"import", 2}};

// The NAME among the words, which must be a tariff name.
bool CheckName(const QString& name, int& status)
{
    if (IsTariffName(name))
        return true;
    status = UsageError(
        QStringLiteral("%1 is no tariff name: 1 to 40 letters, digits, - or _").arg(name));
    return false;
}

} // namespace

int RunTariff(const QStringList& args, const Places& places)
{
    CommandArgs parsed;
    QString error;
    // The tariff command takes no options, only positional words.
    if (!parsed.Parse(args, {}, &error))
        return UsageError(error);
    const QStringList& words = parsed.Positional();
    // value(0) yields an empty string when there are no words, which leads to "tariff needs an
    // action".
    const QString action = words.value(0);
    const Action* known = nullptr;
    for (const Action& a : kActions)
        if (action == QLatin1String(a.name))
            known = &a;
    if (!known)
        return UsageError(action.isEmpty() ? QStringLiteral("tariff needs an action")
                                           : QStringLiteral("unknown action %1").arg(action));
    // The action itself counts as one word. "tariff export home out.txt" has 3 words, which equals
    // 2 + 1.
    if (words.size() != known->words + 1)
        return UsageError(
            QStringLiteral("tariff %1 takes %2 word(s)").arg(action).arg(known->words));
    int status = kExitOk;
    // import is the only action with FILE before NAME, so its name is word 2. For list, value(1)
    // is empty but never checked, since list takes 0 words.
    const QString name = action == QLatin1String("import") ? words.value(2) : words.value(1);
    if (known->words > 0 && !CheckName(name, status))
        return status;
    // Only the adding actions may create the store's folder (see OpenStore).
    const bool adds = action == QLatin1String("save") || action == QLatin1String("import");
    const auto store = OpenStore(places, adds, status);
    if (!store)
        return status;
    if (action == QLatin1String("list")) {
        const QStringList names = SavedTariffNames(*store);
        // No names prints nothing. Otherwise each name goes on its own line, ending with a
        // newline.
        PrintOut(names.isEmpty() ? QString() : names.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        return kExitOk;
    }
    if (action == QLatin1String("save"))
        return Save(*store, name);
    if (action == QLatin1String("show"))
        return Show(*store, name);
    if (action == QLatin1String("use"))
        return Use(*store, name);
    if (action == QLatin1String("delete"))
        return Delete(*store, name);
    if (action == QLatin1String("export"))
        return Export(*store, name, words.value(2), places);
    // Only import remains here: the action is known, and every other one has returned above. FILE
    // is word 1 and NAME word 2.
    return Import(*store, words.value(1), name);
}

} // namespace dialtally
