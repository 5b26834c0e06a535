/*
 * Recognises HEIF files by their header bytes and decodes their primary image into a QImage
 * through libheif, whose functions are looked up at run time rather than linked. isHeif needs
 * nothing from the library. readHeif first calls api(), which opens the library and resolves its
 * functions once per process. decode() then holds a heif_init reference, checks the header sizes
 * against withinBounds before any decoding, asks for 8-bit interleaved RGB or RGBA and copies the
 * rows into a QImage. Every failure comes back as a ReadResult with an empty image and a message.
 */
#include "HeicImage.h"

#include "platform/Logging.h"
#include "platform/SharedLibrary.h"

#include <algorithm>
#include <cstring>
#include <libheif/heif.h> // types and prototypes only: the library is opened at the first HEIF file
#include <memory>
#include <optional>

namespace wallpaper {

namespace {

// libheif brings the HEVC and AV1 codecs (x265, libde265, aom, dav1d): a few
// megabytes that only a chosen HEIC picture needs, so they are loaded then.
constexpr const char* kLibrary = "libheif.so.1";

// Each pointer is typed from the libheif prototype through decltype, so a call through a resolved
// symbol still has its arguments checked by the compiler; only load() fills them.
struct Api {
    decltype(&heif_init) init;
    decltype(&heif_deinit) deinit;
    decltype(&heif_context_alloc) contextAlloc;
    decltype(&heif_context_free) contextFree;
    decltype(&heif_context_set_maximum_image_size_limit) setMaximumImageSizeLimit;
    decltype(&heif_context_read_from_memory_without_copy) readFromMemory;
    decltype(&heif_context_get_primary_image_handle) primaryImageHandle;
    decltype(&heif_image_handle_release) handleRelease;
    decltype(&heif_image_handle_get_ispe_width) ispeWidth;
    decltype(&heif_image_handle_get_ispe_height) ispeHeight;
    decltype(&heif_image_handle_get_width) handleWidth;
    decltype(&heif_image_handle_get_height) handleHeight;
    decltype(&heif_image_handle_has_alpha_channel) hasAlpha;
    decltype(&heif_decoding_options_alloc) optionsAlloc;
    decltype(&heif_decoding_options_free) optionsFree;
    decltype(&heif_decode_image) decodeImage;
    decltype(&heif_image_release) imageRelease;
    decltype(&heif_image_get_plane_readonly) planeReadonly;
    decltype(&heif_image_get_width) imageWidth;
    decltype(&heif_image_get_height) imageHeight;
};

// The && chain stops at the first step that fails, so `all` is true only when the open and all
// twenty lookups succeed; any failure logs one warning with the text left in `error` and yields no
// Api.
std::optional<Api> load() {
    QString error;
    const auto library = platform::SharedLibrary::open(kLibrary, error);
    Api api{};
    const bool all =
        library && library->resolve("heif_init", api.init, error) &&
        library->resolve("heif_deinit", api.deinit, error) &&
        library->resolve("heif_context_alloc", api.contextAlloc, error) &&
        library->resolve("heif_context_free", api.contextFree, error) &&
        library->resolve("heif_context_set_maximum_image_size_limit", api.setMaximumImageSizeLimit, error) &&
        library->resolve("heif_context_read_from_memory_without_copy", api.readFromMemory, error) &&
        library->resolve("heif_context_get_primary_image_handle", api.primaryImageHandle, error) &&
        library->resolve("heif_image_handle_release", api.handleRelease, error) &&
        library->resolve("heif_image_handle_get_ispe_width", api.ispeWidth, error) &&
        library->resolve("heif_image_handle_get_ispe_height", api.ispeHeight, error) &&
        library->resolve("heif_image_handle_get_width", api.handleWidth, error) &&
        library->resolve("heif_image_handle_get_height", api.handleHeight, error) &&
        library->resolve("heif_image_handle_has_alpha_channel", api.hasAlpha, error) &&
        library->resolve("heif_decoding_options_alloc", api.optionsAlloc, error) &&
        library->resolve("heif_decoding_options_free", api.optionsFree, error) &&
        library->resolve("heif_decode_image", api.decodeImage, error) &&
        library->resolve("heif_image_release", api.imageRelease, error) &&
        library->resolve("heif_image_get_plane_readonly", api.planeReadonly, error) &&
        library->resolve("heif_image_get_width", api.imageWidth, error) &&
        library->resolve("heif_image_get_height", api.imageHeight, error);
    if (all) return api;
    qCWarning(lcWallpaper).noquote() << "HEIC pictures cannot be read: the HEIF decoder" << kLibrary
                                     << "cannot be loaded:" << error;
    return std::nullopt;
}

// Loaded once, at the first HEIF file, from whichever thread reads it.
const Api* api() {
    // A function-local static is initialised once even when two threads reach it together; a
    // failed load is kept as nullopt, so it is not tried again and every later call returns null.
    static const std::optional<Api> loaded = load();
    return loaded ? &*loaded : nullptr;
}

// heif_init/heif_deinit are reference counted; holding one for each decode
// keeps the decoder plugins loaded while it runs.
struct Library {
    explicit Library(const Api& api) : api(api) { api.init(nullptr); }
    ~Library() { api.deinit(); }
    const Api& api;
};

ReadResult failure(const char* what, const heif_error& error) {
    return {{}, QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(error.message))};
}

ReadResult decode(const Api& heif, const QByteArray& data) {
    // Declared before the other wrappers, it is destroyed after them, so heif_deinit runs only
    // once the image, options, handle and context have been released.
    const Library library(heif);
    const std::unique_ptr<heif_context, decltype(heif.contextFree)> context(heif.contextAlloc(),
                                                                            heif.contextFree);
    // The library's own width and height limit is set before the file is parsed, so oversized
    // images can be refused while the header is read.
    heif.setMaximumImageSizeLimit(context.get(), kMaxSide);
    // The _without_copy read keeps pointing into `data`, so the caller's buffer has to outlive the
    // context, which is freed when this function returns.
    heif_error error = heif.readFromMemory(context.get(), data.constData(), size_t(data.size()), nullptr);
    if (error.code != heif_error_Ok) return failure("unreadable HEIF file", error);

    heif_image_handle* rawHandle = nullptr;
    error = heif.primaryImageHandle(context.get(), &rawHandle);
    // Wrapped before the error check, so a handle the call did hand back is released on either
    // path; a null one never reaches the deleter.
    const std::unique_ptr<heif_image_handle, decltype(heif.handleRelease)> handle(rawHandle,
                                                                                  heif.handleRelease);
    if (error.code != heif_error_Ok) return failure("HEIF file without a primary image", error);

    // The sizes from the header ('ispe', and after rotation): checked before
    // a single tile is decoded.
    const QSize stored(heif.ispeWidth(handle.get()), heif.ispeHeight(handle.get()));
    const QSize shown(heif.handleWidth(handle.get()), heif.handleHeight(handle.get()));
    // Both the stored size and the size after rotation or mirroring must pass withinBounds; the
    // message reports the stored one.
    if (!withinBounds(stored) || !withinBounds(shown))
        return {{}, QStringLiteral("image too large: %1 x %2").arg(stored.width()).arg(stored.height())};

    const bool alpha = heif.hasAlpha(handle.get());
    const std::unique_ptr<heif_decoding_options, decltype(heif.optionsFree)> options(heif.optionsAlloc(),
                                                                                     heif.optionsFree);
    options->convert_hdr_to_8bit = 1;
    heif_image* rawImage = nullptr;
    // `alpha` picks both the chroma asked for and the QImage format below: 4 bytes per pixel with
    // alpha, 3 without.
    error =
        heif.decodeImage(handle.get(), &rawImage, heif_colorspace_RGB,
                         alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const std::unique_ptr<heif_image, decltype(heif.imageRelease)> image(rawImage, heif.imageRelease);
    if (error.code != heif_error_Ok) return failure("undecodable HEIF image", error);

    int stride = 0;
    const uint8_t* plane = heif.planeReadonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif.imageWidth(image.get(), heif_channel_interleaved);
    const int height = heif.imageHeight(image.get(), heif_channel_interleaved);
    // The decoded plane is checked again, since its size need not match the header's, before any
    // memory is sized from it.
    if (!plane || width <= 0 || height <= 0 || !withinBounds({width, height}))
        return {{}, QStringLiteral("undecodable HEIF image")};

    QImage out(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (out.isNull()) return {{}, QStringLiteral("out of memory for a %1 x %2 image").arg(width).arg(height)};
    // Only width times bytes per pixel is copied for each row, because libheif's stride and
    // QImage's scan line may both be padded: a 3-pixel-wide RGB image has rowBytes 9, while QImage
    // pads each line to 12 bytes.
    const qsizetype rowBytes = qsizetype(width) * (alpha ? 4 : 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(out.scanLine(y), plane + qsizetype(y) * stride, size_t(rowBytes));
    return {out, {}};
}

} // namespace

// The file types that libheif reports as supported (its heif_check_filetype):
// an 'ftyp' box whose major brand is HEIC, HEIC with extensions, or AVIF. Read
// here, so that telling a PNG or JPEG from a HEIC file loads nothing.
bool isHeif(const QByteArray& data) {
    // Bytes 0 to 3 hold the box size and are not looked at; bytes 4 to 7 must read ftyp and bytes
    // 8 to 11 are the major brand, so a header with brand heic passes and one with mif1 does not.
    // Fewer than 12 bytes is never HEIF.
    if (data.size() < 12 || std::memcmp(data.constData() + 4, "ftyp", 4) != 0) return false;
    const QByteArray brand = data.mid(8, 4);
    return brand == "heic" || brand == "heix" || brand == "avif";
}

ReadResult readHeif(const QByteArray& data) {
    const Api* heif = api();
    if (!heif)
        return {{},
                QStringLiteral("HEIC pictures need %1, which cannot be loaded").arg(QLatin1String(kLibrary))};
    return decode(*heif, data);
}

} // namespace wallpaper
