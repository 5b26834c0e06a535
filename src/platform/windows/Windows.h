#pragma once

#include <memory>
#include <optional>

class QWidget;

namespace platform {

// How a top-level window sits among the others. Defaults leave a window as
// the window system makes it.
struct WindowBehaviour {
    std::optional<int> level;         // a level of WindowServer::windowLevelForKey(); none: leave it
    bool onAllDesktops = false;       // shown on every virtual desktop
    bool skipTaskbarAndPager = false; // left out of taskbars, pagers and window cycling
    bool ignoresMouseEvents = false;  // clicks go to what lies below
    bool canHide = true;              // false: stays shown when the application is hidden (the
                                      // cover, the notice); never a Qt::Tool, Dialog or SplashScreen
    bool coversDisplay = false;       // frameless at the whole display's size, yet not a full-screen
                                      // window: docks and panels stay above it

    bool operator==(const WindowBehaviour&) const = default;
};

// Window-system attributes that the toolkit does not offer by itself.
class Windows {
public:
    virtual ~Windows() = default;

    // For a top-level widget; best called before it is first shown, works on
    // shown ones too.
    virtual void apply(QWidget& window, const WindowBehaviour& behaviour) = 0;

    // Whether a window can be kept above the desktop icons and below every
    // ordinary window, as the desktop cover must be. Where it cannot, a cover
    // could end up above the presenter's own windows, so none is made.
    virtual bool canCoverDesktop() const = 0;
};

Windows& windows();

class X11Connection;

// The X11 backend: Qt window flags plus EWMH hints over `connection`; a
// connection of its own when none is given.
std::unique_ptr<Windows> makeX11Windows(std::shared_ptr<X11Connection> connection);
std::unique_ptr<Windows> makeX11Windows();

} // namespace platform
