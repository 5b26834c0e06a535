#pragma once

namespace platform {

// Ends the process now with `status`: the settings store writes what it
// holds, standard output and error are flushed, and nothing else runs: no
// static destructor and no further turn of the event loop. For ends that
// must not wait (Quit) or cannot (the X server is gone and Qt is exiting
// from inside the event loop): destroying the services in no set order under
// live windows and listeners is a crash.
[[noreturn]] void endAtOnce(int status);

} // namespace platform
