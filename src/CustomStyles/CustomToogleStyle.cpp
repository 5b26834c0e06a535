/*
 * Draws the main toggle: the label in the leading 200 points and, at the row's trailing edge, a
 * pill track under a round knob. switchBox places a box as wide as the track and as tall as the
 * knob. trackFrame and knobFrame are cut from that box, and makeBody paints the label, the track
 * and then the knob, so the knob lies on top.
 */
#include "CustomStyles/CustomToogleStyle.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace {

QLinearGradient makeLinearColors() {
    // Unit coordinates of the filled shape: from near the lower-left corner
    // (blue) through orange to the upper right (yellow).
    QLinearGradient gradient(QPointF(0.0115207, 0.7584746), QPointF(0.9193548, 0.1822033));
    // ObjectMode makes the points fractions of the filled shape, so the gradient follows the track
    // whatever its place and size.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0.1145833, QColor::fromRgbF(0.5228125f, 0.5453373f, 0.9958333f));
    gradient.setColorAt(0.5339373, QColor::fromRgbF(0.9375f, 0.5974630f, 0.3242188f));
    gradient.setColorAt(1.0, QColor::fromRgbF(0.9958333f, 0.8843403f, 0.3319444f));
    return gradient;
}

// A corner radius larger than half the shorter side rounds each end into a
// semicircle, as the given radius of 100 asks.
void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& brush) {
    // For the 63 x 32 track a radius of 100 becomes 16; for the 35-point knob a radius of 35
    // becomes 17.5, which draws a circle.
    radius = std::min({radius, rect.width() / 2, rect.height() / 2});
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    painter.fillPath(path, brush);
}

} // namespace

CustomToogleStyle::CustomToogleStyle() : linearColors(makeLinearColors()) {}

const QColor& CustomToogleStyle::gray() {
    static const QColor colour(142, 142, 147);
    return colour;
}

qreal CustomToogleStyle::height(const ToogleConfiguration& configuration) const {
    return std::max(configuration.labelHeight(labelWidth), size);
}

QRectF CustomToogleStyle::switchBox(const QRectF& frame) const {
    const QSizeF box(trackSize().width(), size);
    return QRectF(frame.right() - box.width(), frame.center().y() - box.height() / 2, box.width(),
                  box.height());
}

QRectF CustomToogleStyle::trackFrame(const QRectF& frame) const {
    const QRectF box = switchBox(frame);
    // The 32-point track is centred in the 35-point box, 1.5 points in from its top and bottom.
    return QRectF(box.left(), box.center().y() - trackSize().height() / 2, trackSize().width(),
                  trackSize().height());
}

QRectF CustomToogleStyle::knobFrame(const QRectF& frame, qreal isOn) const {
    const QRectF box = switchBox(frame);
    // A 35-point knob in a 63-wide box leaves 28 points of travel, so at isOn 0.5 the knob starts
    // 14 points in.
    const qreal travel = box.width() - size;
    return QRectF(box.left() + travel * isOn, box.top(), size, size);
}

void CustomToogleStyle::makeBody(QPainter& painter, const QRectF& frame,
                                 const ToogleConfiguration& configuration) const {
    const qreal on = std::clamp(configuration.isOn, 0.0, 1.0);
    configuration.drawLabel(painter, QRectF(frame.left(), frame.top(), labelWidth, frame.height()));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = trackFrame(frame);
    // The two fills cross-fade: at 0.25 the gradient shows at a quarter of its strength and the
    // gray at three quarters.
    painter.setOpacity(on);
    fillRounded(painter, track, 100, linearColors);
    painter.setOpacity(1 - on);
    fillRounded(painter, track, 100, gray());
    painter.setOpacity(1);
    fillRounded(painter, knobFrame(frame, on), size, Qt::white);
    painter.restore();
}
