/*
 * Reads the X server's view of windows for the window-server interface. onScreenWindowList() takes
 * the window manager's stacking list or the root's children, sends attribute, geometry, position
 * and name requests for all of them before reading any reply, and keeps the viewable ones front to
 * back. When the root carries a background pixmap, a desktop-picture entry is appended last.
 * windowImage() captures only that pixmap, through capturePixmap(), which reads the part under the
 * main display when isPlainTrueColour() accepts its pixel layout. mainDisplay() supplies the
 * offset and ratio that turn root device pixels into logical pixels relative to the main display.
 */
#include "platform/windowserver/XcbWindowServer.h"

#include "platform/Logging.h"
#include "platform/x11/Xcb.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariantMap>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace platform {

namespace {

using xcb::reply;

// The one visual layout we convert: 8 bits per channel in a 32-bit pixel,
// red highest, in the byte order of this machine.
bool isPlainTrueColour(const xcb_setup_t* setup, const xcb_screen_t* screen, uint8_t depth) {
    // Only these depths can sit in the 32-bit pixels the copy expects; a depth of 16, for example,
    // is refused here.
    if (depth != 24 && depth != 32) return false;
    const bool littleEndianHost = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    const bool lsbServer = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // The image bytes are copied without swapping, so the server's image byte order must match
    // this host's.
    if (littleEndianHost != lsbServer) return false;
    bool packed = false;
    // The server must store this depth at 32 bits per pixel with 32-bit row padding, so each row
    // is exactly width times 4 bytes.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        packed |= f.data->depth == depth && f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    if (!packed) return false;
    // A true-colour visual of this depth must also place red, green and blue at the masks that
    // RGB32 expects.
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != depth) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && v.data->red_mask == 0xff0000 &&
                v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff)
                return true;
        }
    }
    // A depth without a listed visual (32 on servers without an ARGB visual)
    // still uses the server's usual layout.
    return depth == 32;
}

} // namespace

XcbWindowServer::XcbWindowServer(std::shared_ptr<X11Connection> connection)
    : m_connection(std::move(connection)) {}

XcbWindowServer::~XcbWindowServer() = default;

bool XcbWindowServer::connected() const {
    return m_connection && !m_connection->hasError();
}

XcbWindowServer::Display XcbWindowServer::mainDisplay() const {
    // Qt knows the primary monitor when it runs on this display; otherwise
    // the whole root window stands for it.
    const bool qtOnX11 = xcb::qtConnection() != nullptr;
    // Qt's geometry is in logical pixels, so it is scaled to root pixels: a screen at logical
    // (1280, 0), size 1280x800, with ratio 2 becomes device (2560, 0), size 2560x1600.
    if (const QScreen* primary = qtOnX11 ? QGuiApplication::primaryScreen() : nullptr) {
        const qreal ratio = primary->devicePixelRatio();
        const QRect logical = primary->geometry();
        return {
            QRect((QPointF(logical.topLeft()) * ratio).toPoint(), (QSizeF(logical.size()) * ratio).toSize()),
            ratio};
    }
    // With neither Qt on X11 nor a connection, the result is an empty display with ratio 1.
    if (!m_connection) return {};
    const xcb_screen_t* screen = m_connection->screen();
    return {QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels), 1};
}

QRectF XcbWindowServer::mainDisplayBounds() const {
    const Display display = mainDisplay();
    // Dividing the device size by the ratio gives the logical size back; the origin is (0, 0) by
    // the interface's convention.
    return QRectF(QPointF(0, 0), QSizeF(display.device.size()) / display.pixelRatio);
}

xcb_pixmap_t XcbWindowServer::rootPixmap() const {
    const auto& atoms = m_connection->atoms();
    // Tries the two root properties in order and takes the first that holds exactly one pixmap
    // other than none; atoms that could not be interned are skipped.
    for (xcb_atom_t atom : {atoms.rootPixmap, atoms.esetrootPixmap}) {
        if (atom == XCB_ATOM_NONE) continue;
        const auto pixmap = xcb::propertyValues(
            xcb::getProperty(m_connection->xcb(), m_connection->root(), atom, XCB_ATOM_PIXMAP, 1).get());
        if (pixmap.size() == 1 && pixmap[0] != XCB_NONE) return pixmap[0];
    }
    return XCB_NONE;
}

QVariant XcbWindowServer::onScreenWindowList() const {
    // Without a working connection the list is an invalid QVariant, which callers read as no list
    // being available.
    if (!connected()) return {};
    xcb_connection_t* c = m_connection->xcb();
    const xcb_window_t root = m_connection->root();
    xcb_ewmh_connection_t* ewmh = m_connection->ewmh();

    // Bottom to top: the window manager's stacking list, or the root's
    // children without one.
    std::vector<xcb_window_t> windows;
    // Reads up to 65536 window ids; an empty result also covers the case of no window manager.
    windows = xcb::propertyValues(
        xcb::getProperty(c, root, ewmh->_NET_CLIENT_LIST_STACKING, XCB_ATOM_WINDOW, 65536).get());
    // The root's children are also in bottom-to-top order, the same order as the stacking list.
    if (windows.empty()) {
        auto tree = reply(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
        }
    }

    // Ask for everything first, then collect the answers: one round trip.
    struct Pending {
        xcb_window_t id;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t netName;
        xcb_get_property_cookie_t wmName;
    };
    std::vector<Pending> pending;
    pending.reserve(windows.size());
    // Walking backwards turns bottom-to-top into the front-to-back order that the interface
    // promises.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const xcb_window_t w = *it;
        // Each name request reads at most 1024 32-bit units; the UTF-8 EWMH name is preferred, and
        // WM_NAME is the fallback.
        pending.push_back({w, xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
                           xcb_translate_coordinates(c, w, root, 0, 0),
                           xcb_get_property(c, 0, w, ewmh->_NET_WM_NAME, ewmh->UTF8_STRING, 0, 1024),
                           xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024)});
    }

    const Display display = mainDisplay();
    // With a ratio of 2, a device length of 300 becomes 150 logical pixels.
    const auto logical = [&](qreal v) { return v / display.pixelRatio; };
    QVariantList list;
    for (const Pending& p : pending) {
        // A window may vanish while we ask: its replies are then errors.
        auto attributes = reply(xcb_get_window_attributes_reply(c, p.attributes, nullptr));
        auto geometry = reply(xcb_get_geometry_reply(c, p.geometry, nullptr));
        auto origin = reply(xcb_translate_coordinates_reply(c, p.origin, nullptr));
        auto netName = reply(xcb_get_property_reply(c, p.netName, nullptr));
        auto wmName = reply(xcb_get_property_reply(c, p.wmName, nullptr));
        // Windows that are not viewable, or whose attribute, geometry or position replies failed,
        // are dropped; failed name replies only leave the name out.
        if (!attributes || !geometry || !origin || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;

        QVariantMap entry;
        QString name = QString::fromUtf8(xcb::propertyBytes(netName.get()));
        if (name.isEmpty()) name = QString::fromLocal8Bit(xcb::propertyBytes(wmName.get()));
        if (!name.isEmpty()) entry.insert(windowinfo::name, name);
        // Position is the origin in root coordinates minus the main display's origin, then scaled:
        // root (2660, 100) on a display at (2560, 0) with ratio 2 gives (50, 50).
        entry.insert(windowinfo::bounds,
                     QVariantMap{{windowinfo::x, logical(origin->dst_x - display.device.x())},
                                 {windowinfo::y, logical(origin->dst_y - display.device.y())},
                                 {windowinfo::width, logical(geometry->width)},
                                 {windowinfo::height, logical(geometry->height)}});
        entry.insert(windowinfo::number, quint32(p.id));
        list.append(entry);
    }

    // The desktop picture lies behind every window.
    if (rootPixmap() != XCB_NONE) {
        const QRectF bounds = mainDisplayBounds();
        list.append(QVariantMap{{windowinfo::name, desktopPictureWindowName},
                                {windowinfo::bounds, QVariantMap{{windowinfo::x, 0.0},
                                                                 {windowinfo::y, 0.0},
                                                                 {windowinfo::width, bounds.width()},
                                                                 {windowinfo::height, bounds.height()}}},
                                {windowinfo::number, desktopPictureWindowNumber}});
    }
    return list;
}

QImage XcbWindowServer::windowImage(quint32 windowNumber) const {
    // Real windows are never captured; only the desktop-picture number can yield an image.
    if (windowNumber != desktopPictureWindowNumber || !connected()) return {};
    const xcb_pixmap_t pixmap = rootPixmap();
    return pixmap == XCB_NONE ? QImage() : capturePixmap(pixmap);
}

QImage XcbWindowServer::capturePixmap(xcb_pixmap_t pixmap) const {
    xcb_connection_t* c = m_connection->xcb();
    // The pixmap may have been freed since the property was read: every
    // request on it then answers with an error and the capture gives none.
    auto geometry = reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, pixmap), nullptr));
    if (!geometry) return {};
    // Only the part of the pixmap under the main display is read, so a pixmap smaller than the
    // display is clipped, and no overlap means no image.
    const QRect area = mainDisplay().device & QRect(0, 0, geometry->width, geometry->height);
    if (area.isEmpty()) return {};
    if (!isPlainTrueColour(xcb_get_setup(c), m_connection->screen(), geometry->depth)) {
        qCWarning(lcX11) << "desktop picture of depth" << geometry->depth << "cannot be read";
        return {};
    }

    xcb_generic_error_t* error = nullptr;
    auto image = reply(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, int16_t(area.x()), int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), ~0u),
        &error));
    // Any error is freed at once; only a null reply decides failure.
    std::free(error);
    if (!image) return {};
    const int stride = area.width() * 4; // 32 bits per pixel, rows padded to 32 bits
    // Refusing short data keeps the row copies inside the reply; a 100x50 area, for example, needs
    // 20000 bytes.
    if (xcb_get_image_data_length(image.get()) < stride * area.height()) return {};

    // Depth 32 carries alpha and is taken as premultiplied; depth 24 is read without alpha.
    QImage result(area.size(),
                  geometry->depth == 32 ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const uint8_t* data = xcb_get_image_data(image.get());
    // Copied row by row, so QImage's own row stride is not assumed to equal the reply's.
    for (int row = 0; row < area.height(); ++row)
        std::memcpy(result.scanLine(row), data + row * stride, size_t(stride));
    return result;
}

std::unique_ptr<WindowServer> makeXcbWindowServer(std::shared_ptr<X11Connection> connection) {
    return std::make_unique<XcbWindowServer>(std::move(connection));
}

// When no X server can be reached, the server still works, but its list is invalid and its
// captures are null.
std::unique_ptr<WindowServer> makeXcbWindowServer() {
    return makeXcbWindowServer(X11Connection::open());
}

} // namespace platform
