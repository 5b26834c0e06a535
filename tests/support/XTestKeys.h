#pragma once

// Real key presses and releases through the XTEST extension, on a connection
// of the caller's own, as a person at the keyboard would make them. Free of
// GoogleTest so that benchmarks can use it too.

#include <cstdint>
#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace test {

class XTestKeys {
public:
    explicit XTestKeys(xcb_connection_t* connection)
        : c(connection), symbols(xcb_key_symbols_alloc(connection)),
          root(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root) {}
    ~XTestKeys() { xcb_key_symbols_free(symbols); }
    XTestKeys(const XTestKeys&) = delete;
    XTestKeys& operator=(const XTestKeys&) = delete;

    // The first key code that types `keysym`; 0 when none does.
    xcb_keycode_t keycode(xcb_keysym_t keysym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }
    void down(xcb_keysym_t keysym) { fake(XCB_KEY_PRESS, keycode(keysym)); }
    void up(xcb_keysym_t keysym) { fake(XCB_KEY_RELEASE, keycode(keysym)); }
    void fake(std::uint8_t type, xcb_keycode_t code) {
        xcb_test_fake_input(c, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }
    // Presses the keys in order and releases them in reverse.
    void chord(const std::vector<xcb_keysym_t>& keysyms) {
        for (xcb_keysym_t k : keysyms)
            down(k);
        for (auto k = keysyms.rbegin(); k != keysyms.rend(); ++k)
            up(*k);
    }
    // The modifier and lock state the server holds now.
    std::uint16_t modifierState() {
        auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, root), nullptr);
        const std::uint16_t mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

private:
    xcb_connection_t* c;
    xcb_key_symbols_t* symbols;
    xcb_window_t root;
};

} // namespace test
