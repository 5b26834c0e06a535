#pragma once

#include "CustomStyles/ToogleConfiguration.h"

#include <QRectF>

class QPainter;

// An option row: the label in a (Constants::width - 30)-point frame, then a
// 16 x 12 check mark while on, or an empty place of that size while off, so
// the row keeps its layout. The whole row takes taps.
class SimpleToogleStyle {
public:
    static constexpr QSizeF markSize{16, 12};
    static qreal labelWidth();

    qreal height(const ToogleConfiguration& configuration) const;
    void makeBody(QPainter& painter, const QRectF& frame, const ToogleConfiguration& configuration) const;

    // Where the check mark goes, in the frame's coordinates.
    QRectF markFrame(const QRectF& frame) const;
};
