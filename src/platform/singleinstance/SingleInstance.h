#pragma once

#include <QString>

namespace platform {

// One running program per user display: a well-known name on the session bus,
// held for the life of the process. The name carries the display, so two
// displays of one user each run their own. Without a session bus a lock file
// of the same name in $XDG_RUNTIME_DIR stands in; a lock left by a program
// that died is taken over.
class SingleInstance {
public:
    enum class Result {
        First,          // the name is ours
        AlreadyRunning, // another process holds it
        NoBus,          // neither the bus nor a lock file: nothing can be guarded
    };

    // "app.vorlomax.VorloMAX." followed by the display, made a valid bus name.
    static QString busName(const QString& display);
    // Asks for the name on the session bus; the bus frees it when the process
    // ends. Without a bus, claims the lock file in $XDG_RUNTIME_DIR.
    static Result claim(const QString& display);
    // The lock file "<busName>.lock" in `folder`, held until the process ends.
    static Result claimLock(const QString& display, const QString& folder);
};

} // namespace platform
