// Block colour signature of a picture: the average colour of each cell of an N × N grid laid
// over the picture after its EXIF orientation is applied.
//
// Thread-safety: the operations are stateless and may run on several threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace clarimond {

// An 8-bit RGBX drawing surface: 4 bytes per pixel (red, green, blue, an unused byte), rows
// top first, zero-filled when made.
struct BitmapContext {
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
    std::vector<uint8_t> data;
};

class AHAAlgorithm {
  public:
    // Cell number (row × N + column) → [red, green, blue] averages. Orientation is the EXIF value
    // 1…8 (above 8 counts as none). A picture that does not decode gives cells 0…15 all carrying
    // the same random colour, whatever N is; N below 1 gives no cells. No result when the
    // drawing surface cannot be made (a message then goes to standard error).
    static std::optional<std::map<int, std::vector<int>>> block_Osx_Getblocks(
        const std::string& path, int16_t blockCount, int32_t orientation);
    // Average red, green and blue over the box (x, y, w, h) of an RGBX buffer imageWidth pixels
    // wide, truncated to integers; [0, 0, 0] for an empty box. The part of the box outside the
    // buffer is ignored.
    static std::vector<int> getBlock(const uint8_t* buffer, int imageWidth, int imageHeight,
                                     int boxX, int boxY, int boxW, int boxH);
    // A zero-filled surface, or nothing: "Memory not allocated!" or "Context not created!" is
    // written to standard error.
    static std::optional<BitmapContext> MyCreateBitmapContext(int width, int heigth);
    static int32_t min(int32_t one, int32_t two);
    // The ratio of the smaller to the larger: b ÷ a when a > b, otherwise a ÷ b.
    static double getPrecent(double p1, double p2);
};

}  // namespace clarimond
