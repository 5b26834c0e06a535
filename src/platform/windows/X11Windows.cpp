#include "platform/windows/X11Windows.h"

#include "platform/Logging.h"
#include "platform/windows/QuietWindows.h"
#include "platform/windowserver/WindowServer.h"
#include "platform/x11/Xcb.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xcb_icccm.h>

namespace platform {

namespace {

constexpr quint32 allDesktops = 0xFFFFFFFFu;

// Adds states to an unmapped window's _NET_WM_STATE, keeping those already set
// (Qt merges its own into the property when it maps the window).
void addStatesBeforeMap(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                        const std::vector<xcb_atom_t>& states) {
    std::vector<xcb_atom_t> atoms =
        xcb::propertyValues(xcb::getProperty(c, window, property, XCB_ATOM_ATOM, 1024).get());
    for (xcb_atom_t state : states)
        if (std::find(atoms.begin(), atoms.end(), state) == atoms.end()) atoms.push_back(state);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()),
                        atoms.data());
}

// A window that takes no focus leaves the input model "No Input": without
// WM_TAKE_FOCUS among its protocols no window manager offers it the focus.
void refuseFocus(xcb_connection_t* c, xcb_ewmh_connection_t* ewmh, xcb_window_t window) {
    const xcb_atom_t takeFocus = xcb::internAtom(c, "WM_TAKE_FOCUS");
    std::vector<xcb_atom_t> protocols =
        xcb::propertyValues(xcb::getProperty(c, window, ewmh->WM_PROTOCOLS, XCB_ATOM_ATOM, 64).get());
    const auto end = std::remove(protocols.begin(), protocols.end(), takeFocus);
    if (end != protocols.end()) {
        protocols.erase(end, protocols.end());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, ewmh->WM_PROTOCOLS, XCB_ATOM_ATOM, 32,
                            uint32_t(protocols.size()), protocols.data());
    }
    xcb_icccm_wm_hints_t hints{};
    if (!xcb_icccm_get_wm_hints_reply(c, xcb_icccm_get_wm_hints(c, window), &hints, nullptr))
        hints = xcb_icccm_wm_hints_t{};
    if (!(hints.flags & XCB_ICCCM_WM_HINT_INPUT) || hints.input) {
        xcb_icccm_wm_hints_set_input(&hints, 0);
        xcb_icccm_set_wm_hints(c, window, &hints);
    }
}

void emptyInputShape(xcb_connection_t* c, QWindow* window) {
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
                         xcb_window_t(window->winId()), 0, 0, 0, nullptr);
    xcb_flush(c);
}

// Empties the window's input shape each time the window is exposed. Qt does
// it once before the window is mapped, but openbox only copies an input shape
// to its frame on a shape notice for a window it already manages; without
// that the frame takes the clicks meant for what lies below.
class InputShapeKeeper final : public QObject {
public:
    InputShapeKeeper(QWindow* window, std::shared_ptr<X11Connection> connection)
        : QObject(window), m_connection(std::move(connection)) {
        setObjectName(QStringLiteral("vorlo-input-shape"));
        window->installEventFilter(this);
    }
    void setEnabled(bool enabled) { m_enabled = enabled; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWindow*>(watched);
        if (m_enabled && event->type() == QEvent::Expose && window->isExposed() && !m_connection->hasError())
            emptyInputShape(m_connection->xcb(), window);
        return false;
    }

private:
    std::shared_ptr<X11Connection> m_connection; // the window may outlive the backend
    bool m_enabled = true;
};

// Keeps a display-covering window at its screen's origin. openbox moves a
// window placed at (0, 0) out of a panel's strut at its first map unless it
// counts as a full-screen one, which the maximised state rules out; a request
// under static gravity it takes as meant. So once mapped, the window asks for
// its place again.
class DisplayCoverKeeper final : public QObject {
public:
    DisplayCoverKeeper(QWindow* window, std::shared_ptr<X11Connection> connection)
        : QObject(window), m_connection(std::move(connection)) {
        setObjectName(QStringLiteral("vorlo-display-cover"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = static_cast<QWindow*>(watched);
        if (event->type() == QEvent::Hide) m_placed = false;
        if (event->type() == QEvent::Expose && window->isExposed() && !m_placed &&
            !m_connection->hasError()) {
            m_placed = true;
            place(window);
        }
        return false;
    }

private:
    void place(QWindow* window) {
        const QScreen* screen = window->screen();
        if (!screen) return;
        const QRect target = screen->geometry();
        xcb_connection_t* c = m_connection->xcb();
        const auto id = xcb_window_t(window->winId());
        xcb_size_hints_t hints{};
        if (!xcb_icccm_get_wm_normal_hints_reply(c, xcb_icccm_get_wm_normal_hints(c, id), &hints, nullptr))
            hints = xcb_size_hints_t{};
        xcb_icccm_size_hints_set_win_gravity(&hints, XCB_GRAVITY_STATIC);
        xcb_icccm_size_hints_set_position(&hints, 1, target.x(), target.y());
        xcb_icccm_set_wm_normal_hints(c, id, &hints);
        const uint32_t values[] = {uint32_t(target.x()), uint32_t(target.y()), uint32_t(target.width()),
                                   uint32_t(target.height())};
        xcb_configure_window(c, id,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(c);
    }

    std::shared_ptr<X11Connection> m_connection;
    bool m_placed = false;
};

void keepInputShapeEmpty(QWindow* window, const std::shared_ptr<X11Connection>& connection, bool empty) {
    auto* keeper =
        window->findChild<InputShapeKeeper*>(QStringLiteral("vorlo-input-shape"), Qt::FindDirectChildrenOnly);
    if (!keeper && empty) keeper = new InputShapeKeeper(window, connection);
    if (keeper) keeper->setEnabled(empty);
    if (empty && window->isExposed()) emptyInputShape(connection->xcb(), window);
}

} // namespace

void X11Windows::apply(QWidget& window, const WindowBehaviour& behaviour) {
    applyQtWindowFlags(window, behaviour);

    if (!m_connection || m_connection->hasError()) return; // the Qt flags are all there is
    xcb_connection_t* c = m_connection->xcb();
    const auto id = xcb_window_t(window.winId());
    // Qt made the window on its own connection: wait until the server has it
    // before this connection names it.
    if (xcb_connection_t* qt = xcb::qtConnection())
        xcb::reply(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
    xcb_screen_t* screen = xcb::screenOf(c, id);
    if (!screen) {
        qCWarning(lcX11) << "cannot find the screen of window" << Qt::hex << id;
        return;
    }
    xcb_ewmh_connection_t* ewmh = m_connection->ewmh();

    std::vector<xcb_atom_t> states;
    if (behaviour.onAllDesktops) states.push_back(ewmh->_NET_WM_STATE_STICKY);
    if (behaviour.skipTaskbarAndPager) {
        states.push_back(ewmh->_NET_WM_STATE_SKIP_TASKBAR);
        states.push_back(ewmh->_NET_WM_STATE_SKIP_PAGER);
    }
    // openbox lifts an undecorated window the size of a monitor into its
    // full-screen layer, above the panels, whenever no other window has the
    // focus; a maximised one it leaves in its own layer. Across the width is
    // the display's width wherever no panel stands at a side.
    if (behaviour.coversDisplay) states.push_back(ewmh->_NET_WM_STATE_MAXIMIZED_HORZ);
    const xcb_atom_t netWmState = ewmh->_NET_WM_STATE;
    const xcb_atom_t netWmDesktop = ewmh->_NET_WM_DESKTOP;

    if (!window.isVisible()) {
        if (!states.empty()) addStatesBeforeMap(c, id, netWmState, states);
        // mutter makes an undecorated window of screen size full-screen, over
        // its panels, unless the window says it draws its own frame: one of
        // no width.
        if (behaviour.coversDisplay) {
            const quint32 noExtents[4] = {0, 0, 0, 0};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, xcb::internAtom(c, "_GTK_FRAME_EXTENTS"),
                                XCB_ATOM_CARDINAL, 32, 4, noExtents);
        }
        // openbox has no sticky state: a desktop of 0xFFFFFFFF means all of them.
        if (behaviour.onAllDesktops)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, netWmDesktop, XCB_ATOM_CARDINAL, 32, 1,
                                &allDesktops);
    } else {
        constexpr quint32 add = 1, sourceApplication = 1;
        for (size_t i = 0; i < states.size(); i += 2)
            xcb::sendToRoot(c, screen->root, id, netWmState,
                            {add, states[i], i + 1 < states.size() ? states[i + 1] : 0u, sourceApplication});
        if (behaviour.onAllDesktops)
            xcb::sendToRoot(c, screen->root, id, netWmDesktop, {allDesktops, sourceApplication});
    }
    if (window.windowFlags() & Qt::WindowDoesNotAcceptFocus) refuseFocus(c, ewmh, id);
    if (behaviour.coversDisplay && !window.windowHandle()->findChild<DisplayCoverKeeper*>(
                                       QStringLiteral("vorlo-display-cover"), Qt::FindDirectChildrenOnly))
        new DisplayCoverKeeper(window.windowHandle(), m_connection);
    xcb_flush(c);

    if (!behaviour.canHide) markNotHideable(id);
    keepInputShapeEmpty(window.windowHandle(), m_connection, behaviour.ignoresMouseEvents);
}

void X11Windows::markNotHideable(xcb_window_t window) {
    const quint32 canHide = 0;
    xcb_change_property(m_connection->xcb(), XCB_PROP_MODE_REPLACE, window, m_connection->atoms().canHide,
                        XCB_ATOM_CARDINAL, 32, 1, &canHide);
    xcb_flush(m_connection->xcb());
}

std::unique_ptr<Windows> makeX11Windows(std::shared_ptr<X11Connection> connection) {
    return std::make_unique<X11Windows>(std::move(connection));
}

std::unique_ptr<Windows> makeX11Windows() {
    return makeX11Windows(X11Connection::open());
}

} // namespace platform
