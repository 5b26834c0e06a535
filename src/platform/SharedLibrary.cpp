/*
 * Wraps dlopen and dlsym, putting the reason for each failure into the caller's error text.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>

namespace platform {

std::optional<SharedLibrary> SharedLibrary::open(const char* file, QString& error) {
    // RTLD_NOW makes unresolved symbols fail here rather than at first call; RTLD_LOCAL keeps its
    // symbols out of later lookups.
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = QString::fromLocal8Bit(dlerror());
        return std::nullopt;
    }
    return SharedLibrary(handle, file);
}

void* SharedLibrary::address(const char* symbol, QString& error) const {
    void* found = dlsym(m_handle, symbol);
    if (!found) error = QStringLiteral("%1 has no %2").arg(QLatin1String(m_file), QLatin1String(symbol));
    return found;
}

} // namespace platform
