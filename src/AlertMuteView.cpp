// Placeholder window until the notice is built; the holder is final.
#include "AlertMuteView.h"

#include "Core/SharedInstance.h"

#include <QGuiApplication>
#include <QScreen>

AlertView::AlertView(bool mute)
    : QWidget(nullptr, Qt::FramelessWindowHint),
      screenSize(QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect()),
      mutestate(mute) {
    setGeometry(screenSize.width() / 2 - 100, screenSize.height() - (screenSize.height() / 6 - 50) - 200, 200, 200);
    QWidget::show();
}

AlertView::~AlertView() = default;

void AlertView::paintEvent(QPaintEvent*) {}

AlertMuteView& AlertMuteView::shared() {
    return SharedInstance<AlertMuteView>::get();
}

void AlertMuteView::resetSharedForTesting() {
    SharedInstance<AlertMuteView>::reset();
}

void AlertMuteView::show(bool mute) {
    m_alertWindow = std::make_unique<AlertView>(mute);
}

void AlertMuteView::close() {
    if (m_alertWindow) m_alertWindow->close();
    m_alertWindow.reset();
}
