// desktop-window desktop|normal X Y WIDTH HEIGHT
//
// desktop: a window of type _NET_WM_WINDOW_TYPE_DESKTOP filled dark grey with
// a magenta square at (100, 100)-(200, 200) that stands for the icons.
// normal: an ordinary window named "vorlo normal window", filled cyan.
// Prints "ready 0x<id>" once the window is exposed and "press X Y" for every
// button press on it, then runs until killed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

xcb_gcontext_t gc(xcb_connection_t* c, xcb_window_t w, uint32_t rgb) {
    const xcb_gcontext_t g = xcb_generate_id(c);
    xcb_create_gc(c, g, w, XCB_GC_FOREGROUND, &rgb); // the default visual is TrueColor 24
    return g;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s desktop|normal X Y WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const bool desktop = std::string(argv[1]) == "desktop";
    const int16_t x = int16_t(std::atoi(argv[2])), y = int16_t(std::atoi(argv[3]));
    const uint16_t width = uint16_t(std::atoi(argv[4])), height = uint16_t(std::atoi(argv[5]));

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;

    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t values[] = {XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, x, y, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, values);

    const std::string name = desktop ? "vorlo desktop window" : "vorlo normal window";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(name.size()), name.data());
    const xcb_atom_t type = atom(c, desktop ? "_NET_WM_WINDOW_TYPE_DESKTOP" : "_NET_WM_WINDOW_TYPE_NORMAL");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &type);
    // Keep the asked-for position.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2 | 4 | 8; // USPosition, USSize, PPosition, PSize
    hints[1] = uint32_t(x), hints[2] = uint32_t(y), hints[3] = width, hints[4] = height;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                        hints);

    const xcb_gcontext_t background = gc(c, w, desktop ? 0x404040 : 0x00ffff);
    const xcb_gcontext_t marker = gc(c, w, 0xff00ff);
    xcb_map_window(c, w);
    xcb_flush(c);

    bool ready = false;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        switch (event->response_type & 0x7f) {
        case XCB_EXPOSE: {
            const xcb_rectangle_t all{0, 0, width, height};
            xcb_poly_fill_rectangle(c, w, background, 1, &all);
            if (desktop) {
                const xcb_rectangle_t icons{100, 100, 100, 100};
                xcb_poly_fill_rectangle(c, w, marker, 1, &icons);
            }
            xcb_flush(c);
            if (!ready) std::printf("ready 0x%x\n", w);
            ready = true;
            break;
        }
        case XCB_BUTTON_PRESS: {
            auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
            std::printf("press %d %d\n", press->root_x, press->root_y);
            break;
        }
        default:
            break;
        }
        std::fflush(stdout);
        std::free(event);
    }
    return 0;
}
