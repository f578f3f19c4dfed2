/*
 * Removes files and folder trees without following a link below the starting folder. Each removal
 * opens a starting directory, descends with openat and O_NOFOLLOW one component at a time, and
 * hands the last name to removeEntryAt. A folder is emptied by boundedWalk, a depth-first walk
 * that stats every entry without following it and calls back for each item and after each folder.
 * The walk caps its open descriptors by closing outer folders and reopening them through ".."
 * against their recorded device and inode. Identities from stat and from scanned values are
 * normalised alike so guarded removals can compare them.
 */
#include "platform/fs/NoFollowRemove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/core/Path.h"
#include "platform/fs/Exclusions.h"
#include "platform/fs/FileSystemInternal.h"

namespace clarimond::platform {

namespace {

// Formats "path: message" from an errno value, as used for every error text below.
std::string failure(const std::string& path, int err) { return path + ": " + std::strerror(err); }

// Only device and inode are kept, so two stats of the same object compare equal whatever its size
// or times.
FileIdentity identityOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Anything that is not a regular file, folder or link, such as a socket or device, falls into
// Other.
ItemIdentity::Type typeOf(mode_t mode) {
    if (S_ISREG(mode)) return ItemIdentity::Type::File;
    if (S_ISDIR(mode)) return ItemIdentity::Type::Directory;
    if (S_ISLNK(mode)) return ItemIdentity::Type::Link;
    return ItemIdentity::Type::Other;
}

// Size and time count only where they say the item was left alone: a folder's change with
// every entry added below it.
ItemIdentity normalised(ItemIdentity id) {
    // For example, a Directory identity with size 4096 and mtimeNs 123 becomes size 0 and mtimeNs
    // 0, while a Link keeps its mtime but loses its size.
    if (id.type != ItemIdentity::Type::File) id.size = 0;
    if (id.type != ItemIdentity::Type::File && id.type != ItemIdentity::Type::Link) id.mtimeNs = 0;
    return id;
}

// Builds the same normalised identity as itemIdentityOf, so a stat taken now compares with what a
// scan recorded; mtime in nanoseconds is seconds times 1e9 plus nanoseconds, so 2 s and 5 ns give
// 2000000005.
ItemIdentity itemIdentityOfStat(const struct stat& st) {
    return normalised({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                       typeOf(st.st_mode), static_cast<int64_t>(st.st_size),
                       static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
}

// A negative value, so it never collides with a positive errno returned on the same path.
constexpr int kChanged = kRemoveChanged;

// The names in the directory open at fd; fd stays open and usable.
int listNames(int fd, std::vector<std::string>& out) {
    // The duplicate is handed to fdopendir and closed by closedir, which leaves the caller's fd
    // open.
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return errno;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        int err = errno;
        ::close(copy);
        return err;
    }
    // The copy shares the offset of fd: start from the beginning whatever was read before.
    ::rewinddir(dir);
    while (dirent* e = ::readdir(dir)) {
        const char* n = e->d_name;
        // Skips only "." and ".."; a name like "..x" is kept.
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        out.emplace_back(n);
    }
    ::closedir(dir);
    // Returns 0 on success or the errno of the dup or fdopendir that failed; out is untouched on
    // failure.
    return 0;
}

// A depth-first walk below a directory descriptor that never follows a link and holds at
// most kWalkDescriptors descriptors: the descriptors of folders far up the path are closed
// and opened again through ".." on the way back, checked against the identity they had.
struct Frame {
    // -1 while this folder's descriptor is closed to stay within the limit; it is reopened from
    // the child on the way back.
    int fd = -1;
    // Device and inode recorded when the folder was opened; a reopen through ".." must match them
    // or the walk stops.
    FileIdentity id;
    std::string name;  // the folder's name in its parent
    // The folder's entries as listed once on entering it; entries added later are not visited.
    std::vector<std::string> names;
    // Index of the next name in names to visit.
    size_t next = 0;
};

enum class Visit { done, descend };

struct WalkResult {
    int firstError = 0;
    // Set only when a reopened parent no longer matches its recorded identity; firstError is then
    // ESTALE.
    bool lostWay = false;  // a folder on the path changed under the walk; it stopped
};

// entry(dirfd, name, stat) -> Visit for each item; leave(parentfd, name) after a folder's
// contents were visited; openFailed(err) when a folder cannot be opened or listed.
template <class Entry, class Leave, class OpenFailed>
WalkResult boundedWalk(int rootFd, const StopToken* stop, Entry entry, Leave leave,
                       OpenFailed openFailed) {
    WalkResult r;
    // Keeps the first non-zero error seen; later ones are dropped.
    auto note = [&](int err) {
        if (err && !r.firstError) r.firstError = err;
    };
    std::vector<Frame> stack;
    // Counts the descriptors this walk holds, including rootFd, so the cap can be checked after
    // each push.
    int open = 0;
    auto closeFrame = [&](Frame& f) {
        if (f.fd >= 0) {
            ::close(f.fd);
            f.fd = -1;
            --open;
        }
    };
    // Closes every still-open frame descriptor; used when the walk stops early.
    auto unwind = [&] {
        for (auto& f : stack) closeFrame(f);
        stack.clear();
    };
    {
        Frame root;
        root.fd = rootFd;
        ++open;
        struct stat st {};
        // If the root cannot be stat'ed it is closed at once and nothing is visited; rootFd is
        // consumed on every path.
        if (::fstat(rootFd, &st) != 0) {
            note(errno);
            ::close(rootFd);
            return r;
        }
        root.id = identityOf(st);
        // A listing failure leaves root.names empty, so the loop below pops the root at once and
        // closes it.
        if (int err = listNames(rootFd, root.names)) {
            note(err);
            openFailed(err);
        }
        stack.push_back(std::move(root));
    }
    while (!stack.empty()) {
        // The stop is checked between steps only, so a single entry call is never interrupted.
        if (stop && stop->stopRequested()) {
            unwind();
            return r;
        }
        Frame& top = stack.back();
        if (top.next == top.names.size()) {
            Frame done = std::move(top);
            stack.pop_back();
            // The root has no parent to reopen or to call leave on; its descriptor is closed and
            // the walk ends.
            if (stack.empty()) {
                if (done.fd >= 0) {
                    ::close(done.fd);
                    --open;
                }
                break;
            }
            Frame& parent = stack.back();
            if (parent.fd < 0) {
                // The parent was closed to save descriptors: reopen it from the finished child
                // through "..", which must be the same folder it was.
                int up = ::openat(done.fd, "..", kDirFlags);
                struct stat st {};
                if (up < 0 || ::fstat(up, &st) != 0 || !(identityOf(st) == parent.id)) {
                    if (up >= 0) ::close(up);
                    ::close(done.fd);
                    --open;
                    unwind();
                    note(ESTALE);
                    r.lostWay = true;
                    return r;
                }
                parent.fd = up;
                ++open;
            }
            ::close(done.fd);
            --open;
            leave(parent.fd, done.name);
            continue;
        }
        std::string name = top.names[top.next++];
        struct stat st {};
        if (::fstatat(top.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry gone since the listing is skipped without an error.
            if (errno != ENOENT) note(errno);
            continue;
        }
        if (entry(top.fd, name, st) != Visit::descend) continue;
        int sub = ::openat(top.fd, name.c_str(), kDirFlags);
        if (sub < 0) {
            note(errno);
            // leave still runs for a folder that could not be opened, so emptyWalk can try to
            // remove it (an empty unreadable folder can go).
            openFailed(errno);
            leave(top.fd, name);
            continue;
        }
        Frame f;
        f.fd = sub;
        f.name = std::move(name);
        struct stat sst {};
        // The opened folder must be the one stat'ed by name; on mismatch it is skipped, and leave
        // is not called for it.
        if (::fstat(sub, &sst) != 0 || !(identityOf(sst) == identityOf(st))) {
            // Swapped between the look and the open.
            ::close(sub);
            note(ESTALE);
            continue;
        }
        f.id = identityOf(sst);
        // An unlistable folder is still pushed with no names, so leave is called on it once it is
        // popped.
        if (int err = listNames(sub, f.names)) {
            note(err);
            openFailed(err);
        }
        ++open;
        stack.push_back(std::move(f));
        // Keep the deepest descriptors; the rest are opened again on the way back.
        for (size_t i = 0; open > kWalkDescriptors - 2 && i + 1 < stack.size(); ++i)
            closeFrame(stack[i]);
    }
    return r;
}

}  // namespace

// True for either of the two errnos that mean missing rights.
bool RemoveOutcome::denied() const { return code == EACCES || code == EPERM; }

ItemIdentity itemIdentityOf(const ResourceValues& v) {
    ItemIdentity id;
    id.device = v.device;
    id.inode = v.inode;
    // A link is classified as Link even when it points at a folder or file, matching the no-follow
    // stat in itemIdentityOfStat.
    id.type = v.isSymbolicLink  ? ItemIdentity::Type::Link
              : v.isDirectory   ? ItemIdentity::Type::Directory
              : v.isRegularFile ? ItemIdentity::Type::File
                                : ItemIdentity::Type::Other;
    id.size = v.fileSize;
    // Without a modification date mtimeNs stays 0.
    if (v.contentModificationDate)
        id.mtimeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         v.contentModificationDate->time_since_epoch())
                         .count();
    return normalised(id);
}

std::optional<ItemIdentity> itemIdentityNoFollow(const std::string& path) {
    struct stat st {};
    // An empty path returns nullopt without calling lstat.
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return itemIdentityOfStat(st);
}

std::optional<FileIdentity> directoryIdentity(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder gives the folder's identity; anything that is not
    // a directory gives nullopt.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return identityOf(st);
}

std::optional<FileIdentity> itemIdentity(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return identityOf(st);
}

bool isConfinedAbsolutePath(const std::string& path) {
    if (path.empty() || path.front() != '/') return false;
    // pathComponents drops "." and empty parts, so "/a/./b" passes and "/a/../b" fails; "/" itself
    // passes.
    for (const auto& c : detail::pathComponents(path))
        if (c == "..") return false;
    return true;
}

bool isPlainRelativePath(const std::string& relative) {
    if (relative.empty() || relative.front() == '/' || relative.back() == '/') return false;
    size_t i = 0;
    // The loop runs once past the last slash to check the final component; "a//b" fails on its
    // empty middle part.
    while (i <= relative.size()) {
        size_t j = relative.find('/', i);
        if (j == std::string::npos) j = relative.size();
        std::string_view c(relative.data() + i, j - i);
        if (c.empty() || c == "." || c == "..") return false;
        i = j + 1;
    }
    return true;
}

bool isPathBelow(const std::string& path, const std::string& folder) {
    std::string f = folder;
    // For example folder "/a/" becomes "/a": "/a/b" is below it, while "/ab" and "/a/" are not.
    platform::trimTrailingSlashes(f);
    if (f == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > f.size() + 1 && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/';
}

namespace {

// Empties the folder open at fd (consumed); the first errno met, ESTALE when the walk lost
// its way.
int emptyWalk(int fd) {
    int firstError = 0;
    WalkResult r = boundedWalk(
        fd, nullptr,
        [&](int dirfd, const std::string& n, const struct stat& s) {
            // Folders are descended and removed later by the leave callback; everything else is
            // unlinked where it stands.
            if (S_ISDIR(s.st_mode)) return Visit::descend;
            if (::unlinkat(dirfd, n.c_str(), 0) != 0 && !firstError) firstError = errno;
            return Visit::done;
        },
        [&](int parentfd, const std::string& n) {
            // ENOTEMPTY is not recorded: it only follows from something below that stayed, so the
            // error reported is the one from below when there is one.
            if (::unlinkat(parentfd, n.c_str(), AT_REMOVEDIR) != 0 && !firstError &&
                errno != ENOTEMPTY)
                firstError = errno;
        },
        [&](int err) {
            if (!firstError) firstError = err;
        });
    // A lost way wins over any other error, so callers can tell it apart.
    if (r.lostWay) return ESTALE;
    return firstError ? firstError : r.firstError;
}

}  // namespace

int removeEntryAt(int dirFd, const std::string& name, const ItemIdentity* expected) {
    // name must be a single component; "." and ".." are refused with EINVAL.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return EINVAL;
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    // With expected, the item as stat'ed now must match the scan after both are normalised, or
    // nothing is touched.
    if (expected && !(itemIdentityOfStat(st) == normalised(*expected))) return kChanged;
    // Files, links and other non-folders are unlinked themselves, never their targets.
    if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirFd, name.c_str(), 0) == 0 ? 0 : errno;
    int fd = ::openat(dirFd, name.c_str(), kDirFlags);
    if (fd < 0) {
        int err = errno;
        if (expected && err == ELOOP) return kChanged;  // swapped for a link since the stat
        // An empty folder without read rights can still go.
        return ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : err;
    }
    // The folder that is emptied is the one looked at (and compared), whatever the name says
    // meanwhile.
    struct stat opened {};
    // Without expected a mismatch is ESTALE; with expected it is kRemoveChanged, so the caller
    // reports the item as changed.
    if (::fstat(fd, &opened) != 0 || identityOf(opened) != identityOf(st) ||
        (expected && !(itemIdentityOfStat(opened) == normalised(*expected)))) {
        ::close(fd);
        return expected ? kChanged : ESTALE;
    }
    // emptyWalk consumes fd, so it is not closed here.
    int firstError = emptyWalk(fd);
    // When the walk lost its way the folder itself is left in place.
    if (firstError == ESTALE) return ESTALE;
    if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) {
        int err = errno;
        // A failure from inside the folder explains the failed rmdir better than its ENOTEMPTY, so
        // it takes precedence.
        return firstError ? firstError : err;
    }
    return 0;
}

namespace {

// Opens the folders of parts[0 .. n) below dirFd (consumed) with O_NOFOLLOW; -1 and errno
// on failure.
int descend(int dirFd, const std::vector<std::string>& parts, size_t n, int& err) {
    // dirFd is closed after each step, including on failure, so the caller never closes it; n of 0
    // returns it unchanged.
    for (size_t i = 0; i < n; ++i) {
        int next = ::openat(dirFd, parts[i].c_str(), kDirFlags);
        err = errno;
        struct stat st {};
        // A link on the way says so, whatever open made of it.
        if (next < 0 && err == ENOTDIR &&
            ::fstatat(dirFd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(st.st_mode))
            err = ELOOP;
        ::close(dirFd);
        if (next < 0) return -1;
        dirFd = next;
    }
    return dirFd;
}

}  // namespace

// fd is consumed; the return is 0, the first errno met, or ESTALE when the walk lost its way.
int emptyDirectoryNoFollow(int fd) { return emptyWalk(fd); }

bool isFolderReachableNoFollow(const std::string& base, const std::string& relative) {
    // An empty relative is allowed and checks only that base opens as a directory.
    if (!relative.empty() && !isPlainRelativePath(relative)) return false;
    // base itself is opened following links; only the components of relative are opened with
    // O_NOFOLLOW.
    int dirFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return false;
    auto parts = detail::pathComponents(relative);
    int err = 0;
    dirFd = descend(dirFd, parts, parts.size(), err);
    if (dirFd < 0) return false;
    ::close(dirFd);
    return true;
}

namespace {

// A place on the exclusion list, or a folder holding one, is never removed, by any tool.
bool refusedAsExcluded(const std::string& shown, RemoveOutcome& out) {
    if (!touchesExcludedPath(shown)) return false;
    // ECANCELED with changed set marks a refusal before anything was removed; the error text says
    // why.
    out.code = ECANCELED;
    out.changed = true;
    out.error = kExcludedFromEveryTool;
    return true;
}

RemoveOutcome outcomeOf(const std::string& shown, int err) {
    RemoveOutcome out;
    // kRemoveChanged becomes ESTALE with changed set and the kChangedSinceScan reason; 0 leaves a
    // default, successful outcome.
    if (err == kChanged) {
        out.changed = true;
        out.code = ESTALE;
        out.error = kChangedSinceScan;
    } else if (err) {
        out.code = err;
        out.error = failure(shown, err);
    }
    return out;
}

}  // namespace

RemoveOutcome removeBelowAnchor(const LocationAnchor& anchor, const std::string& relative,
                                const ItemIdentity* expected) {
    RemoveOutcome out;
    // shown is only for messages and the exclusion check; the removal itself goes through
    // descriptors.
    std::string shown = relative.empty() ? anchor.path : anchor.path + "/" + relative;
    if (!relative.empty() && !isPlainRelativePath(relative)) {
        out.code = EINVAL;
        out.error = shown + ": not a path below its location";
        return out;
    }
    // The exclusion check runs before any descriptor is opened.
    if (refusedAsExcluded(shown, out)) return out;
    int dirFd = ::open(anchor.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        out.code = errno;
        out.error = failure(shown, out.code);
        return out;
    }
    struct stat st {};
    // The anchor is opened by path, following links, and must still be the folder recorded at scan
    // time.
    if (::fstat(dirFd, &st) != 0 || !(identityOf(st) == anchor.identity)) {
        ::close(dirFd);
        out.code = ESTALE;
        out.error = shown + ": its location " + anchor.path +
                    " is no longer the folder that was scanned; nothing was removed";
        return out;
    }
    if (relative.empty()) {
        // An empty relative empties the anchor folder and keeps it; expected is not consulted in
        // this case.
        int err = emptyDirectoryNoFollow(dirFd);
        if (err) {
            out.code = err;
            out.error = failure(shown, err);
        }
        return out;
    }
    auto parts = detail::pathComponents(relative);
    int err = 0;
    // relative is plain and non-empty, so parts has at least one element and size minus one is at
    // least 0.
    int parent = descend(dirFd, parts, parts.size() - 1, err);
    if (parent < 0) {
        out.code = err;
        out.error = failure(shown, err);
        return out;
    }
    err = removeEntryAt(parent, parts.back(), expected);
    ::close(parent);
    return outcomeOf(shown, err);
}

RemoveOutcome removeTrashInfo(const LocationAnchor& anchor, const std::string& relative) {
    RemoveOutcome out;
    std::string a = anchor.path;
    platform::trimTrailingSlashes(a);
    // Only a single name below a folder ending in "/files" is handled; the size check keeps
    // compare in range. Every refusal returns a default outcome, which reads as success.
    if (relative.find('/') != std::string::npos || !isPlainRelativePath(relative) || a.size() < 6 ||
        a.compare(a.size() - 6, 6, "/files") != 0)
        return out;
    int filesFd = ::open(a.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (filesFd < 0) return out;
    struct stat st {};
    if (::fstat(filesFd, &st) != 0 || !(identityOf(st) == anchor.identity)) {
        ::close(filesFd);
        return out;
    }
    // The info folder is reached as "../info" from the anchor descriptor, not by joining path
    // strings.
    int trashFd = ::openat(filesFd, "..", kDirFlags);
    ::close(filesFd);
    if (trashFd < 0) return out;
    int infoFd = ::openat(trashFd, "info", kDirFlags);
    ::close(trashFd);
    if (infoFd < 0) return out;
    std::string record = relative + ".trashinfo";
    // A record already gone (ENOENT) is not reported.
    if (::unlinkat(infoFd, record.c_str(), 0) != 0 && errno != ENOENT) {
        out.code = errno;
        out.error = failure(a + "/../info/" + record, out.code);
    }
    ::close(infoFd);
    return out;
}

namespace {

RemoveOutcome removeLastComponent(const std::string& path, const ItemIdentity* expected) {
    RemoveOutcome out;
    std::string p = path;
    platform::trimTrailingSlashes(p);
    auto slash = p.find_last_of('/');
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    // For example "/tmp/x/" gives dir "/tmp" and name "x", "/x" gives dir "/" and "x" gives dir
    // ".".
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    if (name.empty() || name == "." || name == ".." || p == "/") {
        out.code = EINVAL;
        out.error = path + ": refusing to remove it";
        return out;
    }
    if (refusedAsExcluded(p, out)) return out;
    // The parent is opened by path, following links; only the last component is protected from
    // following.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        out.code = errno;
        out.error = failure(path, out.code);
        return out;
    }
    int err = removeEntryAt(dirFd, name, expected);
    ::close(dirFd);
    return outcomeOf(path, err);
}

}  // namespace

RemoveOutcome removeLastComponentNoFollow(const std::string& path) {
    return removeLastComponent(path, nullptr);
}

RemoveOutcome removeGuarded(const std::string& path, const ItemIdentity& expected) {
    // Relative paths and ".." are refused before any file system call.
    if (!isConfinedAbsolutePath(path)) {
        RemoveOutcome out;
        out.code = EINVAL;
        out.error = path + ": not an absolute path without \"..\"";
        return out;
    }
    return removeLastComponent(path, &expected);
}

std::string removeItemNoFollow(const std::string& path) {
    if (!isConfinedAbsolutePath(path)) return path + ": not an absolute path without \"..\"";
    auto parts = detail::pathComponents(path);
    // "/" has no components and is never removed.
    if (parts.empty()) return path + ": refusing to remove the root";
    if (RemoveOutcome out; refusedAsExcluded(path, out)) return path + ": " + out.error;
    // Every parent from "/" down is opened with O_NOFOLLOW by descend, unlike removeLastComponent.
    int dirFd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return failure(path, errno);
    int err = 0;
    dirFd = descend(dirFd, parts, parts.size() - 1, err);
    if (dirFd < 0) return failure(path, err);
    err = removeEntryAt(dirFd, parts.back());
    ::close(dirFd);
    // An empty string means success; kRemoveChanged cannot occur here as no expected identity is
    // passed.
    return err ? failure(path, err) : std::string();
}

int64_t sumBelowNoFollow(int fd, const StopToken& stop, bool& complete) {
    int64_t total = 0;
    WalkResult r = boundedWalk(
        fd, &stop,
        [&](int, const std::string&, const struct stat& st) {
            detail::entryEnumerated();
            // Only regular files add their logical size; links and special files add nothing.
            if (S_ISREG(st.st_mode)) total += static_cast<int64_t>(st.st_size);
            return S_ISDIR(st.st_mode) ? Visit::descend : Visit::done;
        },
        [](int, const std::string&) {},
        [&](int err) {
            // A folder the user may not read counts as empty, as everywhere; a folder that
            // could not be opened for want of resources makes the sum short.
            if (err != EACCES && err != EPERM && err != ENOENT) complete = false;
        });
    // complete is only ever set false here, so the caller must set it true beforehand.
    if (r.lostWay || stop.stopRequested()) complete = false;
    return total;
}

std::vector<std::string> detail::pathComponents(const std::string& path) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string c = path.substr(i, j - i);
        // Empty and "." parts are dropped while ".." is kept: "/a/./b//" gives "a", "b", and ""
        // gives an empty list.
        if (!c.empty() && c != ".") out.push_back(std::move(c));
        i = j + 1;
    }
    return out;
}

}  // namespace clarimond::platform
