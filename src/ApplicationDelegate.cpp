/*
 * Keeps the current delegate in one file-level pointer: setCurrent overwrites it and current reads
 * it back.
 */
#include "ApplicationDelegate.h"

namespace {
ApplicationDelegate* g_current = nullptr;
}

ApplicationDelegate* ApplicationDelegate::current() {
    return g_current;
}

void ApplicationDelegate::setCurrent(ApplicationDelegate* delegate) {
    g_current = delegate;
}
