#include "HeicImage.h"

#include <algorithm>
#include <cstring>
#include <libheif/heif.h>
#include <memory>

namespace wallpaper {

namespace {

template <auto Free> struct Deleter {
    template <class T> void operator()(T* p) const { Free(p); }
};
using Context = std::unique_ptr<heif_context, Deleter<heif_context_free>>;
using Handle = std::unique_ptr<heif_image_handle, Deleter<heif_image_handle_release>>;
using Image = std::unique_ptr<heif_image, Deleter<heif_image_release>>;
using Options = std::unique_ptr<heif_decoding_options, Deleter<heif_decoding_options_free>>;

// heif_init/heif_deinit are reference counted; holding one for each decode
// keeps the decoder plugins loaded while it runs.
struct Library {
    Library() { heif_init(nullptr); }
    ~Library() { heif_deinit(); }
};

ReadResult failure(const char* what, const heif_error& error) {
    return {{}, QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(error.message))};
}

} // namespace

bool isHeif(const QByteArray& data) {
    const int head = int(std::min<qsizetype>(data.size(), 64));
    return heif_check_filetype(reinterpret_cast<const uint8_t*>(data.constData()), head) ==
           heif_filetype_yes_supported;
}

ReadResult readHeif(const QByteArray& data) {
    const Library library;
    Context context(heif_context_alloc());
    heif_context_set_maximum_image_size_limit(context.get(), kMaxSide);
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), data.constData(),
                                                                  size_t(data.size()), nullptr);
    if (error.code != heif_error_Ok) return failure("unreadable HEIF file", error);

    heif_image_handle* rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    const Handle handle(rawHandle);
    if (error.code != heif_error_Ok) return failure("HEIF file without a primary image", error);

    // The sizes from the header ('ispe', and after rotation): checked before
    // a single tile is decoded.
    const QSize stored(heif_image_handle_get_ispe_width(handle.get()),
                       heif_image_handle_get_ispe_height(handle.get()));
    const QSize shown(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    if (!withinBounds(stored) || !withinBounds(shown))
        return {{}, QStringLiteral("image too large: %1 x %2").arg(stored.width()).arg(stored.height())};

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    Options options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
    heif_image* rawImage = nullptr;
    error =
        heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const Image image(rawImage);
    if (error.code != heif_error_Ok) return failure("undecodable HEIF image", error);

    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0 || !withinBounds({width, height}))
        return {{}, QStringLiteral("undecodable HEIF image")};

    QImage out(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (out.isNull()) return {{}, QStringLiteral("out of memory for a %1 x %2 image").arg(width).arg(height)};
    const qsizetype rowBytes = qsizetype(width) * (alpha ? 4 : 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.scanLine(y), plane + qsizetype(y) * stride, size_t(rowBytes));
    return {out, {}};
}

} // namespace wallpaper
