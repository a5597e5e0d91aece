/*
 * Reads and switches logging, which counts as on only when the adapter's registry "Logging" value
 * is 1 and a logger is registered. GetLoggingState reads the value first and then asks the logger
 * registry. SetLogging writes the value before it touches the logger, so a failure after that
 * leaves the value changed. The remaining functions only build the texts shown to the user.
 */
#include "control/logging.h"

#include "control/adapterregistry.h"
#include "control/logger.h"

namespace dialtally {

bool GetLoggingState(const LoggingPlaces& places, bool& on, QString* problem)
{
    // Cleared first, so a false return with an empty problem means the adapter key or its value
    // could not be read.
    if (problem)
        problem->clear();
    const QString key = FindAdapterKey(places.registryFile);
    if (key.isEmpty())
        return false;
    RegValue value;
    if (RegReadValue(places.registryFile, key, QStringLiteral("Logging"), value) != 0)
        return false;
    QString error;
    const bool running = IsLoggerRunning(places, &error);
    if (!error.isEmpty()) {
        if (problem)
            *problem = error;
        return false;
    }
    // Only exactly 1 counts: a value of 1 with no logger registered gives on = false and still
    // returns true.
    on = RegValueNumber(value) == 1 && running;
    return true;
}

bool SetLogging(const LoggingPlaces& places, bool on, QString* error)
{
    if (!SetAdapterLogging(places.registryFile, on)) {
        if (error)
            *error = QStringLiteral("The dial-up adapter's \"Logging\" value cannot be written to "
                                    "\"%1\".")
                         .arg(places.registryFile);
        return false;
    }
    if (on) {
        // Autorun is switched before the check, so the start at login is set even when a logger
        // already runs.
        if (!StartLoggerAutorunOn(places, error))
            return false;
        QString problem;
        if (!IsLoggerRunning(places, &problem)) {
            if (!problem.isEmpty()) {
                if (error)
                    *error = problem;
                return false;
            }
            // Started only when none is registered, so a second switch-on does not start another
            // logger.
            return StartLogger(places, error);
        }
        return true;
    }
    QString closeProblem;
    // Autorun off runs before the close. A close problem replaces its error text, and whether any
    // logger was closed does not affect the result.
    const bool autorunOff = StartLoggerAutorunOff(places, error);
    CloseLogger(places, &closeProblem);
    if (!closeProblem.isEmpty()) {
        if (error)
            *error = closeProblem;
        return false;
    }
    return autorunOff;
}

QString LoggingNotSwitchedMessage(bool on, const QString& reason)
{
    return (on ? QStringLiteral("Logging could not be turned On.")
               : QStringLiteral("Logging could not be turned Off.")) +
           (reason.isEmpty() ? QString() : QStringLiteral("\r\n") + reason);
}

QString MissingAdapterMessage(std::int16_t windowsFamily)
{
    if (windowsFamily == 0)
        return QStringLiteral("This version of ") + QStringLiteral("Dialtally") +
               QStringLiteral(" does not support your Windows version!") + QStringLiteral("\r\n") +
               QStringLiteral("Can't find Dial-Up adapter.");
    return QStringLiteral("Dial-Up Adapter Not Found on Your Computer!") + QStringLiteral("\r\n") +
           QStringLiteral("Please, Check your Network Settings.");
}

QString LoggingSwitchedMessage(bool on)
{
    if (on)
        return QStringLiteral("Logging turned On") + QChar(13) +
               QStringLiteral("You must restart your computer before changes take affekt!");
    return QStringLiteral("Logging turned Off") + QChar(13) +
           QStringLiteral("You must restart computer before changes take affekt!");
}

QString FirstRunLoggingMessage()
{
    return QStringLiteral("Logging turned On!");
}

} // namespace dialtally
