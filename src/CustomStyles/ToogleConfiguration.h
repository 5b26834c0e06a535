#pragma once

#include <QFont>
#include <QPalette>
#include <QString>

class QPainter;
class QRectF;

// What a toggle style draws from: the toggle's label and its on state.
struct ToogleConfiguration {
    QString label;
    QFont font;
    QPalette palette;
    // 1 while on, 0 while off; in between while the owner animates a change.
    qreal isOn = 0;

    // Height of the label laid out, wrapped, within `width`.
    qreal labelHeight(qreal width) const;
    // Draws the label within `frame`, centred vertically, in the palette's text colour.
    void drawLabel(QPainter& painter, const QRectF& frame) const;
};
