/*
 * Carries out the pppd modes of the logger: a one-time read of pppd log sources, following pppd's
 * output on standard input, and the ip-down hook that delivers one finished connection from pppd's
 * environment. Each mode gets its handover files in the Windows folder from FilesOf and its run
 * options from RunOptions, whose reporter prints to stderr through PrintProblem. The interface
 * helpers read the kernel's sysfs byte counters so that pppd's 32-bit counts can be widened. Exit
 * status is 0 on success, 1 when reading or delivering fails and 2 for wrong hook arguments.
 */
#include "app/dtallywr/pppdmodes.h"

#include "log/pppdrun.h"
#include "platform/folders.h"
#include "platform/processes.h"

#include <QFile>
#include <cstdio>
#include <unistd.h>

namespace dialtally {
namespace {

HandoverFiles FilesOf(const Places& places)
{
    EnsureFolder(places.windowsDir);
    return HandoverFiles::InFolder(QFile::encodeName(places.windowsDir).toStdString());
}

PppdRunOptions RunOptions(const AdapterWording& wording)
{
    PppdRunOptions options;
    options.wording = wording;
    options.report = [](const std::string& problem) {
        PrintProblem(QString::fromLocal8Bit(problem.c_str()));
    };
    return options;
}

// A whole number from pppd's environment; empty when it is not set or not a number.
std::optional<qint64> Number(const QProcessEnvironment& environment, const char* name)
{
    // Blanks around the value are trimmed; an unset variable reads as empty and fails to convert,
    // and a negative or non-numeric value such as "-5" or "12k" also gives none.
    bool ok = false;
    const qint64 value = environment.value(QLatin1String(name)).trimmed().toLongLong(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

// The kernel's own counters of a network interface; a name that could leave the folder is none.
QString InterfaceFolder(const QString& name)
{
    // Refusing a slash and a leading dot keeps names such as "a/b" or "../x" from reaching outside
    // /sys/class/net; "ppp0" gives "/sys/class/net/ppp0".
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return {};
    return QStringLiteral("/sys/class/net/") + name;
}

bool InterfaceExists(const std::string& name)
{
    const QString folder = InterfaceFolder(QString::fromStdString(name));
    // Handed to the pppd translator below; a name refused by InterfaceFolder counts as absent.
    return !folder.isEmpty() && QFile::exists(folder);
}

// One of the interface's 64-bit byte counters ("tx_bytes", "rx_bytes"); empty when unreadable.
std::optional<std::uint64_t> InterfaceCounter(const QString& name, const char* counter)
{
    const QString folder = InterfaceFolder(name);
    if (folder.isEmpty())
        return std::nullopt;
    QFile file(folder + QStringLiteral("/statistics/") + QLatin1String(counter));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // At most 32 bytes are read, which holds any 64-bit decimal and its newline, which trimmed
    // drops; text that does not parse gives none.
    const qulonglong value = file.read(32).trimmed().toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(value) : std::nullopt;
}

// pppd prints its counts in 32 bits; the interface, still there when ip-down runs, counts in 64.
std::uint64_t HookByteCount(qint64 printed, const QString& interfaceName, const char* counter)
{
    const auto count = static_cast<std::uint64_t>(printed);
    const std::optional<std::uint64_t> kernel = InterfaceCounter(interfaceName, counter);
    // When the kernel counter can be read, UnwrappedByteCount combines it with pppd's count;
    // otherwise pppd's printed figure is used as it stands.
    return kernel ? UnwrappedByteCount(count, *kernel) : count;
}

} // namespace

void PrintProblem(const QString& message)
{
    std::fprintf(stderr, "dtallywr: %s\n", message.toLocal8Bit().constData());
}

bool PppdWording(const Places& places, AdapterLanguage language, AdapterWording& wording)
{
    // On refusal the message is printed and wording is left untouched; Windows 98 takes any
    // language.
    if (places.dialect == Dialect::Other) {
        PrintProblem(
            QStringLiteral("the update reads no adapter lines on this system (--system "
                           "other); choose --system 95 or 98 for the pppd and link sources"));
        return false;
    }
    if (places.dialect == Dialect::Windows95 && language != AdapterLanguage::English) {
        PrintProblem(QStringLiteral("the Windows 95 adapter writes English only"));
        return false;
    }
    wording = {places.dialect, language};
    return true;
}

std::unique_ptr<SourceTranslator> MakePppdTranslator(const AdapterWording& wording)
{
    // The translator gets the local clock, a reporter that prints to stderr, the conversion of
    // Unix time to local time and the sysfs interface check.
    return std::make_unique<PppdSourceTranslator>(
        wording, LocalNow,
        [](const std::string& text) { PrintProblem(QString::fromLocal8Bit(text.c_str())); },
        SystemLocalTime, InterfaceExists);
}

int RunPppdOnce(const QStringList& sources, const Places& places, const AdapterWording& wording)
{
    std::vector<std::string> paths;
    // Each path is encoded with the filesystem encoding, so names outside ASCII reach the reader
    // the way the system stores them.
    for (const QString& source : sources)
        paths.push_back(QFile::encodeName(source).toStdString());
    PppdRunResult result;
    std::string problem;
    const bool ok =
        ReadPppdSourcesOnce(FilesOf(places), paths, RunOptions(wording), &result, &problem);
    if (!ok) {
        PrintProblem(QString::fromLocal8Bit(problem.c_str()));
        return 1;
    }
    // For example "120 lines read, 40 of them pppd's; 2 connections delivered, 1 delivered
    // before"; the dropped count is added only when it is above zero.
    std::printf("%lld lines read, %lld of them pppd's; %d connections delivered, %d delivered "
                "before",
                static_cast<long long>(result.lines), static_cast<long long>(result.pppdLines),
                result.delivered, result.already);
    if (result.dropped > 0)
        std::printf(", %d without a known start left out", result.dropped);
    std::printf("\n");
    return 0;
}

int FollowPppdStandardInput(const Places& places, const AdapterWording& wording,
                            const volatile std::sig_atomic_t& closeRequested)
{
    LoggerRegistration registration;
    QString error;
    PppdRunResult result;
    std::string problem;
    bool registered = false;
    const bool ok = FollowPppdStream(
        STDIN_FILENO, FilesOf(places), false,
        [&] {
            // Registered once the logger lock is held, so that the logging control sees it.
            if (!registered) {
                registered = true;
                if (!registration.Register(places.runtimeDir, &error))
                    PrintProblem(error);
            }
            return closeRequested != 0;
        },
        RunOptions(wording), &result, &problem);
    if (!ok) {
        PrintProblem(QString::fromLocal8Bit(problem.c_str()));
        return 1;
    }
    return 0;
}

int RunPppHook(const QString& phase, const QProcessEnvironment& environment, const Places& places,
               const AdapterWording& wording)
{
    // The connection is written whole when it ends; at up there is nothing to write yet.
    if (phase == QLatin1String("up"))
        return 0;
    if (phase != QLatin1String("down")) {
        PrintProblem(QStringLiteral("--ppp-hook takes up or down"));
        return 2;
    }
    const auto connectTime = Number(environment, "CONNECT_TIME");
    const auto sent = Number(environment, "BYTES_SENT");
    const auto received = Number(environment, "BYTES_RCVD");
    // All three counts are needed. Without them the hook is taken as not run from ip-down, and it
    // exits with 2, as for a wrong phase.
    if (!connectTime || !sent || !received) {
        PrintProblem(QStringLiteral("CONNECT_TIME, BYTES_SENT and BYTES_RCVD are not set: run "
                                    "--ppp-hook down from pppd's ip-down script"));
        return 2;
    }
    PppHookValues values;
    values.pid =
        Number(environment, "PPPD_PID").value_or(AncestorProcessNamed(QStringLiteral("pppd")));
    values.connectSeconds = *connectTime;
    // pppd names the interface IFNAME; Debian's ip-down.d scripts see it as PPP_IFACE.
    QString interfaceName = environment.value(QStringLiteral("IFNAME"));
    if (interfaceName.isEmpty())
        interfaceName = environment.value(QStringLiteral("PPP_IFACE"));
    // Sent bytes are checked against tx_bytes, and received bytes against rx_bytes.
    values.sent = HookByteCount(*sent, interfaceName, "tx_bytes");
    values.received = HookByteCount(*received, interfaceName, "rx_bytes");
    bool delivered = false;
    std::string problem;
    // Only a failed delivery changes the exit status, to 1.
    if (!DeliverPppHook(FilesOf(places), values, LocalNow(), RunOptions(wording), &delivered,
                        &problem)) {
        PrintProblem(QString::fromLocal8Bit(problem.c_str()));
        return 1;
    }
    return 0;
}

} // namespace dialtally
