/*
 * Small wrappers over xcb: requests that wait for their reply and hand it back in a Reply that
 * frees xcb's malloc'ed memory, decoding of property values by their format, lookup of screens in
 * the connection setup, and a 32-bit client message sent to the root. Errors are never collected
 * (a null error pointer), so a failure shows only as an empty or null result.
 */
#include "platform/x11/Xcb.h"

#include <QGuiApplication>
#include <cstring>

namespace platform::xcb {

xcb_connection_t* qtConnection() {
    // qGuiApp is null before the application object exists, and the native interface is null on
    // any other platform.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name, bool onlyIfExists) {
    const auto cookie = xcb_intern_atom(connection, onlyIfExists, std::uint16_t(std::strlen(name)), name);
    const auto answer = reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    // A null reply, as for a broken connection, gives XCB_ATOM_NONE.
    return answer ? answer->atom : xcb_atom_t(XCB_ATOM_NONE);
}

Reply<xcb_get_property_reply_t> getProperty(xcb_connection_t* connection, xcb_window_t window,
                                            xcb_atom_t property, xcb_atom_t type, std::uint32_t length) {
    return reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, false, window, property, type, 0, length), nullptr));
}

QByteArray propertyBytes(const xcb_get_property_reply_t* reply) {
    // Type None is how the server answers for a property the window lacks.
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                      xcb_get_property_value_length(reply));
}

std::vector<std::uint32_t> propertyValues(const xcb_get_property_reply_t* reply) {
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    // The value length is in bytes here, so 12 bytes give 3 values.
    return std::vector<std::uint32_t>(values, values + xcb_get_property_value_length(reply) / 4);
}

xcb_screen_t* screenAt(xcb_connection_t* connection, int number) {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Steps past `number` screens; asking for screen 2 of a one-screen server runs `rem` down to 0
    // and gives null.
    for (int i = 0; i < number && it.rem; ++i)
        xcb_screen_next(&it);
    return it.rem ? it.data : nullptr;
}

xcb_screen_t* screenOf(xcb_connection_t* connection, xcb_window_t window) {
    // The tree reply names the root of the window's screen, which is then matched against each
    // screen in the setup.
    const auto tree = reply(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    if (!tree) return nullptr;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it))
        if (it.data->root == tree->root) return it.data;
    return nullptr;
}

void sendToRoot(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::initializer_list<std::uint32_t> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    int i = 0;
    for (std::uint32_t value : data) {
        // Values past the fifth are dropped; unused slots stay zero from the zeroed event.
        if (i == 5) break; // a client message holds five values
        event.data.data32[i++] = value;
    }
    // Not propagated, and sent with both substructure masks so the client holding
    // SubstructureRedirect on the root, the window manager, receives it.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

} // namespace platform::xcb
