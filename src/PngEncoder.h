#pragma once

#include <QByteArray>
#include <QImage>

// PNG encoding fast enough for a camera photo. Qt's writer needs seconds for
// 12 megapixels at its default compression and still a third of a second
// with none; this one filters every row with "Sub", deflates horizontal
// strips in parallel at zlib level 1 and joins them into one zlib stream
// (each strip ends on a byte boundary with a sync flush). The file is a
// plain 8-bit RGB or RGBA PNG that every reader accepts.
namespace wallpaper {

// Empty when the image is null or cannot be converted.
QByteArray encodePng(const QImage& image);

} // namespace wallpaper
