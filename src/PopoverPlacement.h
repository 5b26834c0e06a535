#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

// Where the popover's top-left corner goes: centred under the tray icon, or
// above it when the icon sits in the lower half of its screen; at the cursor
// when the host does not say where the icon is; always kept on `screen`.
QPoint popoverPosition(QSize popover, const std::optional<QRect>& icon, QPoint cursor, const QRect& screen);
