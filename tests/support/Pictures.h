// Real pictures for tests: pixel grids made in memory and written as JPEG (libjpeg) or PNG
// (libpng) files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace clarimond::test {

// Straight (not premultiplied) 8-bit pixels, rows top first; channels is 3 (RGB) or 4 (RGBA).
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<uint8_t> pixels;

    uint8_t* at(int x, int y) {
        return pixels.data() + (static_cast<size_t>(y) * width + x) * channels;
    }
    const uint8_t* at(int x, int y) const {
        return pixels.data() + (static_cast<size_t>(y) * width + x) * channels;
    }
};

Picture solidPicture(int width, int height, uint8_t r, uint8_t g, uint8_t b);
// Grey columns running linearly from `left` at the first column to `right` at the last.
Picture horizontalGradient(int width, int height, uint8_t left, uint8_t right);
// A smooth, photo-like scene of coloured blobs over a sloping background; different seeds give
// unrelated scenes.
Picture scene(int width, int height, uint32_t seed);
// The picture at half width and height (2 × 2 averages).
Picture halfSize(const Picture& picture);
// The picture with an alpha channel (value `alpha` everywhere, `holeAlpha` in the left half).
Picture withAlpha(const Picture& picture, uint8_t alpha, uint8_t holeAlpha);

struct JpegOptions {
    int quality = 92;
    bool progressive = false;
    bool grayscale = false;
};
// Writes path and returns it; throws on failure (tests only).
std::string writeJpeg(const std::string& path, const Picture& picture, JpegOptions options = {});
std::string writePng(const std::string& path, const Picture& picture, bool interlaced = false,
                     int bitDepth = 8);
// The file's first `bytes` bytes, written to path (a truncated copy).
std::string truncatedCopy(const std::string& from, const std::string& path, size_t bytes);

}  // namespace clarimond::test
