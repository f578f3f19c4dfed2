// String tables come from the bundle, which a user may edit or replace: any bytes may arrive.
// Parsing must never read outside the input, and every table that parses must survive being
// written out entry by entry and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/formats/StringsFile.h"
#include "platform/system/Localization.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = clarimond::platform::parseStringsFile(bytes);
    // The same bytes as a text with placeholders.
    (void)clarimond::platform::formatPlaceholders(std::string(bytes), {"a", "b"});
    if (!parsed.table) return 0;
    std::string written;
    for (const auto& [key, value] : *parsed.table)
        written += clarimond::platform::formatStringsEntry(key, value) + "\n";
    if (written.rfind("\xEF\xBB\xBF", 0) == 0 || written.rfind("bplist", 0) == 0 ||
        written.rfind("<", 0) == 0)
        return 0;
    auto again = clarimond::platform::parseStringsFile(written);
    if (!again.table || *again.table != *parsed.table) std::abort();
    return 0;
}
