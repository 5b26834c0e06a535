#pragma once

#include "CustomStyles/ToogleConfiguration.h"

#include <QLinearGradient>
#include <QRectF>

class QPainter;

// The main switch: the label in a 200-point frame, then at the row's trailing
// end a 63 x 32 pill track (gradient while on, gray while off, cross-faded by
// the on state) under a 35-point white knob that travels 28 points.
class CustomToogleStyle {
public:
    CustomToogleStyle();

    const qreal size = 35; // the knob's diameter; the track derives from it
    const QLinearGradient linearColors;

    static constexpr qreal labelWidth = 200;
    static const QColor& gray();

    // Height of the row drawn for `configuration`.
    qreal height(const ToogleConfiguration& configuration) const;
    // Draws the toggle in `frame`, a row of height() and any width.
    void makeBody(QPainter& painter, const QRectF& frame, const ToogleConfiguration& configuration) const;

    // Parts of the drawing, in the frame's coordinates.
    QSizeF trackSize() const { return {size + 28, size - 3}; }
    QRectF switchBox(const QRectF& frame) const;
    QRectF trackFrame(const QRectF& frame) const;
    QRectF knobFrame(const QRectF& frame, qreal isOn) const;
};
