#include "platform/workspace/X11Unhider.h"

#include "platform/Logging.h"
#include "platform/clock/Clock.h"

#include <algorithm>
#include <xcb/xcb_icccm.h>

namespace platform {

namespace {

// Time the window manager gets for one step before the next is tried. The
// steps are harmless when it was only slow: a map or an activation of a shown
// window changes nothing that step 4 does not put back.
constexpr std::chrono::milliseconds kStepDelay{100};
constexpr int kRestoreTries = 3;
constexpr int kShowWaits = 10;       // steps to wait for the activations before giving the focus back
constexpr uint32_t kSourcePager = 2; // EWMH source indication: a pager acts for the user

std::vector<xcb_window_t> stacking(X11Connection& c) {
    return xcb::propertyValues(
        xcb::getProperty(c.xcb(), c.root(), c.ewmh()->_NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW, 65536)
            .get());
}

// With no window manager the dead one's _NET_CLIENT_LIST_STACKING no longer
// changes: the windows it lists, in the order the server now stacks them.
std::vector<xcb_window_t> stackingWithoutManager(X11Connection& c, const std::vector<xcb_window_t>& listed) {
    const auto tree = xcb::reply(xcb_query_tree_reply(c.xcb(), xcb_query_tree(c.xcb(), c.root()), nullptr));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    std::vector<xcb_window_t> order;
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) // bottom to top
        if (std::find(listed.begin(), listed.end(), children[i]) != listed.end())
            order.push_back(children[i]);
    return order;
}

xcb_window_t inputFocus(X11Connection& c) {
    const auto focus = xcb::reply(xcb_get_input_focus_reply(c.xcb(), xcb_get_input_focus(c.xcb()), nullptr));
    // PointerRoot: no window holds the focus, the one under the pointer gets the keys.
    return focus && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT ? focus->focus
                                                                 : xcb_window_t(XCB_WINDOW_NONE);
}

// `order` restricted to the windows that `other` holds too.
std::vector<xcb_window_t> common(const std::vector<xcb_window_t>& order,
                                 const std::vector<xcb_window_t>& other) {
    std::vector<xcb_window_t> kept;
    for (xcb_window_t w : order)
        if (std::find(other.begin(), other.end(), w) != other.end()) kept.push_back(w);
    return kept;
}

} // namespace

X11Unhider::X11Unhider(std::shared_ptr<X11Connection> connection) : m_connection(std::move(connection)) {
    if (!m_connection) return;
    // The focus reaching the window asked for, however briefly: a look at
    // _NET_ACTIVE_WINDOW a step later may already find the user elsewhere.
    m_focusHandler = m_connection->addEventHandler([this](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != XCB_FOCUS_IN) return;
        const auto& in = reinterpret_cast<const xcb_focus_in_event_t&>(event);
        if (in.event == m_activate && m_activationAsked && in.mode != XCB_NOTIFY_MODE_GRAB &&
            in.detail <= XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL)
            m_activateSeen = true;
    });
}

X11Unhider::~X11Unhider() {
    if (m_connection) m_connection->removeEventHandler(m_focusHandler);
    *m_alive = false;
}

bool X11Unhider::unhide(const std::vector<xcb_window_t>& windows, xcb_window_t activate) {
    if (windows.empty() || !m_connection || m_connection->hasError()) return false;
    if (m_step == Step::Idle && m_toAsk.empty()) {
        m_activeBefore = m_connection->activeWindow();
        m_stackingBefore = stacking(*m_connection);
        m_activate = XCB_WINDOW_NONE;
        m_activationAsked = m_activateSeen = false;
        m_roundWindows.clear();
    }
    if (activate != XCB_WINDOW_NONE && activate != m_activate) {
        m_activate = activate;
        m_activationAsked = false;
        m_activateSeen = false;
        // What the workspace selects on client windows, and the focus.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_change_window_attributes(m_connection->xcb(), activate, XCB_CW_EVENT_MASK, &mask);
    }
    // The requests go out together once the caller's walk is over: the
    // window manager's work then does not slow down the walk's own requests,
    // and a hide later in the same walk takes its windows back out.
    if (m_toAsk.empty())
        clock().singleShot(std::chrono::milliseconds(0), [this, alive = m_alive] {
            if (*alive) ask();
        });
    for (xcb_window_t w : windows)
        if (std::find(m_toAsk.begin(), m_toAsk.end(), w) == m_toAsk.end()) m_toAsk.push_back(w);
    return true;
}

void X11Unhider::ask() {
    if (m_toAsk.empty() || m_connection->hasError()) {
        m_toAsk.clear();
        return;
    }
    for (xcb_window_t w : m_toAsk) {
        if (std::find(m_roundWindows.begin(), m_roundWindows.end(), w) == m_roundWindows.end())
            m_roundWindows.push_back(w);
        m_connection->sendRootMessage(w, m_connection->atoms().wmChangeState, {XCB_ICCCM_WM_STATE_NORMAL});
        if (std::find(m_pending.begin(), m_pending.end(), w) == m_pending.end()) m_pending.push_back(w);
    }
    m_toAsk.clear();
    xcb_flush(m_connection->xcb());
    // Windows that join a round under way still get every step; what was
    // active before the round stays the one to give the focus back to.
    m_step = Step::Map;
    m_restoreTries = 0;
    m_waits = 0;
    m_askedMore = false;
    m_lookedAgain = false;
    schedule();
}

void X11Unhider::forget(const std::vector<xcb_window_t>& windows) {
    std::erase_if(m_pending, [&](xcb_window_t w) {
        return std::find(windows.begin(), windows.end(), w) != windows.end();
    });
    if (std::find(windows.begin(), windows.end(), m_activate) != windows.end()) m_activate = XCB_WINDOW_NONE;
}

void X11Unhider::schedule() {
    // Only the newest schedule advances: a round restarted by a later unhide
    // leaves the older timer with nothing to do.
    clock().singleShot(kStepDelay, [this, alive = m_alive, generation = ++m_generation] {
        if (*alive && generation == m_generation) advance();
    });
}

std::vector<xcb_window_t> X11Unhider::stillIconic() {
    xcb_connection_t* x = m_connection->xcb();
    const xcb_atom_t wmState = m_connection->atoms().wmState;
    std::vector<xcb_get_property_cookie_t> cookies;
    for (xcb_window_t w : m_pending)
        cookies.push_back(xcb_get_property(x, false, w, wmState, wmState, 0, 2));
    std::vector<xcb_window_t> iconic;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        // A window that closed meanwhile answers with an error: passed over.
        const auto state =
            xcb::propertyValues(xcb::reply(xcb_get_property_reply(x, cookies[i], nullptr)).get());
        if (!state.empty() && state[0] == XCB_ICCCM_WM_STATE_ICONIC) iconic.push_back(m_pending[i]);
    }
    return iconic;
}

void X11Unhider::advance() {
    if (m_connection->hasError()) {
        m_step = Step::Idle;
        m_pending.clear();
        m_activate = XCB_WINDOW_NONE;
        return;
    }
    xcb_connection_t* x = m_connection->xcb();
    switch (m_step) {
    case Step::Map:
        m_pending = stillIconic();
        if (!m_pending.empty()) {
            // With no window manager an iconic window is the client's to map
            // (ICCCM 4.1.4), and nobody else would mark it shown: a manager
            // that starts later would find it Iconic, or hidden, and iconify
            // it again.
            const bool managed = m_connection->windowManagerRunning();
            qCDebug(lcWorkspace) << m_pending.size() << "windows ignored WM_CHANGE_STATE Normal; mapping them"
                                 << (managed ? "" : "and marking them shown, with no window manager");
            for (xcb_window_t w : m_pending) {
                xcb_map_window(x, w);
                if (!managed) markShown(w);
            }
            xcb_flush(x);
            m_askedMore = true;
            m_step = Step::Activate;
        } else {
            m_step = Step::Restore;
        }
        break;
    case Step::Activate:
        m_pending = stillIconic();
        if (!m_pending.empty()) {
            qCDebug(lcWorkspace) << m_pending.size() << "windows ignored a map request; activating them";
            const xcb_timestamp_t now = m_connection->currentServerTime(); // reads the focus notices so far
            if (std::find(m_pending.begin(), m_pending.end(), m_activate) != m_pending.end())
                m_activationAsked = true;
            for (xcb_window_t w : m_pending)
                m_connection->sendRootMessage(w, m_connection->ewmh()->_NET_ACTIVE_WINDOW,
                                              {kSourcePager, now, XCB_WINDOW_NONE});
            xcb_flush(x);
            m_askedMore = true;
        }
        m_step = Step::Restore;
        break;
    case Step::Restore:
        m_pending = stillIconic();
        // A loaded window manager may still be carrying out the activation;
        // giving the focus back before it has would be undone by it.
        if (!m_pending.empty() && ++m_waits < kShowWaits) break;
        m_waits = 0;
        if (!m_pending.empty())
            qCWarning(lcWorkspace) << m_pending.size()
                                   << "windows could not be shown again by the window manager";
        m_pending.clear();
        restoreFocusAndStacking();
        if (m_step == Step::Restore) return; // another try follows
        break;
    case Step::Idle:
        return;
    }
    if (m_step != Step::Idle) schedule();
}

void X11Unhider::markShown(xcb_window_t window) {
    xcb_connection_t* x = m_connection->xcb();
    const xcb_atom_t wmState = m_connection->atoms().wmState;
    const uint32_t state[] = {XCB_ICCCM_WM_STATE_NORMAL, XCB_WINDOW_NONE}; // state, icon window
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2, state);
    // A manager reads _NET_WM_STATE when it takes a window on, and mutter
    // minimises one that says hidden; the other states are kept for it.
    const xcb_atom_t netState = m_connection->ewmh()->_NET_WM_STATE;
    const xcb_atom_t hidden = m_connection->ewmh()->_NET_WM_STATE_HIDDEN;
    std::vector<xcb_atom_t> states =
        xcb::propertyValues(xcb::getProperty(x, window, netState, XCB_ATOM_ATOM, 64).get());
    if (std::erase(states, hidden) == 0) return;
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, window, netState, XCB_ATOM_ATOM, 32,
                        uint32_t(states.size()), states.data());
}

void X11Unhider::restoreFocusAndStacking() {
    X11Connection& c = *m_connection;
    const xcb_window_t wanted = m_activate != XCB_WINDOW_NONE ? m_activate : m_activeBefore;
    // With no window manager its properties stay as it left them, and the
    // server's own stacking and focus are what the user sees. Those are also
    // what a manager that starts later goes by (xfwm4 focuses the top window).
    const bool managed = c.windowManagerRunning();
    const xcb_window_t active = managed ? c.activeWindow() : inputFocus(c);
    c.pump(); // focus notices that came with the answer
    if (m_activationAsked && active == m_activate) m_activateSeen = true;
    // Once the window asked for has had the focus from our request, a window
    // that this round did not touch taking it is the user's doing (a window
    // manager may also pass the focus on by itself before that request, as
    // xfwm4 does after a map): the round is over.
    if (m_activateSeen && active != XCB_WINDOW_NONE && active != m_activate &&
        std::find(m_roundWindows.begin(), m_roundWindows.end(), active) == m_roundWindows.end()) {
        m_step = Step::Idle;
        m_restoreTries = 0;
        m_activate = XCB_WINDOW_NONE;
        return;
    }
    std::vector<xcb_window_t> now = managed ? stacking(c) : stackingWithoutManager(c, m_stackingBefore);
    const bool activeOk = wanted == XCB_WINDOW_NONE || active == wanted ||
                          std::find(now.begin(), now.end(), wanted) == now.end(); // it closed
    // A window made active comes to the top: only the others keep their order.
    std::vector<xcb_window_t> stackingBefore = m_stackingBefore;
    std::erase(now, m_activate);
    std::erase(stackingBefore, m_activate);
    const std::vector<xcb_window_t> before = common(stackingBefore, now);
    const bool stackingOk = common(now, stackingBefore) == before;
    // After maps or activations a loaded window manager may not have carried
    // them out yet, and would take the focus away after this look: look once
    // more a step later before calling it done.
    if (activeOk && stackingOk && m_askedMore && !m_lookedAgain) {
        m_lookedAgain = true;
        schedule();
        return;
    }
    if ((activeOk && stackingOk) || ++m_restoreTries > kRestoreTries) {
        if (!activeOk || !stackingOk)
            qCWarning(lcWorkspace) << "the window manager did not give the focus or the stacking back";
        m_step = Step::Idle;
        m_restoreTries = 0;
        m_activate = XCB_WINDOW_NONE;
        return;
    }
    if (!stackingOk) {
        // From the lowest window out of place upwards, each raised to the top
        // of its layer in the old order: every window manager heeds a plain
        // raise, not all heed a sibling.
        const std::vector<xcb_window_t> after = common(now, stackingBefore);
        std::size_t first = 0;
        while (first < before.size() && before[first] == after[first])
            ++first;
        std::vector<xcb_window_t> raise(before.begin() + std::ptrdiff_t(first), before.end());
        // The window made active stays above the others it was raised over.
        if (m_activate != XCB_WINDOW_NONE) raise.push_back(m_activate);
        for (xcb_window_t w : raise) {
            c.sendRootMessage(w, c.ewmh()->_NET_RESTACK_WINDOW,
                              {kSourcePager, XCB_WINDOW_NONE, XCB_STACK_MODE_ABOVE});
            const uint32_t mode = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(c.xcb(), w, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
        }
    }
    if (!activeOk) {
        const xcb_timestamp_t now = c.currentServerTime(); // reads the focus notices so far
        if (wanted == m_activate) m_activationAsked = true;
        if (managed)
            c.sendRootMessage(wanted, c.ewmh()->_NET_ACTIVE_WINDOW, {kSourcePager, now, XCB_WINDOW_NONE});
        else // nobody else would: a client may set the focus itself then (ICCCM 4.1.7)
            xcb_set_input_focus(c.xcb(), XCB_INPUT_FOCUS_POINTER_ROOT, wanted, now);
    }
    xcb_flush(c.xcb());
    schedule(); // look again: the window manager may take its time
}

} // namespace platform
