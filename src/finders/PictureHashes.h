// Hashing many pictures at once, on the shared pool: the difference hash of each, in the order
// given, or why it could not be decoded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/StopToken.h"

namespace clarimond {

struct PictureHash {
    std::optional<std::vector<int>> bits;  // the 64 comparison bits; absent on failure
    platform::Error error;                 // why the picture could not be decoded
};

// Pictures are independent, so they are spread over every core; results keep the given order.
// After a stop the pictures not yet started stay without bits and with error "stopped".
std::vector<PictureHash> hashPictures(const std::vector<std::string>& files,
                                      const platform::StopToken& stop = {});

}  // namespace clarimond
