// The log editor without its window, for the crash test to kill: it reads the session log as the
// editor does when it opens, and saves as the editor's Save does (SaveEditedLog), so that records
// that updates append in between are kept after the edited ones.
//
//     dialtally-crashtest-editsave --program-dir DIR --windows-dir DIR EVENTS
//         saves the events of a file of 14-byte records (what the grid holds) over the log
//     dialtally-crashtest-editsave --program-dir DIR --windows-dir DIR --mark N [--pause-ms M]
//         takes out every marker record (code kMarkerCode), puts the marker N first, waits M ms
//         as a user would, and saves
//
// Exit status: 0 saved (standard output says how many records appended meanwhile were kept), 1
// failed, 3 refused because the log was changed since it was read.

#include "log/maintenance.h"
#include "platform/places.h"

#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

using namespace dialtally;

namespace {

constexpr std::int16_t kMarkerCode = 30999;

int Usage()
{
    std::fprintf(stderr, "usage: dialtally-crashtest-editsave --program-dir DIR --windows-dir DIR "
                         "(EVENTS | --mark N [--pause-ms M])\n");
    return 2;
}

std::optional<EventList> ReadEvents(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    EventList events;
    for (qsizetype at = 0; at + qsizetype(kLogRecordSize) <= bytes.size(); at += kLogRecordSize)
        events.push_back(DecodeRecord(reinterpret_cast<const unsigned char*>(bytes.data() + at)));
    return events;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    Places places;
    QString error;
    if (!ResolvePlaces(args, QProcessEnvironment::systemEnvironment(), places, &error))
        return Usage();
    std::optional<int> mark;
    int pauseMs = 0;
    QString eventsPath;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--mark") && i + 1 < args.size())
            mark = args[++i].toInt();
        else if (args[i] == QLatin1String("--pause-ms") && i + 1 < args.size())
            pauseMs = args[++i].toInt();
        else if (eventsPath.isEmpty() && !args[i].startsWith(QLatin1Char('-')))
            eventsPath = args[i];
        else
            return Usage();
    }
    if (mark.has_value() == !eventsPath.isEmpty())
        return Usage();

    EventList events;
    LoadedLog loaded;
    if (!ReadLogForEditing(places.programDir, events, loaded, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    if (mark) {
        std::erase_if(events, [](const LogEvent& event) { return event.iCode == kMarkerCode; });
        events.insert(events.begin(), LogEvent{0.0, kMarkerCode, *mark});
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    } else {
        const std::optional<EventList> edited = ReadEvents(eventsPath);
        if (!edited) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(eventsPath));
            return 1;
        }
        events = *edited;
    }
    EditedLogSave result;
    if (!SaveEditedLog(UpdateSettingsFor(places), events, loaded, &result)) {
        std::fprintf(stderr, "Error %d occured. Could not save file. %s\n",
                     result.replace.errorNumber, qPrintable(result.replace.error));
        return result.changedSinceLoad ? 3 : 1;
    }
    std::printf("%zu appended meanwhile kept\n", result.appended.size());
    return 0;
}
