#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The wallpaper copy: the chosen image re-encoded as PNG in "wallpaper.png"
// of the Documents folder, replaced atomically so that the file is always
// either the previous copy or the complete new one. Safe to call off the main
// thread.
namespace wallpaper {

struct CopyResult {
    bool saved = false;
    QString error;  // why nothing was saved, for the log
    QImage preview; // on success: the picture shrunk to cover the preview size
};

// Makes `folder` when it is missing.
CopyResult writeCopy(const QString& source, const QString& folder, QSize previewSize);

// A smoothly shrunk copy that still covers `size` (the picture itself when smaller).
QImage previewOf(const QImage& image, QSize size);

} // namespace wallpaper
