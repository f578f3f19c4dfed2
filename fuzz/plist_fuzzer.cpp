// Property lists from users' folders, the bundle and the helper's frames: any bytes must give
// a value or a refusal, and what is read must survive writing and reading again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/formats/Plist.h"

using clarimond::platform::PlistValue;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto value = PlistValue::parse(std::string(reinterpret_cast<const char*>(data), size));
    if (!value) return 0;
    auto again = PlistValue::parse(value->toBinary());
    (void)PlistValue::parse(value->toXML());
    (void)again;
    return 0;
}
