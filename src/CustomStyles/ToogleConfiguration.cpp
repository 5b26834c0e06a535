/*
 * Measures and draws a toggle's label with one set of flags, so the height measured is the height
 * the drawn text takes.
 */
#include "CustomStyles/ToogleConfiguration.h"

#include <QFontMetricsF>
#include <QPainter>
#include <limits>

namespace {
constexpr int labelFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
}

qreal ToogleConfiguration::labelHeight(qreal width) const {
    // The int maximum acts as no height limit, so only the width wraps the text.
    const QRectF unbounded(0, 0, width, std::numeric_limits<int>::max());
    return QFontMetricsF(font).boundingRect(unbounded, labelFlags, label).height();
}

void ToogleConfiguration::drawLabel(QPainter& painter, const QRectF& frame) const {
    painter.save();
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawText(frame, labelFlags, label);
    painter.restore();
}
