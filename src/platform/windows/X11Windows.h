#pragma once

#include "platform/windows/Windows.h"

namespace platform {

// Window attributes on X11: Qt's own flags where Qt has one (stacking below
// or above, input transparency), EWMH hints for the rest.
class X11Windows final : public Windows {
public:
    void apply(QWidget& window, const WindowBehaviour& behaviour) override;
};

} // namespace platform
