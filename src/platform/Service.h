#pragma once

#include <QtGlobal>
#include <memory>
#include <utility>

namespace platform {

// The one installed backend of a service. main() installs the Linux backends
// once at start-up; tests install fakes. Callers only ever see the interface.
template <class Interface> class Service {
public:
    static Interface& get() {
        auto& p = slot();
        if (!p) qFatal("platform service used before a backend was installed");
        return *p;
    }

    // Takes ownership; returns a plain pointer to what was installed so that a
    // test can keep driving its fake.
    template <class Backend> static Backend* install(std::unique_ptr<Backend> backend) {
        Backend* raw = backend.get();
        slot() = std::move(backend);
        return raw;
    }

    static bool installed() { return slot() != nullptr; }
    static void uninstall() { slot().reset(); }

private:
    // Never destroyed by exit(): a backend holds windows, X resources and Qt
    // objects, and Qt calls exit() from inside the event loop when its X
    // connection breaks. main() uninstalls every backend in order before it
    // returns; an exit() from anywhere else leaves them to the process's end.
    static std::unique_ptr<Interface>& slot() {
        static auto* instance = new std::unique_ptr<Interface>;
        return *instance;
    }
};

} // namespace platform
