#include "platform/termination/EndAtOnce.h"

#include "platform/Logging.h"
#include "platform/userdefaults/UserDefaults.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void endAtOnce(int status) {
    // The store writes at the end of an event-loop turn, or later while
    // another process holds its lock; its own write at exit is skipped here.
    if (!userDefaults().flushBeforeExit()) qCWarning(lcSettings) << "some settings could not be written";
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

} // namespace platform
