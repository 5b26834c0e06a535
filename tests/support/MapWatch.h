#pragma once

// When windows get mapped on the X server, seen on a connection of the
// caller's own by a thread that does nothing else, so that each MapNotify is
// stamped on arrival while the caller's thread is busy. Free of GoogleTest so
// that benchmarks can use it too.
//
// Top-level maps (a window manager's frames, or clients it does not frame)
// come through the root window and are never missed. A client's own map
// inside its frame is seen when the selection on the new top-level reaches
// the server before the window manager maps it; openbox maps the frame
// last, so there the frame's map is the moment the client becomes viewable.

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <xcb/xcb.h>

namespace test {

class MapWatch {
public:
    using Clock = std::chrono::steady_clock;

    MapWatch() = default;
    ~MapWatch() { stop(); }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    // Connects to the display of the environment; false with the reason when that fails.
    bool start(std::string& why) {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) {
            why = "cannot connect to the X server";
            return false;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &events);
        // An unmapped window that only this connection knows, to wake the thread.
        wake_ = xcb_generate_id(c_);
        xcb_create_window(c_, 0, wake_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop() {
        if (thread_.joinable()) {
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = wake_;
            xcb_send_event(c_, 0, wake_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
            xcb_flush(c_);
            thread_.join();
        }
        if (c_) xcb_disconnect(c_);
        c_ = nullptr;
    }

    // Forgets the maps seen so far.
    void clear() {
        std::lock_guard lock(mutex_);
        mapped_.clear();
    }

    // When `window` became viewable: the latest map seen since clear() of it
    // and of its ancestors below the root. None while it is not viewable, or
    // when the top-level that holds it was not seen mapping since clear().
    std::optional<Clock::time_point> viewableSince(xcb_window_t window) {
        auto* attributes =
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!viewable) return std::nullopt;

        std::optional<Clock::time_point> latest;
        for (xcb_window_t w = window; w != root_;) {
            std::optional<Clock::time_point> at;
            {
                std::lock_guard lock(mutex_);
                if (auto it = mapped_.find(w); it != mapped_.end()) at = it->second;
            }
            if (at && (!latest || *at > *latest)) latest = at;
            auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
            if (!tree) return std::nullopt;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == root_ && !at) return std::nullopt; // the top-level's map was missed
            w = parent;
        }
        return latest;
    }

private:
    void run() {
        while (xcb_generic_event_t* event = xcb_wait_for_event(c_)) {
            const auto at = Clock::now();
            const std::uint8_t type = event->response_type & 0x7f;
            bool done = false;
            if (type == XCB_CREATE_NOTIFY) {
                // A new top-level: its own map and its children's maps.
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                const std::uint32_t events =
                    XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
                xcb_change_window_attributes(c_, created->window, XCB_CW_EVENT_MASK, &events);
                xcb_flush(c_);
            } else if (type == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                std::lock_guard lock(mutex_);
                mapped_.try_emplace(map->window, at); // seen twice: through itself and its parent
            } else if (type == XCB_CLIENT_MESSAGE) {
                done = reinterpret_cast<xcb_client_message_event_t*>(event)->window == wake_;
            }
            std::free(event); // errors (a window gone before it was watched) included
            if (done) return;
        }
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_window_t wake_ = XCB_WINDOW_NONE;
    std::thread thread_;
    std::mutex mutex_;
    std::map<xcb_window_t, Clock::time_point> mapped_;
};

} // namespace test
