#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <memory>

namespace platform {

// Keys of one window-list entry and of its bounds. Entries are QVariantMaps so
// that callers cope with whatever a backend (or a test) hands them.
namespace windowinfo {
inline const QString name = QStringLiteral("kCGWindowName");     // QString, absent when unnamed
inline const QString bounds = QStringLiteral("kCGWindowBounds"); // QVariantMap of the keys below
inline const QString number = QStringLiteral("kCGWindowNumber"); // quint32
inline const QString x = QStringLiteral("X");
inline const QString y = QStringLiteral("Y");
inline const QString width = QStringLiteral("Width");
inline const QString height = QStringLiteral("Height");
} // namespace windowinfo

// The name of the entry that stands for the desktop picture of a display.
inline const QString desktopPictureWindowName = QStringLiteral("Desktop Picture");

// Window levels: larger numbers stack higher.
enum class WindowLevelKey { Desktop, DesktopIcon, Normal, Floating };
namespace windowlevel {
inline constexpr int desktop = -2147483603; // lowest level plus 20
inline constexpr int desktopIcon = desktop + 20;
inline constexpr int normal = 0;
inline constexpr int floating = 3;
} // namespace windowlevel
int windowLevel(WindowLevelKey key);

// The displays and on-screen windows as the window server sees them.
// Coordinates are logical pixels with the main display's top-left at (0, 0)
// and y growing downwards.
class WindowServer {
public:
    virtual ~WindowServer() = default;

    virtual QRectF mainDisplayBounds() const = 0;
    int windowLevelForKey(WindowLevelKey key) const { return windowLevel(key); }

    // The on-screen windows, front to back: a QVariantList of QVariantMaps
    // keyed as in `windowinfo`. An invalid QVariant when no list can be had.
    virtual QVariant onScreenWindowList() const = 0;

    // An image of that one window alone, nothing in front of it; null when the
    // window cannot be captured.
    virtual QImage windowImage(quint32 windowNumber) const = 0;
};

WindowServer& windowServer();

class X11Connection;

// The X11 backend: real top-level windows plus the root window's background
// pixmap, listed as the desktop picture of the main display. Over `connection`;
// a connection of its own when none is given.
std::unique_ptr<WindowServer> makeXcbWindowServer(std::shared_ptr<X11Connection> connection);
std::unique_ptr<WindowServer> makeXcbWindowServer();

} // namespace platform
