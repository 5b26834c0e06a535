#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// Reading a wallpaper image that the user chose: every format Qt reads, plus
// HEIC through libheif. A picture over the bound is refused from its header,
// before anything is decoded, so a small file that claims a huge picture
// costs nothing. Only a regular file is read, never more than the bound: a
// FIFO or a device as the path fails at once. Safe to call off the main thread.
namespace wallpaper {

inline constexpr int kMaxSide = 16384;
inline constexpr qint64 kMaxDecodedBytes = qint64(256) << 20; // as 32-bit pixels

struct ReadResult {
    QImage image;  // null on failure
    QString error; // why it failed, for the log
};

// Sets Qt's image allocation limit, which holds for every decode in the
// process (the cover's too), to kMaxDecodedBytes; called once at start-up, so
// that a picture the preferences accept is one the cover can show.
void setDecodeLimit();

// Within kMaxSide on each side and kMaxDecodedBytes as 32-bit pixels.
bool withinBounds(QSize size);

// `covering`, when valid, lets the decoder shrink the picture as long as it
// still covers that size (previews).
ReadResult readImage(const QString& path, QSize covering = {});

} // namespace wallpaper
