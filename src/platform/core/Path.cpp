#include "platform/core/Path.h"

#include <filesystem>
#include <system_error>

namespace clarimond::platform {

void trimTrailingSlashes(std::string& path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
}

std::string withoutTrailingSlashes(std::string path) {
    trimTrailingSlashes(path);
    return path;
}

std::string commandLinePath(const std::string& typed) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(typed, ec);
    if (ec) return {};
    return withoutTrailingSlashes(absolute.lexically_normal().string());
}

}  // namespace clarimond::platform
