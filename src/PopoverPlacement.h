#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

// Where the popover's top-left corner goes: centred under the tray icon, or
// above it when the icon sits in the lower half of its screen; at the cursor
// when the host does not say where the icon is; kept on `screen` (its
// available area), but never so far that it leaves the icon's column.
QPoint popoverPosition(QSize popover, const std::optional<QRect>& icon, QPoint cursor, const QRect& screen);
