/*
 * Turns a picture file into a grid of average colours. The decoded picture is copied pixel by
 * pixel into a zero-filled RGBX surface, placed by its EXIF orientation. The surface is then cut
 * into N × N boxes, each averaged by getBlock. A picture that fails to decode gets a random
 * one-colour signature; a surface that cannot be made gives no result.
 */
#include "finders/AHAAlgorithm.h"

#include <algorithm>
#include <new>
#include <random>

#include "platform/core/Log.h"
#include "platform/formats/ImageDecoder.h"

namespace clarimond {

namespace {

// Where source pixel (u, v) of a w × h picture lands on the surface for each EXIF orientation
// (the surface is h wide and w high for 5…8).
struct Placement {
    int col, row;
};

// Example, orientation 6 on a 4 × 3 picture: the surface is 3 wide and 4 high, and source (0, 0)
// goes to column 2, row 0, the top right.
Placement place(int orientation, int u, int v, int w, int h) {
    switch (orientation) {
        case 2:
            return {w - 1 - u, v};  // mirrored left to right
        case 3:
            return {w - 1 - u, h - 1 - v};  // turned half round
        case 4:
            return {u, h - 1 - v};  // mirrored top to bottom
        case 5:
            return {v, u};  // transposed
        case 6:
            return {h - 1 - v, u};  // turned a quarter clockwise
        case 7:
            return {h - 1 - v, w - 1 - u};  // transverse
        case 8:
            return {v, w - 1 - u};  // turned a quarter anticlockwise
        default:
            return {u, v};
    }
}

// One colour in 0…254 for all 16 cells, so each undecodable picture gets a uniform signature that
// differs from others at random. The generator is per thread, so concurrent calls share no state.
std::map<int, std::vector<int>> randomSignature() {
    thread_local std::mt19937 gen{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, 254);
    std::vector<int> colour{pick(gen), pick(gen), pick(gen)};
    std::map<int, std::vector<int>> cells;
    for (int i = 0; i < 16; ++i) cells[i] = colour;
    return cells;
}

}  // namespace

int32_t AHAAlgorithm::min(int32_t one, int32_t two) { return one < two ? one : two; }

double AHAAlgorithm::getPrecent(double p1, double p2) { return p1 > p2 ? p2 / p1 : p1 / p2; }

std::optional<BitmapContext> AHAAlgorithm::MyCreateBitmapContext(int width, int heigth) {
    // Computed in 64 bits so width × height cannot wrap before the limit check. A negative product
    // is refused, as is one above kMaxBitmapPixels pixels.
    const int64_t bytes = int64_t{width} * 4 * heigth;
    BitmapContext ctx;
    bool allocated = bytes >= 0 && bytes <= platform::kMaxBitmapPixels * 4;
    if (allocated) {
        try {
            ctx.data.assign(static_cast<size_t>(bytes), 0);
        } catch (const std::bad_alloc&) {
            allocated = false;
        }
    }
    if (!allocated) {
        platform::logToStandardError("Memory not allocated!");
        return std::nullopt;
    }
    // A zero width or height passes the allocation with an empty buffer and is refused here.
    if (width < 1 || heigth < 1) {
        platform::logToStandardError("Context not created!");
        return std::nullopt;
    }
    ctx.width = width;
    ctx.height = heigth;
    ctx.bytesPerRow = static_cast<size_t>(width) * 4;
    return ctx;
}

std::vector<int> AHAAlgorithm::getBlock(const uint8_t* buffer, int imageWidth, int imageHeight,
                                        int boxX, int boxY, int boxW, int boxH) {
    if (boxW < 1 || boxH < 1) return {0, 0, 0};
    // The box is clipped to the buffer, with the far edges computed in 64 bits. Example: box (8,
    // 0, 4, 4) on a 10-wide buffer averages columns 8 and 9 only.
    const int x0 = std::max(boxX, 0), y0 = std::max(boxY, 0);
    const int x1 = static_cast<int>(std::min<int64_t>(int64_t{boxX} + boxW, imageWidth));
    const int y1 = static_cast<int>(std::min<int64_t>(int64_t{boxY} + boxH, imageHeight));
    if (!buffer || x0 >= x1 || y0 >= y1) return {0, 0, 0};
    uint64_t r = 0, g = 0, b = 0;
    const size_t stride = static_cast<size_t>(imageWidth) * 4;
    for (int y = y0; y < y1; ++y) {
        const uint8_t* p = buffer + static_cast<size_t>(y) * stride + static_cast<size_t>(x0) * 4;
        for (int x = x0; x < x1; ++x, p += 4) {
            r += p[0];
            g += p[1];
            b += p[2];
        }
    }
    // Never zero, because empty boxes returned above.
    const uint64_t n = static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
    return {static_cast<int>(r / n), static_cast<int>(g / n), static_cast<int>(b / n)};
}

std::optional<std::map<int, std::vector<int>>> AHAAlgorithm::block_Osx_Getblocks(
    const std::string& path, int16_t blockCount, int32_t orientation) {
    // Negative values are kept and fall to place()'s default, which leaves the picture as it is.
    if (orientation > 8) orientation = 0;
    auto picture = platform::decodePicture(path);
    if (!picture) return randomSignature();
    const int w = picture->width, h = picture->height;
    // Orientations 5…8 turn the picture on its side, so the surface's width and height are
    // swapped.
    const bool turned = orientation >= 5 && orientation <= 8;
    auto ctx = MyCreateBitmapContext(turned ? h : w, turned ? w : h);
    if (!ctx) return std::nullopt;

    // Drawing into the surface, which starts out black: colours are already premultiplied, so
    // a transparent pixel leaves black behind.
    for (int v = 0; v < h; ++v) {
        for (int u = 0; u < w; ++u) {
            const Placement at = place(orientation, u, v, w, h);
            const uint8_t* src = picture->pixel(u, v);
            uint8_t* dst = ctx->data.data() + static_cast<size_t>(at.row) * ctx->bytesPerRow +
                           static_cast<size_t>(at.col) * 4;
            // The fourth byte stays zero; only red, green and blue are read later.
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }

    std::map<int, std::vector<int>> cells;
    const int n = blockCount;
    if (n < 1) return cells;
    const int cw = ctx->width, ch = ctx->height;
    // Boxes are at least one pixel wide and high, and the last ones are pulled back inside the
    // surface. For a 100-wide surface and N = 3, bw is 33 and column 2 starts at 66. For a 2-wide
    // surface and N = 4, bw is 1 and columns 1…3 all start at x = 1, so those cells overlap.
    const int bw = std::max(cw / n, 1);
    const int bh = std::max(ch / n, 1);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const int x = min(c * bw, cw - bw);
            const int y = min(r * bh, ch - bh);
            cells[r * n + c] = getBlock(ctx->data.data(), cw, ch, x, y, bw, bh);
        }
    }
    return cells;
}

}  // namespace clarimond
