#pragma once

#include "log/pppddelivery.h"
#include "platform/places.h"

#include <QString>
#include <QStringList>
#include <csignal>

namespace dialtally {

// Follows NetworkManager on the system bus until closeRequested is set: each counted connection
// (the named ones, else every metered one) is a session from its activation to its deactivation,
// its bytes from its interface's counters in sysfsRoot (empty: "/sys"). Returns the exit status.
int FollowNetworkManager(const Places& places, const AdapterWording& wording,
                         const QStringList& connections, const QString& sysfsRoot,
                         const volatile std::sig_atomic_t& closeRequested);

} // namespace dialtally
