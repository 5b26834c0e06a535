#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

// The application's icon in the desktop's tray. Hosts differ in what they tell
// of a click: an XEmbed tray knows where the icon is, a StatusNotifierItem host
// does not, so the place is optional and the cursor is always given.
class TrayIcon {
public:
    enum class Button { Left, Right, Middle };
    struct Click {
        Button button = Button::Left;
        Qt::KeyboardModifiers modifiers;   // held at the click, as the X server reports them
        std::optional<QRect> iconGeometry; // global; none when the host does not say
        QPoint cursor;                     // global
    };

    virtual ~TrayIcon() = default;
    virtual void setImage(const QImage& image) = 0;
    virtual void show() = 0;
    virtual bool isVisible() const = 0;
    // Where the icon is now, global; none until a host embeds it, and always
    // none under a host that does not say.
    virtual std::optional<QRect> geometry() const = 0;
    // False under a host that never says where the icon is.
    virtual bool hostTellsGeometry() const = 0;

    // Called on the main thread for each click on the icon.
    std::function<void(const Click&)> onClick;
};

TrayIcon& trayIcon();

// The Qt backend: QSystemTrayIcon, which embeds into an XEmbed tray or
// registers a StatusNotifierItem when a StatusNotifierWatcher is on the bus.
std::unique_ptr<TrayIcon> makeQtTrayIcon();

} // namespace platform
