#pragma once

#include "platform/windowserver/WindowServer.h"

#include <QMap>
#include <vector>

namespace platform {

// A window server whose display, window list and images the test sets.
class FakeWindowServer final : public WindowServer {
public:
    QRectF mainDisplayBounds() const override { return displayBounds; }
    QVariant onScreenWindowList() const override {
        ++listRequests;
        return windowList;
    }
    QImage windowImage(quint32 windowNumber) const override {
        captures.push_back(windowNumber);
        return images.value(windowNumber);
    }

    // Test control: a list entry with the usual keys.
    static QVariantMap entry(const QVariant& name, qreal x, qreal y, const QVariant& number);

    QRectF displayBounds{0, 0, 1280, 800};
    QVariant windowList; // any shape
    QMap<quint32, QImage> images;

    mutable int listRequests = 0;
    mutable std::vector<quint32> captures; // window numbers, in order
};

} // namespace platform
