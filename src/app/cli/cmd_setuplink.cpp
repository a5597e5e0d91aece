/*
 * Sets the companion logger to follow either named network interfaces or NetworkManager's
 * connections. The command checks its options and the system choice, then writes the logger's
 * source settings. Next it has the logger write its own autostart entry and switches the dial-up
 * adapter's logging on in the emulated registry. Finally it closes any running logger, starts a
 * fresh one and prints a summary with advice. Failures before the summary is built end the
 * command; a registry or start failure is only printed.
 */
#include "app/cli/cliargs.h"
#include "app/cli/commands.h"
#include "log/loggersource.h"
#include "platform/folders.h"
#include "platform/processes.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace dialtally {
namespace {

// Pairs the settings that are written for the logger with the phrase that names them in the
// printed summary.
struct LinkSetup {
    LoggerSource source;
    QString shown; // what the logger follows, for the summary
};

// The autostart entry is the logger's own: "dtallywr /autorun on", as Logging On runs it, names
// in its Exec line every setting that it reads from Dtallywr.ini, so that the logger started at
// login, in the session's environment, does what this one does.
bool EnableLoggerAutorun(const Places& places, const QString& program, QString* error)
{
    QProcess autorun;
    // Only standard output is forwarded, so standard error stays in the process and can be read
    // into the error message.
    autorun.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    autorun.start(program, PlaceArguments(places) +
                               QStringList{QStringLiteral("/autorun"), QStringLiteral("on")});
    // Success needs the logger to finish within 30 seconds, exit normally and return 0; a timeout,
    // crash or nonzero code all fall through to the error.
    if (autorun.waitForFinished(30000) && autorun.exitStatus() == QProcess::NormalExit &&
        autorun.exitCode() == 0)
        return true;
    *error = QStringLiteral("the autostart entry could not be written: %1")
                 .arg(QString::fromLocal8Bit(autorun.readAllStandardError()).trimmed());
    return false;
}

std::optional<LinkSetup> ReadSetup(const CommandArgs& parsed, QString* error)
{
    const bool byInterface = parsed.Has(QStringLiteral("--interface"));
    const bool byManager = parsed.Has(QStringLiteral("--networkmanager"));
    // Exactly one source kind is allowed: giving both options, or neither, is rejected.
    if (byInterface == byManager) {
        *error = QStringLiteral("give either --interface NAME or --networkmanager");
        return std::nullopt;
    }
    const QStringList connections = parsed.Values(QStringLiteral("--connection"));
    // Connections narrow NetworkManager's choice, so they are refused for an interface source.
    if (!connections.isEmpty() && !byManager) {
        *error = QStringLiteral("--connection goes with --networkmanager");
        return std::nullopt;
    }
    LinkSetup setup;
    // Without --language, the source keeps whatever language LoggerSource starts with.
    if (parsed.Has(QStringLiteral("--language"))) {
        const auto language =
            ParseAdapterLanguage(parsed.Value(QStringLiteral("--language")).toStdString());
        if (!language) {
            *error = QStringLiteral("--language takes en, fi, nl, es or it");
            return std::nullopt;
        }
        setup.source.language = *language;
    }
    // A relative root is resolved against this command's working directory before it is stored.
    if (parsed.Has(QStringLiteral("--sysfs-root")))
        setup.source.sysfsRoot =
            QFileInfo(parsed.Value(QStringLiteral("--sysfs-root"))).absoluteFilePath();
    if (byInterface) {
        setup.source.format = SourceFormat::Netdev;
        // Repeated options and comma lists combine: "--interface eth0,wwan* --interface ppp0"
        // joins to "eth0,wwan*,ppp0" and gives three names.
        for (const QString& name : parsed.Values(QStringLiteral("--interface"))
                                       .join(QLatin1Char(','))
                                       .split(QLatin1Char(','), Qt::SkipEmptyParts))
            setup.source.interfaces << name.trimmed();
        // Catches input such as "--interface ,", which splits into no parts.
        if (setup.source.interfaces.isEmpty()) {
            *error = QStringLiteral("--interface takes a name, or names and patterns (wwan*) "
                                    "separated by commas");
            return std::nullopt;
        }
        // One name gives "the interface eth0"; two give "the interfaces eth0, ppp0".
        setup.shown = QStringLiteral("%1 %2").arg(
            setup.source.interfaces.size() == 1 ? QStringLiteral("the interface")
                                                : QStringLiteral("the interfaces"),
            setup.source.interfaces.join(QStringLiteral(", ")));
    } else {
        setup.source.format = SourceFormat::NetworkManager;
        setup.source.connections = connections;
        // With connections Home and Work, this reads: NetworkManager's connection "Home", "Work".
        setup.shown =
            connections.isEmpty()
                ? QStringLiteral("NetworkManager's metered connections")
                : QStringLiteral("NetworkManager's connection %1")
                      .arg(QLatin1Char('"') + connections.join("\", \"") + QLatin1Char('"'));
    }
    return setup;
}

// Picks one of three hints: named connections, NetworkManager's metered guess, or interface
// counters.
QString Advice(const LoggerSource& source)
{
    if (source.format == SourceFormat::NetworkManager) {
        if (!source.connections.isEmpty())
            return QStringLiteral("Each activation of the connection is a session, until it is "
                                  "deactivated.\n");
        return QStringLiteral(
            "A connection counts while NetworkManager reports its device as metered (yes, or "
            "guessed\nyes: a mobile modem, a phone that says so). To count one that it does "
            "not guess, mark it:\n    nmcli connection modify NAME connection.metered yes\n");
    }
    return QStringLiteral("A session runs while the interface is up with a carrier; its bytes "
                          "are the growth of\nthe interface's counters.\n");
}

} // namespace

int RunSetupLink(const QStringList& args, const Places& places)
{
    CommandArgs parsed;
    QString error;
    // In the option table, true marks an option that takes a value and false marks a bare flag.
    if (!parsed.Parse(args,
                      {{QStringLiteral("--interface"), true},
                       {QStringLiteral("--networkmanager"), false},
                       {QStringLiteral("--connection"), true},
                       {QStringLiteral("--language"), true},
                       {QStringLiteral("--sysfs-root"), true}},
                      &error))
        return UsageError(error);
    if (!parsed.Positional().isEmpty())
        return UsageError(
            QStringLiteral("unexpected argument %1").arg(parsed.Positional().first()));
    // The Other system is refused before the setup is read, so its errors are never reported for
    // that system.
    if (places.dialect == Dialect::Other)
        return UsageError(QStringLiteral("the update reads no adapter lines on this system "
                                         "(--system other); choose --system 95 or 98"));
    const std::optional<LinkSetup> setup = ReadSetup(parsed, &error);
    if (!setup)
        return UsageError(error);
    // This waits for ReadSetup because the language is only known once the setup has been parsed.
    if (places.dialect == Dialect::Windows95 && setup->source.language != AdapterLanguage::English)
        return UsageError(QStringLiteral("the Windows 95 adapter writes English only"));

    // The logger program is located before anything is written, so a missing logger leaves no
    // settings behind.
    const QString program = ShippedFile(QStringLiteral("dtallywr"));
    if (program.isEmpty())
        return FileFailure(QStringLiteral("the companion logger dtallywr is not installed"));
    // The settings go first, so the logger that writes the autostart entry and the one started
    // below both read the new source.
    if (!WriteLoggerSource(places.windowsDir, setup->source, &error))
        return FileFailure(error);
    if (!EnableLoggerAutorun(places, program, &error))
        return FileFailure(error);
    QString text = QStringLiteral("The companion logger follows %1:\n").arg(setup->shown);
    text += QStringLiteral("  wrote %1 (the source, its format, the adapter's language)\n")
                .arg(LoggerSourceFile(places.windowsDir));
    text +=
        QStringLiteral("  wrote %1 (the logger starts at login)\n").arg(places.AutostartEntry());
    // A registry that cannot be switched is reported, but the setup still goes on.
    QString registryDone;
    if (SwitchAdapterLoggingOn(places, &registryDone, &error))
        text += registryDone;
    else
        PrintError(error);
    // A logger that runs follows what it was started with: it makes way for one that reads the
    // new settings.
    for (const LoggerWindow& window : FindLoggerWindows(places.runtimeDir))
        CloseLoggerWindow(window);
    if (StartProcess(program, PlaceArguments(places), QString(), &error))
        text += QStringLiteral("  started the logger\n");
    else
        PrintError(error);
    // The exit code is kExitOk even when the registry switch or the logger start failed.
    PrintOut(text + Advice(setup->source));
    return kExitOk;
}

} // namespace dialtally
