#pragma once

class QWidget;

namespace platform {

// Whether a compositing manager runs on the screen of `window`: only then do
// the translucent parts of a window show what lies below. False off X11.
bool compositingManagerRunning(QWidget& window);

} // namespace platform
