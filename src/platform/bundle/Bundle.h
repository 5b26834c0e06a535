#pragma once

#include <QImage>
#include <QString>

namespace platform {

// What the application ships with: its version text, its named images and its
// localisation table.
class Bundle {
public:
    virtual ~Bundle() = default;
    // "CFBundleShortVersionString": the project version, such as "1.0.0".
    virtual QString shortVersion() const = 0;
    // The named image drawn at `size` (its own size when empty); a null image
    // when no image has that name.
    virtual QImage image(const QString& name, QSize size = {}) const = 0;
    // The text for a localisation key; the key as written when no translation exists.
    virtual QString localized(const QString& key) const = 0;
};

Bundle& bundle();

} // namespace platform
