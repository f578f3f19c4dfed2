// Difference hash of a picture: the picture reduced to a small grey image (9 × 8 for the
// similar-image finder) and every pixel compared with its right-hand neighbour. Pictures that
// look alike give lists that differ in few places.
//
// Thread-safety: the operations are stateless and may run on several threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace clarimond {

class DHAAlgorithm {
  public:
    // {"DHA": bits}: imageHeight × (imageWidth − 1) values, row by row, left to right; 1 where a
    // pixel is brighter than its right-hand neighbour. A file that does not decode gets as many
    // random values in 0…4 instead, so it never matches a real picture. Sizes below 1 give an
    // empty list. Sizes are meant to be small (the whole bitmap is width × height × 4 bytes).
    static std::map<std::string, std::vector<int>> grayImage(const std::string& path,
                                                             int32_t imageWidth,
                                                             int32_t imageHeight);

    // The same bits, or nothing (and *error says why) when the file does not decode.
    static std::optional<std::vector<int>> differenceBits(const std::string& path,
                                                          int32_t imageWidth, int32_t imageHeight,
                                                          platform::Error* error = nullptr);
    // The grey level of one RGB pixel: ⌊0.3·r⌋ + ⌊0.59·g⌋ + ⌊0.11·b⌋ (each product truncated).
    static uint8_t grayLevel(uint8_t red, uint8_t green, uint8_t blue);
    // Bits 0…63 of a 9 × 8 hash as one number: bit i of the list is bit 63 − i.
    static uint64_t hashValue(const std::vector<int>& bits);
};

}  // namespace clarimond
