#pragma once

#include <QImage>
#include <QRectF>
#include <QUrl>
#include <memory>
#include <optional>

class QWidget;
class CoverView;

// The window that hides the desktop icons of the main display: frameless,
// exactly the display's size, one level above the desktop icons and below
// ordinary windows, on every desktop, click-through. It shows the chosen
// wallpaper stretched over the whole display, or the desktop picture.
//
// A value; copies share one window. Making one puts the window on screen; the
// owner removes it with window()->close(). The window stays a valid object as
// long as a copy exists, before and after it is closed.
class CoverWindow {
public:
    explicit CoverWindow(std::optional<QUrl> wallpaper);

    QWidget* window() const;
    // The main display's bounds when the cover was made.
    QRectF screenSize() const { return m_screenSize; }
    const std::optional<QUrl>& wallpaperPath() const { return m_wallpaperPath; }

    // The content filling the window, at the window's size: the wallpaper file
    // read now, stretched; or the desktop picture captured now, at its own
    // size and centred; or a plain dark fill when neither can be had.
    QImage body() const;
    // Evaluates the content again and redraws with it. The window evaluates
    // it once when shown.
    void reevaluate() const;

    // A capture of the main display's desktop picture sized to `rect`, or a
    // null image when there is none.
    static QImage background(const QRectF& rect);

    static const QColor& plainFill();

private:
    QRectF m_screenSize;
    std::optional<QUrl> m_wallpaperPath;
    std::shared_ptr<CoverView> m_window;
};
