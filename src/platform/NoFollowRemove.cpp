/*
 * Removes files and folder trees without following symbolic links. removeItemNoFollow accepts only
 * an absolute path free of "..". It walks from / to the parent one component at a time with
 * O_NOFOLLOW, then deletes the last entry, emptying it first through emptyDirectoryNoFollow when
 * it is a folder. emptyDirectoryNoFollow recurses through descriptors and removes a link as an
 * entry, not its target. An error does not stop the walk: the first errno met is kept and
 * reported.
 */
#include "platform/NoFollowRemove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace clarimond::platform {

namespace {

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string c = path.substr(i, j - i);
        // Empty and "." parts are dropped, so "//a/./b/" gives {a, b}. ".." is kept so
        // isConfinedAbsolutePath can reject it.
        if (!c.empty() && c != ".") out.push_back(std::move(c));
        i = j + 1;
    }
    return out;
}

std::string failure(const std::string& path, int err) { return path + ": " + std::strerror(err); }

}  // namespace

int emptyDirectoryNoFollow(int fd) {
    // On success the DIR takes over fd and closedir closes it below. On failure fd is closed here,
    // so the function always owns its argument.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        int err = errno;
        ::close(fd);
        return err;
    }
    int firstError = 0;
    std::vector<std::string> names;
    // All names are read before any is removed, so unlinking never disturbs the directory stream
    // being read.
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    int dfd = ::dirfd(dir);
    for (const auto& name : names) {
        struct stat st {};
        // AT_SYMLINK_NOFOLLOW makes a link report itself, so a link to a folder is unlinked below
        // and never entered.
        if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (!firstError) firstError = errno;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes this fail if the entry became a link after the fstatat above.
            int sub = ::openat(dfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                if (!firstError) firstError = errno;
                continue;
            }
            if (int err = emptyDirectoryNoFollow(sub); err && !firstError) firstError = err;
            // The folder is removed even when emptying it reported an error; the rmdir then fails
            // if anything is left.
            if (::unlinkat(dfd, name.c_str(), AT_REMOVEDIR) != 0 && !firstError) firstError = errno;
        } else if (::unlinkat(dfd, name.c_str(), 0) != 0 && !firstError) {
            firstError = errno;
        }
    }
    ::closedir(dir);
    return firstError;
}

bool isConfinedAbsolutePath(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    for (const auto& c : components(path))
        if (c == "..") return false;
    return true;
}

std::string removeItemNoFollow(const std::string& path) {
    if (!isConfinedAbsolutePath(path)) return path + ": not an absolute path without \"..\"";
    auto parts = components(path);
    // "/" and "/./" have no components and are refused.
    if (parts.empty()) return path + ": refusing to remove the root";
    int dirFd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return failure(path, errno);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next =
            ::openat(dirFd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // errno is saved before close, which may change it.
        int err = errno;
        ::close(dirFd);
        if (next < 0) return failure(path, err);
        dirFd = next;
    }
    const std::string& name = parts.back();
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        int err = errno;
        ::close(dirFd);
        return failure(path, err);
    }
    int err = 0;
    if (S_ISDIR(st.st_mode)) {
        int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            err = errno;
        } else {
            err = emptyDirectoryNoFollow(fd);
            // The rmdir is tried even after an error while emptying; err keeps the first errno.
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0 && !err) err = errno;
        }
    } else if (::unlinkat(dirFd, name.c_str(), 0) != 0) {
        err = errno;
    }
    ::close(dirFd);
    // An empty string means success; otherwise the text is "path: message".
    return err ? failure(path, err) : std::string();
}

}  // namespace clarimond::platform
