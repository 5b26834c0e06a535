#include "AlertMuteView.h"

#include "Core/SharedInstance.h"
#include "DeviceScale.h"
#include "platform/Logging.h"
#include "platform/bundle/Bundle.h"
#include "platform/windows/Compositing.h"
#include "platform/windows/Windows.h"
#include "platform/windowserver/WindowServer.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <cmath>

namespace {

constexpr qreal contentPadding = 10;
constexpr qreal stackSpacing = 8; // between the image and the text

// The main display's bounds from the window server, placed at the primary
// screen's corner in X11 coordinates.
QRect primaryScreenBounds() {
    const QRectF bounds = platform::windowServer().mainDisplayBounds();
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QPoint origin = primary ? primary->geometry().topLeft() : QPoint();
    return QRect(origin, bounds.size().toSize());
}

QPainterPath roundedSquare(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, AlertView::cornerRadius, AlertView::cornerRadius);
    return path;
}

QString text(bool mute) {
    return platform::bundle().localized(mute ? QStringLiteral("Mic Muted") : QStringLiteral("Mic Unmuted"));
}

} // namespace

AlertView::AlertView(bool mute)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::NoDropShadowWindowHint),
      screenSize(primaryScreenBounds()), mutestate(mute) {
    // Transparent outside the rounded square where a compositing manager
    // blends; the window is shaped to the square where none does.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setGeometry(frameFor(screenSize));

    platform::WindowBehaviour behaviour;
    behaviour.level = platform::windowServer().windowLevelForKey(platform::WindowLevelKey::Floating);
    behaviour.onAllDesktops = true;
    behaviour.skipTaskbarAndPager = true;
    behaviour.ignoresMouseEvents = true;
    behaviour.canHide = false;
    platform::windows().apply(*this, behaviour);

    if (!platform::compositingManagerRunning(*this))
        setMask(QRegion(roundedSquare(QRectF(0, 0, side, side)).toFillPolygon().toPolygon()));
    QWidget::show();
}

AlertView::~AlertView() = default;

QRect AlertView::frameFor(const QRect& bounds) {
    const qreal w = bounds.width(), h = bounds.height();
    // The bottom edge lies h / 6 - 50 above the screen's bottom; X11 counts y downwards.
    const qreal top = h - (h / 6 - 50) - side;
    return QRect(bounds.left() + qRound(w / 2 - side / 2.0), bounds.top() + qRound(top), side, side);
}

QRectF AlertView::imageFrame() const {
    const qreal textHeight = QFontMetricsF(font()).height();
    const qreal stack = imageSide + stackSpacing + textHeight;
    const QRectF inner =
        QRectF(rect()).adjusted(contentPadding, contentPadding, -contentPadding, -contentPadding);
    // On whole points, so the image's pixels meet the screen's.
    return QRectF(std::round(inner.center().x() - imageSide / 2), std::round(inner.center().y() - stack / 2),
                  imageSide, imageSide);
}

QRectF AlertView::textFrame() const {
    const QRectF image = imageFrame();
    const qreal inset = contentPadding;
    return QRectF(inset, image.bottom() + stackSpacing, width() - 2 * inset, QFontMetricsF(font()).height());
}

void AlertView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillPath(roundedSquare(QRectF(rect())), QColor::fromRgbF(0, 0, 0, backgroundOpacity));

    const QString name = mutestate ? QStringLiteral("alert-mic-off") : QStringLiteral("alert-mic-on");
    const QRectF imageRect = imageFrame();
    // Asked for at the device's pixels so the image stays crisp.
    const qreal ratio = deviceScale(painter);
    const QImage image = platform::bundle().image(
        name, QSize(int(std::ceil(imageSide * ratio)), int(std::ceil(imageSide * ratio))));
    if (image.isNull())
        qCWarning(lcUi) << "no image named" << name << "- the notice shows its text alone";
    else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(imageRect, image);
    }

    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(textFrame(), Qt::AlignCenter, text(mutestate));
}

// AlertMuteView ---------------------------------------------------------------

void AlertMuteView::CloseAndDelete::operator()(AlertView* view) const {
    // A notice still held when the process ends outlives the application
    // object; a widget must not be deleted then.
    if (!QCoreApplication::instance()) return;
    view->close();
    delete view;
}

AlertMuteView& AlertMuteView::shared() {
    return SharedInstance<AlertMuteView>::get();
}

void AlertMuteView::resetSharedForTesting() {
    SharedInstance<AlertMuteView>::reset();
}

void AlertMuteView::show(bool mute) {
    // A notice held already would otherwise stay on screen with nothing left
    // to close it.
    m_alertWindow.reset();
    m_alertWindow.reset(new AlertView(mute));
}

void AlertMuteView::close() {
    m_alertWindow.reset();
}
