// The picture decoders (JPEG with DCT scaling, PNG) on any bytes: a bitmap of the asked size or
// a refusal. The decoders read from a path, so each input goes through one scratch file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/formats/ImageDecoder.h"

namespace {
std::string scratchPath() {
    static const std::string path = "/tmp/clarimond-picture-fuzz-" + std::to_string(::getpid());
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = scratchPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    namespace p = clarimond::platform;
    (void)p::pictureSize(path);
    (void)p::decodePicture(path, 9, 8);    // the difference hash's size
    (void)p::decodePicture(path, 8, 8);    // the average hash's size
    (void)p::decodePicture(path, 33, 17);  // a scale that keeps more than the DC
    return 0;
}
