#pragma once

#include "platform/tray/TrayIcon.h"

#include <QObject>
#include <QSystemTrayIcon>
#include <utility>
#include <vector>

namespace platform {

class QtTrayIcon final : public QObject, public TrayIcon {
    Q_OBJECT
public:
    QtTrayIcon();
    void setImage(const QImage& image) override;
    void show() override;
    bool isVisible() const override;
    std::optional<QRect> geometry() const override;
    bool hostTellsGeometry() const override { return m_hostTellsGeometry; }

    // The icon shown now.
    QIcon icon() const { return m_icon.icon(); }

private:
    void activated(QSystemTrayIcon::ActivationReason reason);

    // Asked before the icon is made, as Qt asks when it makes it.
    bool m_hostTellsGeometry;
    // No context menu is ever set: Qt would open it by itself on a right click.
    QSystemTrayIcon m_icon;
    // The icons made so far and their images: the mode's two, with room to spare.
    static constexpr std::size_t kIconsKept = 4;
    std::vector<std::pair<QImage, QIcon>> m_icons;
};

} // namespace platform
