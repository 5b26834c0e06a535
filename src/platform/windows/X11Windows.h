#pragma once

#include "platform/windows/Windows.h"
#include "platform/x11/X11Connection.h"

class QWindow;

namespace platform {

// Window attributes on X11: Qt's own flags where Qt has one (stacking below
// or above, input transparency), EWMH hints for the rest, written over the
// X11 backends' shared connection.
class X11Windows final : public Windows {
public:
    explicit X11Windows(std::shared_ptr<X11Connection> connection) : m_connection(std::move(connection)) {}
    void apply(QWidget& window, const WindowBehaviour& behaviour) override;
    bool canCoverDesktop() const override { return true; }

private:
    // Keeps the window shown when its application is hidden.
    void markNotHideable(xcb_window_t window);

    std::shared_ptr<X11Connection> m_connection; // null without an X server
};

} // namespace platform
