/*
 * Opens a file, or a whole folder tree, without following links, handing each opened item to a
 * callback in depth-first, name-sorted order. openTreeNoFollow lstats the path, then walk opens
 * each item, checks the opened object still has the kind the no-follow stat saw, and recurses into
 * folders through their descriptor. Files pass their descriptor to the callback; a folder keeps
 * its own open only while its children are opened. Links, special files and failures are skipped
 * but make the result false.
 */
#include "platform/fs/OpenTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/core/Path.h"

namespace clarimond::platform {

namespace {

// O_NONBLOCK and O_NOCTTY keep an open from waiting or taking a terminal if a special file was
// swapped in after the stat; the type check in walk then rejects it.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// The names in an open folder, sorted (the folder's own descriptor stays open).
std::vector<std::string> namesIn(int folder) {
    std::vector<std::string> names;
    int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        // An unreadable folder yields an empty list.
        if (copy >= 0) ::close(copy);
        return names;
    }
    while (const dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

bool isPlain(mode_t mode) { return S_ISREG(mode) || S_ISDIR(mode); }

// fd was opened for an item first seen (not followed) as seen: it must still be that kind.
bool walk(UniqueFd fd, const std::string& relative, mode_t seen, bool& stopped,
          const std::function<bool(OpenedItem&)>& take) {
    struct stat st {};
    // The opened object must have the same file type as the no-follow stat saw, so a swap between
    // look and open is caught.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || (st.st_mode & S_IFMT) != (seen & S_IFMT))
        return false;
    const bool folder = S_ISDIR(st.st_mode);
    std::vector<std::string> names = folder ? namesIn(fd.get()) : std::vector<std::string>{};
    OpenedItem item{relative, folder, UniqueFd()};
    // The folder descriptor stays owned by fd for the whole loop, while a file's descriptor moves
    // into the item for take.
    const int at = fd.get();  // a folder stays open while its children are opened
    if (!folder) item.fd = std::move(fd);
    if (!take(item)) {
        stopped = true;
        return false;
    }
    bool complete = true;
    for (const auto& name : names) {
        if (stopped) return false;
        struct stat child {};
        if (::fstatat(at, name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0 ||
            !isPlain(child.st_mode)) {
            complete = false;
            continue;
        }
        // walk is evaluated before the && so every sibling is visited even after one failed.
        complete = walk(UniqueFd(::openat(at, name.c_str(), kOpenFlags)), relative + "/" + name,
                        child.st_mode, stopped, take) &&
                   complete;
    }
    return complete && !stopped;
}

}  // namespace

bool openTreeNoFollow(const std::string& path, const std::function<bool(OpenedItem&)>& take) {
    std::string trimmed = withoutTrailingSlashes(path);
    struct stat st {};
    if (::lstat(trimmed.c_str(), &st) != 0 || !isPlain(st.st_mode)) return false;
    // A path without a slash gives find_last_of npos, and npos plus one is 0, so the whole string
    // is the name.
    std::string name = trimmed.substr(trimmed.find_last_of('/') + 1);
    if (name.empty()) return false;
    bool stopped = false;
    return walk(UniqueFd(::open(trimmed.c_str(), kOpenFlags)), name, st.st_mode, stopped, take);
}

}  // namespace clarimond::platform
