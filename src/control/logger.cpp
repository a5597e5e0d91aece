#include "control/logger.h"

#include "platform/processes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <set>

namespace dialtally {
namespace {

constexpr int kAutorunMs = 10000;
constexpr int kPollMs = 20;
// Loggers that keep appearing while others close cannot hold the close for ever.
constexpr int kCloseRounds = 16;

// A working folder that does not exist yet would stop the start.
QString WorkingDir(const LoggingPlaces& places)
{
    return QDir(places.workingDir).exists() ? places.workingDir : QString();
}

bool SetError(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

bool SwitchAutorun(const LoggingPlaces& places, const QString& state, QString* error)
{
    // Waited for, so that a quick off and on cannot end in the wrong order.
    QString said;
    const std::optional<int> status =
        RunProcess(places.loggerProgram,
                   places.loggerArguments + QStringList{QStringLiteral("/autorun"), state},
                   WorkingDir(places), kAutorunMs, &said);
    if (status == 0)
        return true;
    const QString program =
        places.loggerProgram.isEmpty() ? QStringLiteral("dtallywr") : places.loggerProgram;
    if (!QFileInfo(places.loggerProgram).isExecutable())
        said = QStringLiteral("The logger program \"%1\" cannot be found.").arg(program);
    else if (said.isEmpty())
        said = QStringLiteral("\"%1 /autorun %2\" did not succeed.").arg(program, state);
    return SetError(error, said);
}

} // namespace

bool StartLoggerAutorunOn(const LoggingPlaces& places, QString* error)
{
    return SwitchAutorun(places, QStringLiteral("on"), error);
}

bool StartLoggerAutorunOff(const LoggingPlaces& places, QString* error)
{
    return SwitchAutorun(places, QStringLiteral("off"), error);
}

bool StartLogger(const LoggingPlaces& places, QString* error)
{
    if (!StartProcess(places.loggerProgram, places.loggerArguments, WorkingDir(places), error))
        return false;
    // The logger registers a moment after it starts; until then a search would miss it and a
    // second switch-on would start another.
    QElapsedTimer waited;
    waited.start();
    QString problem;
    while (!IsLoggerRunning(places, &problem)) {
        if (!problem.isEmpty())
            return SetError(error, problem);
        if (waited.elapsed() > kLoggerRegistrationMs)
            return SetError(error, QStringLiteral("The logger \"%1\" did not register in \"%2\" "
                                                  "within %3 seconds.")
                                       .arg(places.loggerProgram, places.loggerRegistry)
                                       .arg(kLoggerRegistrationMs / 1000));
        QThread::msleep(kPollMs);
    }
    return true;
}

bool IsLoggerRunning(const LoggingPlaces& places, QString* error)
{
    return FindLoggerWindow(places.loggerRegistry, error).has_value();
}

bool CloseLogger(const LoggingPlaces& places, QString* error)
{
    std::set<qint64> asked;
    bool closed = false;
    QString problem;
    for (int round = 0; round < kCloseRounds; ++round) {
        bool askedOne = false;
        for (const LoggerWindow& window : FindLoggerWindows(places.loggerRegistry, &problem)) {
            if (!asked.insert(window.pid).second)
                continue;
            askedOne = true;
            closed = CloseLoggerWindow(window, kLoggerCloseMs) || closed;
        }
        if (!problem.isEmpty())
            return SetError(error, problem);
        if (!askedOne)
            break;
    }
    return closed;
}

} // namespace dialtally
