#pragma once

#include <QString>

namespace platform {

// One running program per user display: a well-known name on the session bus,
// held for the life of the process. The name carries the display, so two
// displays of one user each run their own.
class SingleInstance {
public:
    enum class Result {
        First,          // the name is ours
        AlreadyRunning, // another process holds it
        NoBus,          // no session bus: nothing can be guarded
    };

    // "app.vorlomax.VorloMAX." followed by the display, made a valid bus name.
    static QString busName(const QString& display);
    // Asks for the name on the session bus; the bus frees it when the process ends.
    static Result claim(const QString& display);
};

} // namespace platform
