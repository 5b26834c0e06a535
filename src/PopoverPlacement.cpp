#include "PopoverPlacement.h"

#include <algorithm>

QPoint popoverPosition(QSize popover, const std::optional<QRect>& icon, QPoint cursor, const QRect& screen) {
    QPoint at;
    if (icon) {
        const bool below = icon->center().y() < screen.center().y();
        at = QPoint(icon->center().x() - popover.width() / 2,
                    below ? icon->bottom() + 1 : icon->top() - popover.height());
    } else {
        const bool below = cursor.y() < screen.center().y();
        at = QPoint(cursor.x() - popover.width() / 2, below ? cursor.y() + 1 : cursor.y() - popover.height());
    }
    if (screen.isEmpty()) return at;
    // Pinned to the top-left edge when the popover is larger than the screen.
    at.setX(std::max(screen.left(), std::min(at.x(), screen.right() + 1 - popover.width())));
    at.setY(std::max(screen.top(), std::min(at.y(), screen.bottom() + 1 - popover.height())));
    // Some window managers leave a tray's column out of the available area
    // (mutter with trayer in a corner); the popover still reaches the icon.
    if (icon) at.setX(std::clamp(at.x(), icon->left() + 1 - popover.width(), icon->right()));
    return at;
}
