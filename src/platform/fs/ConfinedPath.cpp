#include "platform/fs/ConfinedPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "platform/fs/FileSystemInternal.h"
#include "platform/fs/NoFollowRemove.h"

namespace clarimond::platform {

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::atomic<bool> gKernelResolve{true};

// openat2 beneath dirFd with no link anywhere; -1 and errno as openat2 gives them.
int openat2Beneath(int dirFd, const std::string& relative, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // EAGAIN: a rename elsewhere raced the walk; the kernel asks for a fresh try.
    for (int attempt = 0;; ++attempt) {
        int fd =
            static_cast<int>(::syscall(SYS_openat2, dirFd, relative.c_str(), &how, sizeof how));
        if (fd >= 0 || errno != EAGAIN || attempt == 8) return fd;
    }
}

// openat of one name in dirFd; a link met there reads as ELOOP whatever open made of it.
int openOne(int dirFd, const std::string& name, int flags, mode_t mode, int& err) {
    int fd = ::openat(dirFd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    err = errno;
    struct stat st {};
    if (err == ENOTDIR && ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
        err = ELOOP;
    return -1;
}

// Opens (or with make, makes and opens) the folder name in dirFd, never through a link.
int openFolder(int dirFd, const std::string& name, const FolderCreation* make, int& err) {
    int fd = openOne(dirFd, name, kDirFlags, 0, err);
    if (fd >= 0 || !make || err != ENOENT) return fd;
    if (::mkdirat(dirFd, name.c_str(), make->mode) != 0 && errno != EEXIST) {
        err = errno;
        return -1;
    }
    fd = openOne(dirFd, name, kDirFlags, 0, err);
    if (fd >= 0 && (make->uid || make->gid))
        (void)::fchown(fd, make->uid ? *make->uid : static_cast<uid_t>(-1),
                       make->gid ? *make->gid : static_cast<gid_t>(-1));
    return fd;
}

// The folders of parts[0 .. n) beneath dirFd, one component at a time.
UniqueFd walkFolders(int dirFd, const std::vector<std::string>& parts, size_t n,
                     const FolderCreation* make, int& err) {
    UniqueFd at(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!at.valid()) {
        err = errno;
        return at;
    }
    for (size_t i = 0; i < n; ++i) {
        int next = openFolder(at.get(), parts[i], make, err);
        if (next < 0) return UniqueFd();
        at.reset(next);
    }
    return at;
}

// Opens the folder made of parts[0 .. n) beneath dirFd: by the kernel when it can (and
// nothing is to be made), else one component at a time.
UniqueFd openFolders(int dirFd, const std::vector<std::string>& parts, size_t n,
                     const FolderCreation* make, int& err) {
    if (n > 0 && !make && gKernelResolve) {
        std::string joined;
        for (size_t i = 0; i < n; ++i) joined += (i ? "/" : "") + parts[i];
        int fd = openat2Beneath(dirFd, joined, kDirFlags, 0);
        if (fd >= 0) return UniqueFd(fd);
        err = errno;
        // ENOTDIR may stand for a link; the walk below tells which (and fails alike).
        if (err != ENOSYS && err != ENOTDIR) return UniqueFd();
        if (err == ENOSYS) gKernelResolve = false;
    }
    return walkFolders(dirFd, parts, n, make, err);
}

}  // namespace

bool kernelResolvesBeneath() { return gKernelResolve; }
void setKernelResolve(bool allowed) { gKernelResolve = allowed; }

UniqueFd openTrustedFolder(const std::string& path, int& err) {
    if (!isConfinedAbsolutePath(path)) {
        err = EINVAL;
        return UniqueFd();
    }
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) err = errno;
    return UniqueFd(fd);
}

UniqueFd openBeneath(int dirFd, const std::string& relative, int flags, mode_t mode, int& err) {
    if (!isPlainRelativePath(relative)) {
        err = EINVAL;
        return UniqueFd();
    }
    if (flags & O_CREAT) flags |= O_EXCL;
    flags |= O_NOFOLLOW | O_CLOEXEC;
    if (gKernelResolve) {
        int fd = openat2Beneath(dirFd, relative, flags, mode);
        if (fd >= 0) return UniqueFd(fd);
        err = errno;
        if (err != ENOSYS) return UniqueFd();
        gKernelResolve = false;
    }
    auto parts = detail::pathComponents(relative);
    UniqueFd parent = walkFolders(dirFd, parts, parts.size() - 1, nullptr, err);
    if (!parent.valid()) return parent;
    return UniqueFd(openOne(parent.get(), parts.back(), flags, mode, err));
}

BeneathParent openParentBeneath(int dirFd, const std::string& relative,
                                const FolderCreation* make) {
    BeneathParent out;
    if (!isPlainRelativePath(relative)) {
        out.error = EINVAL;
        return out;
    }
    auto parts = detail::pathComponents(relative);
    out.folder = openFolders(dirFd, parts, parts.size() - 1, make, out.error);
    if (out.folder.valid()) {
        out.error = 0;
        out.name = parts.back();
    }
    return out;
}

UniqueFd createBeneath(int dirFd, const std::string& relative, int flags, mode_t mode, int& err,
                       const FolderCreation* make) {
    BeneathParent parent = openParentBeneath(dirFd, relative, make);
    if (!parent.folder.valid()) {
        err = parent.error;
        return UniqueFd();
    }
    return UniqueFd(openOne(parent.folder.get(), parent.name,
                            (flags & O_ACCMODE) | O_CREAT | O_EXCL | O_NOCTTY, mode, err));
}

}  // namespace clarimond::platform
