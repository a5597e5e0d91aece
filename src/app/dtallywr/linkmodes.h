#pragma once

#include "log/netdevsource.h"
#include "platform/places.h"

#include <csignal>

namespace dialtally {

// Follows the network interfaces until closeRequested is set: the logger's loop for
// --source-format netdev. Returns the exit status. useNetlink: the kernel's link messages wake
// the logger (the real sysfs only); otherwise it looks every options.lookInterval.
int FollowInterfaces(const Places& places, const AdapterWording& wording,
                     const NetdevOptions& options, bool useNetlink,
                     const volatile std::sig_atomic_t& closeRequested);

} // namespace dialtally
