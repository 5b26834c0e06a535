#pragma once

#include "platform/bundle/QtBundle.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <utility>

namespace test {

// The real bundle, except for images a test replaces by name (handed out at
// their own size, whatever size is asked for, or null to stand for a missing
// image). Records every image request and every localisation key.
class RecordingBundle final : public platform::Bundle {
public:
    QString shortVersion() const override { return real.shortVersion(); }
    QImage image(const QString& name, QSize size = {}) const override {
        imageRequests.append({name, size});
        if (replaced.contains(name)) return replaced.value(name);
        return real.image(name, size);
    }
    QString localized(const QString& key) const override {
        keys.append(key);
        return real.localized(key);
    }

    // Requests of one image name, in order.
    QList<QSize> requestsFor(const QString& name) const {
        QList<QSize> sizes;
        for (const auto& [n, size] : imageRequests)
            if (n == name) sizes.append(size);
        return sizes;
    }

    QHash<QString, QImage> replaced;
    mutable QList<std::pair<QString, QSize>> imageRequests;
    mutable QStringList keys;

private:
    platform::QtBundle real;
};

// A solid image of its own size.
inline QImage solidImage(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace test
