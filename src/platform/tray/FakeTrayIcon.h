#pragma once

#include "platform/tray/TrayIcon.h"

#include <vector>

namespace platform {

// Keeps every image it was given; click() delivers a click as a host would.
class FakeTrayIcon final : public TrayIcon {
public:
    void setImage(const QImage& image) override { images.push_back(image); }
    void show() override { visible = true; }
    bool isVisible() const override { return visible; }

    void click(const Click& c) {
        if (onClick) onClick(c);
    }

    std::vector<QImage> images;
    bool visible = false;
};

} // namespace platform
