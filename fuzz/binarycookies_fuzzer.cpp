// Safari's cookie store is read from the user's Library: any bytes may arrive. Parsing must
// never read outside the input, and what parses must survive a rewrite unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/formats/BinaryCookies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto store = clarimond::platform::parseBinaryCookies(bytes);
    if (!store) return 0;
    auto again = clarimond::platform::parseBinaryCookies(
        clarimond::platform::serializeBinaryCookies(*store));
    if (!again || again->cookieCount() != store->cookieCount()) std::abort();
    // Dropping every other cookie gives a store that still parses.
    size_t n = 0;
    store->removeIf([&](const clarimond::platform::BinaryCookie&) { return n++ % 2 == 0; });
    if (!clarimond::platform::parseBinaryCookies(
            clarimond::platform::serializeBinaryCookies(*store)))
        std::abort();
    return 0;
}
