/*
 * Draws an option row: the wrapped label and, while isOn is above zero, the bundle's "check" image
 * tinted to the palette's text colour and faded by isOn. The row is as tall as the label or the
 * 12-point mark, whichever is taller.
 */
#include "CustomStyles/SimpleToogleStyle.h"

#include "Constants.h"
#include "DeviceScale.h"
#include "platform/Logging.h"
#include "platform/bundle/Bundle.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr qreal stackSpacing = 8; // between the label and the mark

// The artwork is white; drawn in the palette's text colour it reads on light
// and dark popovers alike.
QImage tinted(QImage image, const QColor& colour) {
    // SourceIn keeps each pixel's alpha and replaces its colour, and that needs a format with
    // alpha.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    return image;
}

} // namespace

qreal SimpleToogleStyle::labelWidth() {
    return Constants::width - 30;
}

qreal SimpleToogleStyle::height(const ToogleConfiguration& configuration) const {
    return std::max(configuration.labelHeight(labelWidth()), markSize.height());
}

QRectF SimpleToogleStyle::markFrame(const QRectF& frame) const {
    // The mark sits 8 points after the label frame rather than at the row's trailing end, centred
    // vertically.
    return QRectF(frame.left() + labelWidth() + stackSpacing, frame.center().y() - markSize.height() / 2,
                  markSize.width(), markSize.height());
}

void SimpleToogleStyle::makeBody(QPainter& painter, const QRectF& frame,
                                 const ToogleConfiguration& configuration) const {
    configuration.drawLabel(painter, QRectF(frame.left(), frame.top(), labelWidth(), frame.height()));
    if (configuration.isOn <= 0) return;

    // Asked for at the device's pixels so the mark stays crisp.
    const qreal ratio = deviceScale(painter);
    // The size is rounded up: at a ratio of 1.25 the 16 x 12 mark is asked for at 20 x 15 pixels.
    const QSize pixels(int(std::ceil(markSize.width() * ratio)), int(std::ceil(markSize.height() * ratio)));
    const QImage check = platform::bundle().image(QStringLiteral("check"), pixels);
    if (check.isNull()) {
        qCWarning(lcUi) << "no image named check";
        return;
    }
    painter.save();
    painter.setOpacity(std::min<qreal>(configuration.isOn, 1));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(markFrame(frame), tinted(check, configuration.palette.color(QPalette::WindowText)));
    painter.restore();
}
