#pragma once

#include "platform/windowserver/WindowServer.h"

#include <QRect>
#include <xcb/xcb.h>

namespace platform {

// Window server over its own X connection. The root window's background
// pixmap is listed behind every real window as the main display's desktop
// picture; real windows are listed but not captured (without compositing the
// server keeps no picture of an obscured window).
class XcbWindowServer final : public WindowServer {
public:
    XcbWindowServer();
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

    bool connect() const;
    Display mainDisplay() const;
    xcb_pixmap_t rootPixmap() const;
    QImage capturePixmap(xcb_pixmap_t pixmap) const;

    struct Atoms {
        xcb_atom_t clientListStacking = XCB_ATOM_NONE;
        xcb_atom_t netWmName = XCB_ATOM_NONE;
        xcb_atom_t utf8String = XCB_ATOM_NONE;
        xcb_atom_t rootPixmap = XCB_ATOM_NONE;     // _XROOTPMAP_ID
        xcb_atom_t esetrootPixmap = XCB_ATOM_NONE; // ESETROOT_PMAP_ID
    };

    mutable xcb_connection_t* m_connection = nullptr;
    mutable Atoms m_atoms;
    mutable xcb_screen_t* m_screen = nullptr;
    mutable bool m_triedConnect = false;
};

} // namespace platform
