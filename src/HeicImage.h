#pragma once

#include "WallpaperImage.h"

#include <QByteArray>

// HEIC and other HEIF files, which Qt cannot read, decoded through libheif,
// which is loaded at the first such file.
namespace wallpaper {

bool isHeif(const QByteArray& data);
// The primary image, with its rotation and mirroring applied.
ReadResult readHeif(const QByteArray& data);

} // namespace wallpaper
