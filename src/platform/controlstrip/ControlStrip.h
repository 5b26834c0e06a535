#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace platform {

// A button as the control strip would draw it: an image by name, a bezel
// colour, and the action it sends on every tap.
struct TouchBarButton {
    QString title;
    QString imageName;
    QColor bezelColor;
    std::function<void(TouchBarButton& sender)> action;

    void tap() {
        if (action) action(*this);
    }
};

// An item of the control strip: an identifier and the view it shows.
struct CustomTouchBarItem {
    explicit CustomTouchBarItem(QString identifier) : identifier(std::move(identifier)) {}
    const QString identifier;
    std::shared_ptr<TouchBarButton> view;
};

// The system area of a touch strip shared by all applications. Linux has no
// such hardware, so this is a model that keeps what would be shown; the
// application and the tests use the same one.
class ControlStrip {
public:
    enum class Call { ShowsCloseBox, AddItem, RemoveItem, SetPresence };

    void setShowsCloseBoxWhenFrontMost(bool shows);
    void addSystemTrayItem(const std::shared_ptr<CustomTouchBarItem>& item);
    void removeSystemTrayItem(const std::shared_ptr<CustomTouchBarItem>& item);
    void setControlStripPresence(const QString& identifier, bool present);

    // What would be on screen: the placed items whose identifier is present.
    std::vector<std::shared_ptr<CustomTouchBarItem>> visibleItems() const;
    bool isPlaced(const std::shared_ptr<CustomTouchBarItem>& item) const;
    bool presence(const QString& identifier) const;
    bool showsCloseBoxWhenFrontMost() const { return m_showsCloseBox; }

    // Sees every call as it happens (tests follow the order of effects with it).
    std::function<void(Call)> onCall;

private:
    std::vector<std::shared_ptr<CustomTouchBarItem>> m_items;
    std::map<QString, bool> m_presence;
    bool m_showsCloseBox = true;
    void record(Call call) {
        if (onCall) onCall(call);
    }
};

ControlStrip& controlStrip();

} // namespace platform
