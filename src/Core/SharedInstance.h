#pragma once

#include <memory>

// The one instance of T for the whole process, made on first use. Everything
// runs on the main thread, so a plain check is the once-only guard. Tests may
// drop the instance so the next use starts afresh.
template <class T> class SharedInstance {
public:
    static T& get() {
        auto& instance = slot();
        if (!instance) instance = std::make_unique<T>();
        return *instance;
    }
    static void reset() { slot().reset(); }

private:
    static std::unique_ptr<T>& slot() {
        static std::unique_ptr<T> instance;
        return instance;
    }
};
