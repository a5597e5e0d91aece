// The first window: the time from starting the program on a demo-sized log to its main window
// being mapped on an X server with a window manager, as a user who starts it sees it.

#include "bench/bench.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <poll.h>
#include <vector>
#include <xcb/xcb.h>

namespace dialtally::bench {
namespace {

// A demo log: 240 connections over six months, about as many events as ./run's demo holds.
constexpr std::int64_t kDemoEvents = 5520;
constexpr int kDemoMonths = 6;
constexpr double kWantedSeconds = 0.5;
constexpr double kGoalSeconds = 0.2;

// An X server of its own (Xvfb) with openbox managing it; both end with the object.
class Display {
public:
    // Cleanup runs even when Start failed partway. The connection is closed first, then openbox
    // and then Xvfb are each asked to end, given 3 s, killed if still running, and waited on once
    // more.
    ~Display()
    {
        if (m_connection)
            xcb_disconnect(m_connection);
        for (QProcess* process : {&m_windowManager, &m_server}) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished(3000);
        }
    }

    // Returns a message on the first failure and nullopt once everything is ready. The steps
    // depend on each other: the server must answer before the window manager is started on its
    // DISPLAY, and the root window read in Connect is what WaitForWindowManager polls.
    std::optional<QString> Start()
    {
        const std::optional<int> number = FreeDisplayNumber();
        if (!number)
            return QStringLiteral("no free X display number");
        m_name = QStringLiteral(":%1").arg(*number);
        m_server.start(QStringLiteral("Xvfb"),
                       {m_name, QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        // A started Xvfb may not accept connections yet, which is why Connect retries instead of
        // connecting once.
        if (!m_server.waitForStarted(5000))
            return QStringLiteral("cannot start Xvfb (apt-get install xvfb)");
        if (!Connect())
            return QStringLiteral("Xvfb on %1 does not answer").arg(m_name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_name);
        m_windowManager.setProcessEnvironment(environment);
        m_windowManager.start(QStringLiteral("openbox"), {});
        if (!m_windowManager.waitForStarted(5000))
            return QStringLiteral("cannot start openbox (apt-get install openbox)");
        if (!WaitForWindowManager())
            return QStringLiteral("openbox does not manage %1").arg(m_name);
        return std::nullopt;
    }

    const QString& Name() const { return m_name; }
    xcb_connection_t* Connection() const { return m_connection; }
    xcb_window_t Root() const { return m_root; }

private:
    // Takes the first number from 90 to 199 that has neither a lock file nor a socket in /tmp. For
    // example, if :90 is in use and :91 is free, it returns 91.
    static std::optional<int> FreeDisplayNumber()
    {
        for (int number = 90; number < 200; ++number) {
            if (!QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)) &&
                !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
                return number;
        }
        return std::nullopt;
    }

    // Retries every 50 ms for up to 10 s. xcb_connect returns a connection object even on failure,
    // so each failed one is disconnected before the next try. The root is taken from the first
    // screen.
    bool Connect()
    {
        const std::int64_t start = NowNanoseconds();
        while (SecondsSince(start) < 10) {
            m_connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
            if (!xcb_connection_has_error(m_connection)) {
                m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
                return true;
            }
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            QThread::msleep(50);
        }
        return false;
    }

    // openbox is ready when it has named itself on the root window.
    bool WaitForWindowManager()
    {
        // sizeof counts the terminating NUL, hence the minus one when the name is interned.
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        // With only_if_exists set to 0 the atom is created if it is missing, so only an error
        // yields no reply.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        if (!atom)
            return false;
        const xcb_atom_t check = atom->atom;
        free(atom);
        const std::int64_t start = NowNanoseconds();
        while (SecondsSince(start) < 10) {
            // Reads at most one WINDOW value from the root and polls every 20 ms for up to 10 s.
            // The property counts as set as soon as its value is non-empty.
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 0, m_root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
            const bool set = reply && xcb_get_property_value_length(reply) > 0;
            free(reply);
            if (set)
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    QString m_name;
    QProcess m_server;
    QProcess m_windowManager;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};

// Replaces the window's whole event mask for this connection; a mask of 0 stops every event from
// it.
void SelectEvents(xcb_connection_t* connection, xcb_window_t window, std::uint32_t mask)
{
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
}

// Viewable in X means the window and all its ancestors are mapped. A reparented client therefore
// only counts once its frame is mapped too.
bool IsViewable(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return viewable;
}

QString WindowTitle(xcb_connection_t* connection, xcb_window_t window);

// The window's title and size, to show which window was timed.
QString DescribeWindow(xcb_connection_t* connection, xcb_window_t window)
{
    // If the geometry cannot be read the size stays empty, giving "\"title\", " instead of
    // "\"title\", 800x600".
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    const QString size =
        geometry ? QStringLiteral("%1x%2").arg(geometry->width).arg(geometry->height) : QString();
    free(geometry);
    return QStringLiteral("\"%1\", %2").arg(WindowTitle(connection, window), size);
}

QString WindowTitle(xcb_connection_t* connection, xcb_window_t window)
{
    // Asks for up to 256 four-byte units (1024 bytes) of WM_NAME of any type and decodes them as
    // UTF-8. The title is empty when there is no reply.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                               nullptr);
    QString title;
    if (reply)
        title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)),
                                  xcb_get_property_value_length(reply));
    free(reply);
    return title;
}

bool HasClass(xcb_connection_t* connection, xcb_window_t window)
{
    // Only a WM_CLASS of type STRING counts; the first 64 units are enough to tell whether it is
    // empty.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
        nullptr);
    const bool set = reply && xcb_get_property_value_length(reply) > 0;
    free(reply);
    return set;
}

// The first of the watched windows that is a program's window (it has a class; the window
// manager's frames have none) and is viewable, frame and all.
std::optional<xcb_window_t> ViewableClient(xcb_connection_t* connection,
                                           const std::vector<xcb_window_t>& watched)
{
    // Windows are checked in the order they were created, so the earliest one that qualifies wins.
    for (const xcb_window_t window : watched) {
        if (HasClass(connection, window) && IsViewable(connection, window))
            return window;
    }
    return std::nullopt;
}

// Waits for the first managed (not override-redirect) top-level window to be shown: each new
// child of the root is watched from its creation, before the window manager can map it, and
// every map among them asks whether a program's window has become viewable.
std::optional<xcb_window_t> WaitForFirstMappedWindow(const Display& display, double timeout)
{
    xcb_connection_t* connection = display.Connection();
    std::vector<xcb_window_t> watched;
    const std::int64_t start = NowNanoseconds();
    // Waiting on the connection's descriptor lets the loop sleep until events arrive instead of
    // spinning.
    pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            bool mapped = false;
            // Clearing the top bit removes the flag that marks events sent by SendEvent, so those
            // match their type as well.
            const int type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                if (created->parent == display.Root() && !created->override_redirect) {
                    watched.push_back(created->window);
                    SelectEvents(connection, created->window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
                    mapped = true; // it may have been mapped before the selection took effect
                }
            } else if (type == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                // A map of a window that is not a top-level child of the root, such as a frame's
                // contents, is ignored.
                mapped = std::find(watched.begin(), watched.end(), map->window) != watched.end();
            }
            free(event);
            if (mapped) {
                // Every map recheck covers all watched windows. The map that makes a client
                // viewable may belong to its frame rather than to the client itself.
                if (const auto client = ViewableClient(connection, watched))
                    return client;
            }
        }
        if (xcb_connection_has_error(connection))
            return std::nullopt;
        // The remaining time in milliseconds, rounded down. For example, 30 s minus 29.9995 s
        // gives 0, and the wait gives up.
        const int left = static_cast<int>((timeout - SecondsSince(start)) * 1000);
        if (left <= 0)
            return std::nullopt;
        ::poll(&descriptor, 1, left);
    }
}

QProcessEnvironment ProgramEnvironment(const Places& places, const QString& displayName)
{
    // The program's folders all lie in the temporary directory, and the runtime folder serves as
    // both its own and XDG_RUNTIME_DIR.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), displayName);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DIALTALLY_PROGRAM_DIR"), places.programDir);
    environment.insert(QStringLiteral("DIALTALLY_WINDOWS_DIR"), places.windowsDir);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), places.configDir);
    environment.insert(QStringLiteral("DIALTALLY_RUNTIME_DIR"), places.runtimeDir);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), places.runtimeDir);
    return environment;
}

// Asks the program to end, waits 5 s, then kills it and waits another 5 s.
void Stop(QProcess& program)
{
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

struct Round {
    double seconds = 0;
    QString title;
};

// One start of the program, timed from its exec to its first window mapped.
std::optional<Round> TimeOneStart(const Display& display, const QString& executable,
                                  const QProcessEnvironment& environment, QString* error)
{
    xcb_connection_t* connection = display.Connection();
    // The root's substructure events must be selected and flushed before the program starts.
    // Otherwise the CreateNotify of its window could come before the selection and be missed.
    SelectEvents(connection, display.Root(), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    xcb_flush(connection);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The clock starts just before the exec, so it includes process start, toolkit load and the
    // log load up to the map.
    const std::int64_t start = NowNanoseconds();
    program.start(executable, {});
    const std::optional<xcb_window_t> window = WaitForFirstMappedWindow(display, 30);
    const double seconds = SecondsSince(start);
    // The window is described before Stop, while it still exists.
    Round round{seconds, window ? DescribeWindow(connection, *window) : QString()};
    Stop(program);
    // Clearing the selection and draining the queue keeps this program's shutdown events out of
    // the next round.
    SelectEvents(connection, display.Root(), 0);
    xcb_flush(connection);
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection))
        free(event);
    if (!window) {
        *error = QStringLiteral("%1 mapped no window within 30 s").arg(executable);
        return std::nullopt;
    }
    return round;
}

} // namespace

int RunFirstWindowBench(const QStringList& args)
{
    // By default there are 5 repeats of a log of kDemoEvents events; the options may change either
    // number.
    LogBenchOptions options{kDemoEvents, 5, {}};
    if (const auto error = ParseLogBenchOptions(args, options))
        return Fail(*error);
    // The program is expected next to the bench executable.
    const QString executable =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("dialtally"));
    if (!QFileInfo(executable).isExecutable())
        return Fail(QStringLiteral("%1 is missing; build it first").arg(executable));
    QTemporaryDir dir(QDir(options.parent).filePath(QStringLiteral("dialtally-bench-XXXXXX")));
    if (!dir.isValid())
        return Fail(QStringLiteral("cannot make a temporary folder in %1").arg(options.parent));
    const std::optional<Places> places = PrepareWindowPlaces(dir.path());
    if (!places)
        return Fail(QStringLiteral("cannot write the settings in %1").arg(dir.path()));
    // The runtime folder doubles as the toolkit's own, which must be private.
    if (!QDir().mkpath(places->runtimeDir) ||
        !QFile::setPermissions(places->runtimeDir, QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner))
        return Fail(QStringLiteral("cannot make %1").arg(places->runtimeDir));
    QString error;
    // The log is written into the program folder under the name SesLog.log, spread over
    // kDemoMonths months.
    if (!GenerateSessionLog(QDir(places->programDir).filePath(QStringLiteral("SesLog.log")),
                            options.events, kDemoMonths, true, &error))
        return Fail(error);

    // Declared after the temporary folder, the display is destroyed first: its processes stop
    // before the folder is removed.
    Display display;
    if (const auto problem = display.Start())
        return Fail(*problem);
    Print(QStringLiteral("X server %1 with openbox; %2 events in the session log\n")
              .arg(display.Name())
              .arg(options.events));
    // Built once and reused, so every round starts the program with the same settings and folders.
    const QProcessEnvironment environment = ProgramEnvironment(*places, display.Name());
    std::vector<double> seconds;
    // Any round that fails ends the whole bench with its error.
    for (int i = 0; i < options.repeats; ++i) {
        const std::optional<Round> round = TimeOneStart(display, executable, environment, &error);
        if (!round)
            return Fail(error);
        Print(QStringLiteral("run %1: first window (%2) mapped %3 s after exec\n")
                  .arg(i + 1)
                  .arg(round->title)
                  .arg(round->seconds, 0, 'f', 3));
        seconds.push_back(round->seconds);
    }
    std::sort(seconds.begin(), seconds.end());
    // The median is taken after sorting, at index size / 2. With 5 runs that is the third, the
    // middle one. With 4 runs it is also the third, the upper of the middle two.
    const double median = seconds[seconds.size() / 2];
    Print(QStringLiteral("median of %1 runs: %2 s (at most %3 s wanted, %4 s is the goal)\n")
              .arg(seconds.size())
              .arg(median, 0, 'f', 3)
              .arg(kWantedSeconds)
              .arg(kGoalSeconds));
    // Exit 3 when the median exceeds kWantedSeconds. kGoalSeconds is only printed.
    return median <= kWantedSeconds ? 0 : 3;
}

} // namespace dialtally::bench
