#include "platform/windows/QuietWindows.h"

#include "platform/windowserver/WindowServer.h"

#include <QWidget>

namespace platform {

void applyQtWindowFlags(QWidget& window, const WindowBehaviour& behaviour) {
    Qt::WindowFlags flags = window.windowFlags();
    if (behaviour.level) {
        flags.setFlag(Qt::WindowStaysOnBottomHint, *behaviour.level < windowlevel::normal);
        flags.setFlag(Qt::WindowStaysOnTopHint, *behaviour.level > windowlevel::normal);
    }
    // Qt gives the window an empty input shape, so the server itself passes
    // clicks to the windows below.
    flags.setFlag(Qt::WindowTransparentForInput, behaviour.ignoresMouseEvents);
    if (flags != window.windowFlags()) {
        const bool wasVisible = window.isVisible();
        window.setWindowFlags(flags); // hides a shown widget
        if (wasVisible) window.show();
    }
}

void QuietWindows::apply(QWidget& window, const WindowBehaviour& behaviour) {
    applyQtWindowFlags(window, behaviour);
}

bool QuietWindows::canCoverDesktop() const {
    return false;
}

} // namespace platform
