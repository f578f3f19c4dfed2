// An application's AppStream metadata is read from its installed files: any bytes may arrive.
// The reader must never read outside the input and gives at most a short printable version.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/formats/AppStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto version = clarimond::platform::appStreamReleaseVersion(bytes);
    if (!version) return 0;
    if (version->empty() || version->size() > 64) std::abort();
    for (char c : *version)
        if (c < 0x20 || c >= 0x7F) std::abort();
    return 0;
}
