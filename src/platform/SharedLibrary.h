#pragma once

#include <QString>
#include <optional>

namespace platform {

// A library opened when the work that needs it first comes, not at start-up,
// with the functions taken from it. Stays loaded until the process ends.
class SharedLibrary {
public:
    // Opens `file` (a soname such as "libheif.so.1"); none, with the reason in
    // `error`, when it cannot be loaded.
    static std::optional<SharedLibrary> open(const char* file, QString& error);

    // Sets `slot` to the function named `symbol`; false, with the reason in
    // `error`, when the library has none.
    template <class F> bool resolve(const char* symbol, F& slot, QString& error) const {
        slot = reinterpret_cast<F>(address(symbol, error));
        return slot != nullptr;
    }

private:
    SharedLibrary(void* handle, const char* file) : m_handle(handle), m_file(file) {}
    void* address(const char* symbol, QString& error) const;

    void* m_handle;
    const char* m_file;
};

} // namespace platform
