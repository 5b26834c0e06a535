#pragma once

#include <functional>

namespace platform {

// Turns SIGTERM, SIGINT and SIGHUP into a call on the main thread's event
// loop: the handler only writes the signal number to a socket pair, whose
// other end a socket notifier reads. Needs a QCoreApplication; installs once.
void onTerminationSignal(std::function<void(int signal)> handler);

} // namespace platform
