#pragma once

#include "platform/windowserver/WindowServer.h"
#include "platform/x11/X11Connection.h"

#include <QRect>
#include <xcb/xcb.h>

namespace platform {

// Window server over the X11 backends' shared connection. The root window's background
// pixmap is listed behind every real window as the main display's desktop
// picture; real windows are listed but not captured (without compositing the
// server keeps no picture of an obscured window).
class XcbWindowServer final : public WindowServer {
public:
    explicit XcbWindowServer(std::shared_ptr<X11Connection> connection);
    ~XcbWindowServer() override;
    XcbWindowServer(const XcbWindowServer&) = delete;
    XcbWindowServer& operator=(const XcbWindowServer&) = delete;

    QRectF mainDisplayBounds() const override;
    QVariant onScreenWindowList() const override;
    QImage windowImage(quint32 windowNumber) const override;

    // X resource ids never set the top three bits, so no real window has it.
    static constexpr quint32 desktopPictureWindowNumber = 0xFFFFFFFEu;

private:
    struct Display {
        QRect device;         // the main display in root-window pixels
        qreal pixelRatio = 1; // device pixels per logical pixel
    };

    bool connected() const;
    Display mainDisplay() const;
    xcb_pixmap_t rootPixmap() const;
    QImage capturePixmap(xcb_pixmap_t pixmap) const;

    std::shared_ptr<X11Connection> m_connection; // null without an X server
};

} // namespace platform
