/*
 * Computes difference hashes from a decoded bitmap's grey levels, and supplies random noise when
 * decoding fails. The random generator is per thread, so concurrent hashing shares no state.
 */
#include "finders/DHAAlgorithm.h"

#include <random>

#include "platform/formats/ImageDecoder.h"

namespace clarimond {

namespace {

std::mt19937& generator() {
    thread_local std::mt19937 gen{std::random_device{}()};
    return gen;
}

}  // namespace

// White gives the largest result, 76 + 150 + 28 = 254, so the sum always fits in a byte.
uint8_t DHAAlgorithm::grayLevel(uint8_t red, uint8_t green, uint8_t blue) {
    return static_cast<uint8_t>(static_cast<int>(0.3 * red) + static_cast<int>(0.59 * green) +
                                static_cast<int>(0.11 * blue));
}

std::optional<std::vector<int>> DHAAlgorithm::differenceBits(const std::string& path,
                                                             int32_t imageWidth,
                                                             int32_t imageHeight,
                                                             platform::Error* error) {
    // An empty list rather than no result, so grayImage passes it through instead of falling back
    // to noise.
    if (imageWidth < 1 || imageHeight < 1) return std::vector<int>{};
    auto bitmap = platform::decodePicture(path, imageWidth, imageHeight, error);
    if (!bitmap) return std::nullopt;
    const size_t count = static_cast<size_t>(imageWidth) * static_cast<size_t>(imageHeight);
    std::vector<uint8_t> gray(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = bitmap->pixels.data() + i * 4;
        gray[i] = grayLevel(p[0], p[1], p[2]);
    }
    std::vector<int> bits;
    bits.reserve(static_cast<size_t>(imageHeight) * static_cast<size_t>(imageWidth - 1));
    // With a 9 × 8 bitmap, i = 8, 17, … are the row ends. That leaves 8 pairs per row and 64 bits
    // in all.
    for (size_t i = 0; i + 1 < count; ++i) {
        if ((i + 1) % static_cast<size_t>(imageWidth) == 0) continue;  // no pair across a row end
        bits.push_back(gray[i] > gray[i + 1] ? 1 : 0);
    }
    return bits;
}

std::map<std::string, std::vector<int>> DHAAlgorithm::grayImage(const std::string& path,
                                                                int32_t imageWidth,
                                                                int32_t imageHeight) {
    if (auto bits = differenceBits(path, imageWidth, imageHeight))
        return {{"DHA", std::move(*bits)}};
    std::vector<int> noise;
    noise.reserve(static_cast<size_t>(imageHeight) * static_cast<size_t>(imageWidth - 1));
    std::uniform_int_distribution<int> pick(0, 4);
    const int64_t count = int64_t{imageWidth} * imageHeight;
    for (int64_t i = 0; i < count; ++i)
        if (i % imageWidth != 0) noise.push_back(pick(generator()));
    return {{"DHA", std::move(noise)}};
}

uint64_t DHAAlgorithm::hashValue(const std::vector<int>& bits) {
    uint64_t value = 0;
    for (size_t i = 0; i < bits.size() && i < 64; ++i)
        if (bits[i] != 0) value |= uint64_t{1} << (63 - i);
    return value;
}

}  // namespace clarimond
