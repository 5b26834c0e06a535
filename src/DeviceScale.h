#pragma once

#include <QPainter>
#include <QTransform>
#include <cmath>

// Device pixels per point where `painter` draws: the screen's pixel ratio, and
// the target's when a view is rendered into an image. Artwork asked for at
// this scale stays crisp.
inline qreal deviceScale(const QPainter& painter) {
    const QTransform& t = painter.deviceTransform();
    const qreal scale = std::hypot(t.m11(), t.m12());
    return scale > 0 ? scale : 1.0;
}
