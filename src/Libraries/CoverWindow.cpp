#include "Libraries/CoverWindow.h"

#include "platform/files/SafeFile.h"
#include "platform/windows/Windows.h"
#include "platform/windowserver/WindowServer.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <iostream>
#include <limits>

// The widget that is the cover window. It paints the content that was last
// evaluated, so repaints never read the file or capture again.
class CoverView final : public QWidget {
public:
    CoverView() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    void setContent(QImage content) {
        m_content = std::move(content);
        update();
    }

protected:
    // A closed cover is never shown again (the next switch-on makes a new
    // one): its picture and its window-system buffer, a full-display image
    // each, go at once. The widget itself stays for the copies that hold it.
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isVisible()) return;
                m_content = QImage();
                destroy();
            },
            Qt::QueuedConnection);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.drawImage(QPointF(0, 0), m_content);
    }

private:
    QImage m_content;
};

namespace {

void logLine(const char* text, const QString& detail = {}) {
    std::cout << text << (detail.isEmpty() ? "" : " ") << detail.toStdString() << std::endl;
}

// The wallpaper copy, read as a regular file only: a FIFO or a device put in
// its place must neither hang the program nor fill its memory. The file is
// held to the same bound as the decode (Qt's allocation limit).
QImage readWallpaper(const QString& path) {
    const qint64 limit = qint64(QImageReader::allocationLimit()) << 20;
    const auto file =
        platform::files::readRegular(path, limit > 0 ? limit : std::numeric_limits<qint64>::max());
    return file.error.isEmpty() ? QImage::fromData(file.data) : QImage();
}

qreal pixelRatio() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->devicePixelRatio() : 1.0;
}

// Plain numbers only: text, Booleans and anything else are not numbers.
std::optional<double> number(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<quint32> windowNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt:
    case QMetaType::UShort: {
        const qulonglong n = value.toULongLong();
        if (n <= std::numeric_limits<quint32>::max()) return quint32(n);
        return std::nullopt;
    }
    default: {
        // Signed integers and whole floating-point numbers within range.
        const std::optional<double> n = number(value);
        if (!n || *n < 0 || *n > std::numeric_limits<quint32>::max() || std::floor(*n) != *n)
            return std::nullopt;
        return quint32(*n);
    }
    }
}

} // namespace

CoverWindow::CoverWindow(std::optional<QUrl> wallpaper)
    : m_screenSize(platform::windowServer().mainDisplayBounds()), m_wallpaperPath(std::move(wallpaper)),
      m_window(std::make_shared<CoverView>()) {
    // The display's (0, 0) is the top-left of the primary screen.
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QPoint origin = primary ? primary->geometry().topLeft() : QPoint();
    m_window->setGeometry(QRect(origin, m_screenSize.size().toSize()));

    platform::WindowBehaviour behaviour;
    behaviour.level = platform::windowServer().windowLevelForKey(platform::WindowLevelKey::DesktopIcon) + 1;
    behaviour.onAllDesktops = true;
    behaviour.skipTaskbarAndPager = true;
    behaviour.ignoresMouseEvents = true;
    behaviour.canHide = false;
    behaviour.coversDisplay = true;
    platform::windows().apply(*m_window, behaviour);

    reevaluate();
    m_window->show();
}

QWidget* CoverWindow::window() const {
    return m_window.get();
}

const QColor& CoverWindow::plainFill() {
    static const QColor colour(0x1e, 0x1e, 0x1e);
    return colour;
}

QImage CoverWindow::body() const {
    const qreal ratio = pixelRatio();
    const QSizeF size = m_screenSize.size();
    QImage content((size * ratio).toSize(), QImage::Format_RGB32);
    content.setDevicePixelRatio(ratio);
    content.fill(plainFill());

    QPainter painter(&content);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_wallpaperPath) {
        const QImage wallpaper =
            m_wallpaperPath->isLocalFile() ? readWallpaper(m_wallpaperPath->toLocalFile()) : QImage();
        if (wallpaper.isNull())
            logLine("Cannot read the wallpaper; covering with a plain fill:",
                    m_wallpaperPath->toDisplayString(QUrl::PreferLocalFile));
        else
            painter.drawImage(QRectF(QPointF(0, 0), size), wallpaper); // stretched, aspect not kept
    } else {
        const QImage picture = background(QRectF(QPointF(0, 0), size));
        if (picture.isNull())
            logLine("No desktop picture to capture; covering with a plain fill");
        else {
            const QSizeF own = picture.deviceIndependentSize();
            painter.drawImage(QPointF((size.width() - own.width()) / 2, (size.height() - own.height()) / 2),
                              picture);
        }
    }
    return content;
}

void CoverWindow::reevaluate() const {
    m_window->setContent(body());
}

QImage CoverWindow::background(const QRectF& rect) {
    namespace info = platform::windowinfo;
    auto& server = platform::windowServer();

    const QVariant list = server.onScreenWindowList();
    if (list.typeId() != QMetaType::QVariantList) return {};
    const QVariantList entries = list.toList();
    for (const QVariant& entry : entries)
        if (entry.typeId() != QMetaType::QVariantMap) return {};

    // The window server counts y downwards from the main display's top; the
    // rectangle counts it upwards.
    const double matchX = rect.left();
    const double matchY = rect.height() - (rect.y() + rect.height());

    // The first matching entry that gives an image: a window that merely has
    // the name in its title, and cannot be captured, must not hide the real
    // desktop picture behind it.
    QImage image;
    for (const QVariant& value : entries) {
        const QVariantMap entry = value.toMap();
        const QVariant name = entry.value(info::name);
        if (name.typeId() != QMetaType::QString ||
            !name.toString().contains(platform::desktopPictureWindowName))
            continue;
        // Bounds that are missing or not numbers do not match.
        const QVariant bounds = entry.value(info::bounds);
        if (bounds.typeId() != QMetaType::QVariantMap) continue;
        const std::optional<double> x = number(bounds.toMap().value(info::x));
        const std::optional<double> y = number(bounds.toMap().value(info::y));
        if (!x || !y || *x != matchX || *y != matchY) continue;
        const std::optional<quint32> id = windowNumber(entry.value(info::number));
        if (!id) continue;
        image = server.windowImage(*id);
        if (!image.isNull()) break;
    }
    if (image.isNull()) return {};

    const qreal ratio = pixelRatio();
    const QSize pixels = (rect.size() * ratio).toSize();
    if (image.size() != pixels) image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(ratio);
    return image;
}
