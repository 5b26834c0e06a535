#pragma once

#include <algorithm>
#include <memory>
#include <vector>

// The shared instances made so far, each with its reset, so that the
// application can drop them all right after its event loop ends, while Qt
// still runs: a widget or timer destroyed after the application object is a
// crash waiting to happen.
class SharedInstances {
public:
    using Reset = void (*)();

    // Drops every shared instance, the newest first: an instance made while
    // another was being made (and so used by it) goes after its user.
    static void resetAll() {
        auto& list = registry();
        while (!list.empty()) {
            const Reset reset = list.back();
            list.pop_back();
            reset();
        }
    }

    static void add(Reset reset) { registry().push_back(reset); }
    static void remove(Reset reset) {
        auto& list = registry();
        list.erase(std::remove(list.begin(), list.end(), reset), list.end());
    }

private:
    static std::vector<Reset>& registry() {
        static std::vector<Reset> list;
        return list;
    }
};

// The one instance of T for the whole process, made on first use. Everything
// runs on the main thread, so a plain check is the once-only guard. Tests may
// drop the instance so the next use starts afresh.
template <class T> class SharedInstance {
public:
    static T& get() {
        auto& instance = slot();
        if (!instance) {
            instance = std::make_unique<T>();
            SharedInstances::add(&SharedInstance::reset);
        }
        return *instance;
    }
    static void reset() {
        SharedInstances::remove(&SharedInstance::reset);
        // Out of the slot first: a destructor that asks for the instance
        // again gets a fresh one rather than the half-destroyed one.
        std::unique_ptr<T> dropped = std::move(slot());
        dropped.reset();
    }

private:
    // Never destroyed by exit(), like the platform services (Service.h): the
    // instances hold windows, and resetAll() is the one orderly end.
    static std::unique_ptr<T>& slot() {
        static auto* instance = new std::unique_ptr<T>;
        return *instance;
    }
};
