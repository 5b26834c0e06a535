#pragma once

#include "platform/tray/TrayIcon.h"

#include <vector>

namespace platform {

// Keeps every image it was given; click() delivers a click as a host would;
// the test sets where the icon is and whether the host says so.
class FakeTrayIcon final : public TrayIcon {
public:
    void setImage(const QImage& image) override { images.push_back(image); }
    void show() override { visible = true; }
    bool isVisible() const override { return visible; }
    std::optional<QRect> geometry() const override { return place; }
    bool hostTellsGeometry() const override { return tellsGeometry; }

    void click(const Click& c) {
        if (onClick) onClick(c);
    }

    std::vector<QImage> images;
    bool visible = false;
    std::optional<QRect> place = QRect(1000, 0, 22, 22); // embedded at once
    bool tellsGeometry = true;
};

} // namespace platform
