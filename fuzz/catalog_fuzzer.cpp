// The module catalog: a property list from the bundle (or a user's --bundle folder) turned into
// modules, features and locations. Any plist gives a catalog or an error message.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/Modules.h"
#include "platform/formats/Plist.h"
#include "platform/system/Layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace clarimond;
    auto value =
        platform::PlistValue::parse(std::string(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    static const platform::Layout layout = platform::Layout::macOS("/nonexistent-root", "alice");
    (void)Modules::parse(*value, "fuzz.plist", layout);
    (void)AppModuleService::parse(*value, "fuzz.plist", layout);
    return 0;
}
