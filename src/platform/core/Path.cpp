/*
 * Path helpers that work on text alone, except commandLinePath, which relies on std::filesystem to
 * make a path absolute from the working folder.
 */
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

bool isInsideAny(const std::string& path, const std::set<std::string>& folders) {
    if (folders.empty()) return false;
    // Parents are tried from the longest to the shortest: "/a/b/c" looks up "/a/b", then "/a". The
    // path itself and "/" are never looked up.
    for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1))
        if (folders.count(path.substr(0, slash))) return true;
    return false;
}

std::string commandLinePath(const std::string& typed) {
    std::error_code ec;
    // The error_code form reports failure here instead of throwing, and the caller gets empty
    // text.
    auto absolute = std::filesystem::absolute(typed, ec);
    if (ec) return {};
    return withoutTrailingSlashes(absolute.lexically_normal().string());
}

}  // namespace clarimond::platform
