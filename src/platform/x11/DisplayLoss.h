#pragma once

#include <functional>

namespace platform {

// When the X server goes away (it ended, or the session is over), Qt's xcb
// platform ends the process with exit(1) from inside the event loop, so the
// loop never returns to main(). While this object lives, `handler` is called
// once, on the main thread, before that exit: when Qt reports its broken
// connection (it warns right before it exits), or when the X backends' own
// connection finds the server gone first. The handler runs inside Qt's event
// dispatch: it must end the process itself and must not run the event loop
// again. By then the X backends' connection knows that the server is gone
// and sends nothing more. Watches nothing unless Qt runs on xcb; one at a
// time, and gone before the application object, whose connection it reads.
class DisplayLossWatch {
public:
    explicit DisplayLossWatch(std::function<void()> handler);
    ~DisplayLossWatch();
    DisplayLossWatch(const DisplayLossWatch&) = delete;
    DisplayLossWatch& operator=(const DisplayLossWatch&) = delete;
};

// The X backends' connection found the server gone.
void displayConnectionBroke();

} // namespace platform
