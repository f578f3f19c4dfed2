/*
 * Maps a user-typed path, "~" based or absolute, onto a real path inside the served root or home
 * folder. The text is split into components with "." and empty parts dropped and ".." or a NUL
 * refused outright. The parent folder is then resolved with realpath and must sit at or below the
 * resolved root or home; the last component is appended unresolved, so a link there names itself.
 */
#include "platform/fs/OutsidePath.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace clarimond::platform {

namespace {

// The canonical form of an existing path (links resolved); empty when it cannot be resolved.
std::string resolved(const std::string& path) {
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return {};
    return buffer;
}

bool atOrBelow(const std::string& path, const std::string& folder) {
    // An empty folder, as when home or root failed to resolve, matches nothing.
    if (folder.empty()) return false;
    if (folder == "/") return true;
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

}  // namespace

ConfinedPath confineOutsidePath(std::string_view text, const std::string& root,
                                const std::string& home) {
    ConfinedPath out;
    std::string base;
    std::string_view rest;
    if (text == "~" || text.starts_with("~/")) {
        if (home.empty()) return out;
        base = home;
        rest = text.substr(1);
    } else if (text.starts_with("/")) {
        // A root of "/" becomes an empty base, so joining with a "/" prefixed part never gives
        // "//".
        base = root == "/" ? std::string() : root;
        rest = text;
    } else {
        return out;
    }
    // Components, each checked: "." and empty ones drop out, ".." is never walked.
    std::vector<std::string_view> parts;
    for (size_t at = 0; at <= rest.size();) {
        size_t slash = rest.find('/', at);
        if (slash == std::string_view::npos) slash = rest.size();
        auto part = rest.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || part == ".") continue;
        // Any ".." returns the default outcome before anything is resolved.
        if (part == "..") return out;
        if (part.find('\0') != std::string_view::npos) return out;
        parts.push_back(part);
    }
    if (parts.empty()) {  // the top of the tree itself, a folder: never an item
        out.status = ConfinedPath::Status::Missing;
        return out;
    }
    std::string parent = base;
    // For example root "/srv/r" and text "/a/b" give parent "/srv/r/a" and last part "b".
    for (size_t i = 0; i + 1 < parts.size(); ++i) parent.append("/").append(parts[i]);
    if (parent.empty()) parent = "/";

    std::string folder = resolved(parent);
    if (folder.empty()) {
        out.status = ConfinedPath::Status::Missing;
        return out;
    }
    std::string top = resolved(root.empty() ? std::string("/") : root);
    std::string served = home.empty() ? std::string() : resolved(home);
    // Only the parent was resolved, so the check covers where the links on the way lead.
    if (!atOrBelow(folder, top) && !atOrBelow(folder, served)) return out;
    out.status = ConfinedPath::Status::Inside;
    // A parent resolving to "/" gives "/b" rather than "//b".
    out.path = (folder == "/" ? std::string() : folder) + "/" + std::string(parts.back());
    return out;
}

}  // namespace clarimond::platform
