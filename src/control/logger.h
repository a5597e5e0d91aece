#pragma once

#include "control/loggingplaces.h"

namespace dialtally {

// The companion logger "dtallywr" as the logging control starts, finds and closes it. A running
// logger is found by its registration (platform/processes.h), which stands in for its window.
// Where an error is asked for, a failure leaves there what the user is to be told.

// Run the logger with "/autorun on" or "/autorun off", which switch its start at login, and wait
// (a bounded time) until it is done; true when it succeeded.
bool StartLoggerAutorunOn(const LoggingPlaces& places, QString* error = nullptr);
bool StartLoggerAutorunOff(const LoggingPlaces& places, QString* error = nullptr);
// Starts the logger and waits up to kLoggerRegistrationMs for it to register, so that a search
// right afterwards finds it; false when it could not be started or did not register in time.
bool StartLogger(const LoggingPlaces& places, QString* error = nullptr);
// False as well when the folder where loggers register cannot be trusted (error says why).
bool IsLoggerRunning(const LoggingPlaces& places, QString* error = nullptr);
// Asks every running logger to close until none is left. Each logger is asked once and given
// kLoggerCloseMs to finish; one that stays is not asked again, so the loop ends. True when at
// least one logger was closed.
bool CloseLogger(const LoggingPlaces& places, QString* error = nullptr);

inline constexpr int kLoggerRegistrationMs = 5000;
inline constexpr int kLoggerCloseMs = 5000;

} // namespace dialtally
