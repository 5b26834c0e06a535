#pragma once

#include "platform/windowserver/WindowServer.h"

namespace platform {

// The window server where the X11 one cannot work: the main display comes
// from Qt, but no window list and no capture can be had.
class QuietWindowServer final : public WindowServer {
public:
    QRectF mainDisplayBounds() const override;
    QVariant onScreenWindowList() const override;
    QImage windowImage(quint32 windowNumber) const override;
};

} // namespace platform
