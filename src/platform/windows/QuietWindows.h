#pragma once

#include "platform/windows/Windows.h"

namespace platform {

// Window attributes where the X11 backend cannot work: Qt's own flags only
// (stacking below or above, input transparency). Every desktop, the taskbar
// hints and staying shown when the application hides need X11, and nothing
// keeps a window below the others: no desktop cover is made.
class QuietWindows final : public Windows {
public:
    void apply(QWidget& window, const WindowBehaviour& behaviour) override;
    bool canCoverDesktop() const override;
};

// The Qt flags for `behaviour`, shared with the X11 backend.
void applyQtWindowFlags(QWidget& window, const WindowBehaviour& behaviour);

} // namespace platform
