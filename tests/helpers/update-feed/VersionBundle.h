#pragma once

#include "platform/bundle/Bundle.h"

namespace test {

// A bundle whose version text a test sets; no images, keys as written.
class VersionBundle final : public platform::Bundle {
public:
    explicit VersionBundle(QString version) : version(std::move(version)) {}
    QString shortVersion() const override { return version; }
    QImage image(const QString&, QSize) const override { return {}; }
    QString localized(const QString& key) const override { return key; }

    QString version;
};

} // namespace test
