// Picture decoding for the finders: a JPEG or PNG file decoded straight into a small 8-bit
// RGBA bitmap. JPEGs are decoded with the decoder's own DCT scaling (a 12-megapixel photo wanted
// at 9 × 8 is decoded at 1/8 size, never at full size) and then reduced by area averaging, so
// every source pixel counts towards the result with the share of it that each target pixel
// covers.
//
// Hostile or damaged files (truncated, lying headers, text named .jpg) are failures reported as
// values; the decoder never aborts the process and never reads outside its buffers. Which
// decoder runs is decided by the file's first bytes, not by its name.
//
// Thread-safety: every function is safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace clarimond::platform {

// Pixels in row order, top row first; 4 bytes per pixel: red, green, blue, alpha, with the
// colour premultiplied by alpha (what drawing into an RGBA context over transparent black
// gives). Opaque pictures have alpha 255 everywhere.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width * height * 4 bytes

    const uint8_t* pixel(int x, int y) const {
        return pixels.data() +
               (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    }
};

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The largest bitmap the decoder produces (pixels); a bigger request or a bigger natural size
// is refused rather than risking an allocation the machine cannot hold.
inline constexpr int64_t kMaxBitmapPixels = int64_t{1} << 28;

// Decodes the picture at path and reduces it to exactly width × height pixels (width and height
// >= 1; enlarging a smaller picture is allowed). Returns no bitmap when the file cannot be read,
// is neither JPEG nor PNG, or is damaged or truncated; *error (if given) then says why.
std::optional<Bitmap> decodePicture(const std::string& path, int width, int height,
                                    Error* error = nullptr);
// Decodes the picture at its natural size.
std::optional<Bitmap> decodePicture(const std::string& path, Error* error = nullptr);
// The natural size read from the header alone; no pixel is decoded.
std::optional<PictureSize> pictureSize(const std::string& path, Error* error = nullptr);

}  // namespace clarimond::platform
