/*
 * Keeps the shared control strip as an in-memory model. Each mutator first reports itself to
 * onCall through record, then updates the placed items, the presence map or the close-box flag.
 * visibleItems combines the placed items with the presence of their identifiers.
 */
#include "platform/controlstrip/ControlStrip.h"

#include "platform/Service.h"

#include <algorithm>

namespace platform {

ControlStrip& controlStrip() {
    return Service<ControlStrip>::get();
}

void ControlStrip::setShowsCloseBoxWhenFrontMost(bool shows) {
    record(Call::ShowsCloseBox);
    m_showsCloseBox = shows;
}

void ControlStrip::addSystemTrayItem(const std::shared_ptr<CustomTouchBarItem>& item) {
    record(Call::AddItem);
    // A null item is ignored, and an item already placed is not added twice, so the list keeps the
    // order of first placement.
    if (item && !isPlaced(item)) m_items.push_back(item);
}

void ControlStrip::removeSystemTrayItem(const std::shared_ptr<CustomTouchBarItem>& item) {
    record(Call::RemoveItem);
    // Removing an item that is not placed still records the call, but changes nothing.
    std::erase(m_items, item);
}

void ControlStrip::setControlStripPresence(const QString& identifier, bool present) {
    record(Call::SetPresence);
    m_presence[identifier] = present;
}

bool ControlStrip::isPlaced(const std::shared_ptr<CustomTouchBarItem>& item) const {
    return std::find(m_items.begin(), m_items.end(), item) != m_items.end();
}

bool ControlStrip::presence(const QString& identifier) const {
    auto it = m_presence.find(identifier);
    // An identifier that was never set counts as absent.
    return it != m_presence.end() && it->second;
}

std::vector<std::shared_ptr<CustomTouchBarItem>> ControlStrip::visibleItems() const {
    std::vector<std::shared_ptr<CustomTouchBarItem>> visible;
    // Dereferencing is safe here only because addSystemTrayItem never stores a null item.
    for (const auto& item : m_items)
        if (presence(item->identifier)) visible.push_back(item);
    return visible;
}

} // namespace platform
