// Which session the program runs in, from the environment as a desktop sets
// it: only an X11 session gets the X11 backends.
#include "platform/session/DisplaySession.h"

#include <gtest/gtest.h>

namespace {

using platform::DisplaySession;

struct Case {
    const char* name;
    platform::SessionEnvironment environment;
    DisplaySession expected;
};

TEST(DisplaySessionTest, DecidedAsTheDesktopDoes) {
    const Case cases[] = {
        {"X11 session", {"x11", "", "xcb"}, DisplaySession::X11},
        {"no session type, Qt on xcb", {"", "", "xcb"}, DisplaySession::X11},
        {"tty session type, Qt on xcb (startx from a console)", {"tty", "", "xcb"}, DisplaySession::X11},
        // Qt on XWayland: the X server holds only the X clients.
        {"Wayland session, Qt on xcb", {"wayland", "wayland-0", "xcb"}, DisplaySession::Wayland},
        {"session type alone says Wayland", {"wayland", "", "xcb"}, DisplaySession::Wayland},
        {"WAYLAND_DISPLAY alone says Wayland", {"", "wayland-1", "xcb"}, DisplaySession::Wayland},
        {"WAYLAND_DISPLAY beside an x11 session type", {"x11", "wayland-0", "xcb"}, DisplaySession::Wayland},
        {"Qt on Wayland", {"wayland", "wayland-0", "wayland"}, DisplaySession::Wayland},
        {"Qt on Wayland through EGL, no variables", {"", "", "wayland-egl"}, DisplaySession::Wayland},
        {"offscreen in an X11 session", {"x11", "", "offscreen"}, DisplaySession::NoWindows},
        {"offscreen in a Wayland session", {"wayland", "wayland-0", "offscreen"}, DisplaySession::Wayland},
        {"minimal", {"", "", "minimal"}, DisplaySession::NoWindows},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::displaySessionOf(c.environment), c.expected) << c.name;
}

} // namespace
