#pragma once

#include "platform/bundle/Bundle.h"

namespace platform {

// Linux backend: the CMake project version, SVG images compiled into Qt
// resources under ":/images/<name>.svg", and Qt's translation lookup.
class QtBundle final : public Bundle {
public:
    QString shortVersion() const override;
    QImage image(const QString& name, QSize size = {}) const override;
    QString localized(const QString& key) const override;
};

} // namespace platform
