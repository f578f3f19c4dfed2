// The uninstaller's name rules: file names in users' folders become application names and
// keywords, and ids listed by flatpak must never pass as options or paths.
#include <cstddef>
#include <cstdint>
#include <string>

#include "uninstall/UninstallerService.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    using clarimond::UninstallerService;
    std::string name = UninstallerService::appImageName(text);
    if (name.size() > text.size()) __builtin_trap();
    if (UninstallerService::isFlatpakId(text) &&
        (text.front() == '-' || text.find('/') != std::string::npos))
        __builtin_trap();
    return 0;
}
