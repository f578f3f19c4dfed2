// The helper's frames come from any local program that reaches its socket: the nesting check
// runs on arbitrary bytes, and only what it passes is handed to the property-list parser.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/formats/Plist.h"
#include "platform/ipc/XPCConnection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace clarimond::platform;
    if (isShallowBinaryPlist(data, size, kMaxXPCNesting)) {
        std::vector<uint8_t> body(data, data + size);
        (void)PlistValue::parse(body);
    }
    return 0;
}
