#pragma once

#include "platform/x11/X11Connection.h"

#include <memory>
#include <vector>

namespace platform {

// Brings iconified windows back on any of the common window managers without
// changing the active window in the end. Window managers differ (openbox
// honours WM_CHANGE_STATE Normal; xfwm4 and kwin_x11 only a map request;
// mutter only an activation), so each unhide goes through the steps until
// the windows are shown:
//   1. ask with WM_CHANGE_STATE Normal (ICCCM 4.1.4);
//   2. map what is still iconic (ICCCM's Iconic -> Normal); with no window
//      manager, also mark it shown, as none is there to do it;
//   3. ask to activate what is still iconic;
//   4. give the focus and the stacking back to what they were before step 1,
//      or make the one window asked for the active one; with no window
//      manager, by setting the server's own focus and stacking.
// Unhides that arrive while a round runs join it. The steps run from the
// clock, so no call waits for the window manager.
class X11Unhider {
public:
    explicit X11Unhider(std::shared_ptr<X11Connection> connection);
    ~X11Unhider();
    X11Unhider(const X11Unhider&) = delete;
    X11Unhider& operator=(const X11Unhider&) = delete;

    // Step 1 for these windows at the next turn of the event loop, the rest
    // later. False when nothing can be asked. With `activate`, step 4 makes
    // that window the active one instead of giving the focus back, and leaves
    // it on top of the others.
    bool unhide(const std::vector<xcb_window_t>& windows, xcb_window_t activate = XCB_WINDOW_NONE);
    // A hide that follows: these windows are left iconic by the later steps.
    void forget(const std::vector<xcb_window_t>& windows);
    // A round is still under way; none once the X server is gone, since
    // nothing of it can be carried out then.
    bool busy() const {
        return (m_step != Step::Idle || !m_toAsk.empty()) && m_connection && !m_connection->hasError();
    }

private:
    enum class Step { Idle, Map, Activate, Restore };
    void ask();
    void schedule();
    void advance();
    std::vector<xcb_window_t> stillIconic();
    // WM_STATE Normal and no _NET_WM_STATE_HIDDEN, for when no manager is there to say so.
    void markShown(xcb_window_t window);
    void restoreFocusAndStacking();

    std::shared_ptr<X11Connection> m_connection;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true); // for timers that outlive this
    Step m_step = Step::Idle;
    std::vector<xcb_window_t> m_toAsk;   // step 1 still to send
    std::vector<xcb_window_t> m_pending; // asked, not yet seen shown
    xcb_window_t m_activeBefore = XCB_WINDOW_NONE;
    xcb_window_t m_activate = XCB_WINDOW_NONE; // made active at the end of the round instead
    bool m_activationAsked = false;            // its activation was requested this round
    bool m_activateSeen = false;               // it has had the focus since
    int m_focusHandler = 0;
    std::vector<xcb_window_t> m_roundWindows; // every window asked for this round
    std::vector<xcb_window_t> m_stackingBefore;
    int m_restoreTries = 0;
    int m_generation = 0;
    int m_waits = 0;
    bool m_askedMore = false;   // maps or activations sent this round
    bool m_lookedAgain = false; // the focus was found right once already
};

} // namespace platform
