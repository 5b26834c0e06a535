#pragma once

// Pixel helpers for tests that render views into images.

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdlib>
#include <functional>

namespace test {

inline bool nearColour(QColor a, QColor b, int tolerance = 8) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The smallest rectangle, in the image's pixels, holding every pixel of
// `area` that `match` accepts; empty when none does.
inline QRect boundingBox(const QImage& image, QRect area, const std::function<bool(QColor)>& match) {
    area &= image.rect();
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (match(image.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace test
