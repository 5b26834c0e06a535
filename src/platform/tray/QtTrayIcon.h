#pragma once

#include "platform/tray/TrayIcon.h"

#include <QObject>
#include <QSystemTrayIcon>

namespace platform {

class QtTrayIcon final : public QObject, public TrayIcon {
    Q_OBJECT
public:
    QtTrayIcon();
    void setImage(const QImage& image) override;
    void show() override;
    bool isVisible() const override;

private:
    void activated(QSystemTrayIcon::ActivationReason reason);

    // No context menu is ever set: Qt would open it by itself on a right click.
    QSystemTrayIcon m_icon;
};

} // namespace platform
