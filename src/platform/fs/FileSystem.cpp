/*
 * Reads item metadata with statx without following links and turns it into ResourceValues, for
 * single paths and for each entry of a depth-first DirectoryEnumerator. The enumerator keeps a
 * stack of open directory frames. next() first opens the directory it returned on the previous
 * call, unless skipDescendants or the options cleared descend_, and then reads from the top frame,
 * popping exhausted frames. Subfolders are opened relative to their parent's descriptor with
 * O_NOFOLLOW. The removal checks apply the sticky-folder rule, folder sizes and removal go to
 * no-follow helpers, and a process-wide hook is told of every entry read.
 */
#include "platform/fs/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/core/FileURL.h"
#include "platform/core/Path.h"
#include "platform/fs/ContentType.h"
#include "platform/fs/FileSystemInternal.h"
#include "platform/fs/NoFollowRemove.h"

namespace clarimond::platform {

namespace {

// Birth time may not be granted by the file system, so fillResourceValues checks stx_mask before
// using it.
constexpr unsigned kStatxMask = STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_SIZE |
                                STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME | STATX_INO |
                                STATX_NLINK;

// Seconds and nanoseconds are summed, then converted to the clock's tick; tv_sec 1 with tv_nsec
// 500000000 gives 1.5 s after the epoch.
TimePoint toTime(const statx_timestamp& ts) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(
        std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec)));
}

// isBundleExtension compares these case-sensitively, so "Foo.App" is not a package while "Foo.app"
// is.
const char* const kBundleExtensions[] = {
    "app",           "bundle",
    "framework",     "plugin",
    "kext",          "photoslibrary",
    "prefPane",      "xpc",
    "appex",         "qlgenerator",
    "mdimporter",    "saver",
    "wdgt",          "component",
    "dSYM",          "xcodeproj",
    "xcworkspace",   "playground",
    "rtfd",          "pages",
    "numbers",       "key",
    "sparsebundle",  "photolibrary",
    "aplibrary",     "migratedphotolibrary",
    "musiclibrary",  "tvlibrary",
    "imovielibrary", "theater",
    "fcpbundle",     "logicx",
    "band",          "lpdf",
    "pkg",           "mpkg",
};

}  // namespace

// Fills v from a statx result; name and path are set by the caller.
static void fillResourceValues(ResourceValues& v, const struct statx& sx) {
    mode_t type = sx.stx_mode & S_IFMT;
    v.isRegularFile = type == S_IFREG;
    v.isDirectory = type == S_IFDIR;
    v.isSymbolicLink = type == S_IFLNK;
    v.mode = sx.stx_mode;
    v.owner = sx.stx_uid;
    v.group = sx.stx_gid;
    v.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    v.inode = sx.stx_ino;
    v.linkCount = sx.stx_nlink;
    // A directory's stx_size is ignored so that sums of fileSize count file data only.
    v.fileSize = v.isDirectory ? 0 : static_cast<int64_t>(sx.stx_size);
    // Depends on v.name already being set, since the hidden and package flags come from the name
    // alone.
    v.isHidden = !v.name.empty() && v.name[0] == '.';
    v.isPackage = v.isDirectory && isBundleExtension(v.name);
    if (sx.stx_mask & STATX_BTIME)
        v.creationDate = toTime(sx.stx_btime);
    else
        v.creationDate.reset();
    v.contentAccessDate = toTime(sx.stx_atime);
    v.contentModificationDate = toTime(sx.stx_mtime);
    v.attributeModificationDate = toTime(sx.stx_ctime);
}

// Returns the errno rather than a flag so a walker can record why an entry failed; v.path is left
// as the caller set it.
int detail::readResourceValuesAt(int dirfd, const char* name, ResourceValues& v) {
    struct statx sx;
    if (::statx(dirfd, name, AT_SYMLINK_NOFOLLOW, kStatxMask, &sx) != 0) return errno;
    fillResourceValues(v, sx);
    return 0;
}

namespace {

// Atomic so setEntryHook may swap it while walker threads load it.
std::atomic<void (*)()> gEntryHook{nullptr};

inline void enumerated() {
    if (auto hook = gEntryHook.load(std::memory_order_relaxed)) hook();
}

}  // namespace

bool isBundleExtension(std::string_view name) {
    auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension, so ".app" is not a package. In
    // "a.b.app" the last dot is used and the extension is "app".
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view ext = name.substr(dot + 1);
    for (const char* e : kBundleExtensions)
        if (ext == e) return true;
    return false;
}

std::string ResourceValues::effectiveIconName() const {
    if (isPackage) return "package-x-generic";
    if (isDirectory) return "folder";
    std::string mime = contentTypeOfName(name);
    std::string icon = mime.empty() ? "" : contentTypeIconName(mime);
    return icon.empty() ? "text-x-generic" : icon;
}

std::string ResourceValues::localizedTypeDescription() const {
    if (isPackage) return "Package";
    if (isDirectory) return "Folder";
    // This check comes after the directory check, but because the values come from a no-follow
    // statx, a link never also reads as a directory.
    if (isSymbolicLink) return "Alias";
    std::string mime = contentTypeOfName(name);
    return mime.empty() ? "" : contentTypeDescription(mime);
}

std::optional<ResourceValues> resourceValues(const std::string& path) {
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, kStatxMask, &sx) != 0)
        return std::nullopt;
    ResourceValues v;
    v.path = path;
    // Trailing slashes are trimmed first so that "/a/b/" gets the name "b" rather than an empty
    // string.
    platform::trimTrailingSlashes(v.path);
    auto slash = v.path.find_last_of('/');
    v.name = slash == std::string::npos ? v.path : v.path.substr(slash + 1);
    fillResourceValues(v, sx);
    return v;
}

bool isDeletableFile(const std::string& path) {
    // The item is read with lstat so a link is judged as itself, but the parent is read with stat,
    // which follows links.
    struct stat st {
    }, parent{};
    if (::lstat(path.c_str(), &st) != 0) return false;
    std::string dir = parentPath(path);
    if (::stat(dir.c_str(), &parent) != 0) return false;
    if (::access(dir.c_str(), W_OK | X_OK) != 0) return false;
    uid_t me = ::geteuid();
    // In a sticky folder, write access is not enough: only root, the item's owner or the folder's
    // owner may remove it.
    if ((parent.st_mode & S_ISVTX) && me != 0 && st.st_uid != me && parent.st_uid != me)
        return false;
    return true;
}

FolderRemovalRights folderRemovalRights(const std::string& folder) {
    FolderRemovalRights rights;
    struct stat st {};
    // On failure every right stays false, so isDeletableIn refuses each item of this folder.
    if (::stat(folder.c_str(), &st) != 0) return rights;
    rights.readable = true;
    rights.writable = ::access(folder.c_str(), W_OK | X_OK) == 0;
    rights.sticky = (st.st_mode & S_ISVTX) != 0;
    rights.owner = st.st_uid;
    return rights;
}

bool isDeletableIn(const ResourceValues& item, const FolderRemovalRights& folder) {
    if (!folder.readable || !folder.writable) return false;
    if (!folder.sticky) return true;
    uid_t me = ::geteuid();
    return me == 0 || item.owner == me || folder.owner == me;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectoryPath(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The destructor closes the DIR, which also closes the descriptor that fdopendir took over.
struct DirectoryEnumerator::Frame {
    DIR* dir = nullptr;
    std::string prefix;  // path of the folder with a trailing slash
    int level = 0;
    ~Frame() {
        if (dir) ::closedir(dir);
    }
};

DirectoryEnumerator::DirectoryEnumerator(const std::string& root, int options, StopToken stop)
    : options_(options), stop_(std::move(stop)) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        errors_.push_back(Error::fromErrno(errno, root));
        return;
    }
    DIR* d = ::fdopendir(fd);
    if (!d) {
        errors_.push_back(Error::fromErrno(errno, root));
        ::close(fd);
        return;
    }
    auto f = std::make_unique<Frame>();
    f->dir = d;
    f->prefix = root;
    // With the slash added, a child's path is just prefix plus name; a root of "/" is left as it
    // is.
    if (f->prefix.empty() || f->prefix.back() != '/') f->prefix.push_back('/');
    f->level = 1;
    frames_.push_back(std::move(f));
    started_ = true;
}

DirectoryEnumerator::~DirectoryEnumerator() = default;

const ResourceValues* DirectoryEnumerator::next() {
    if (stop_.stopRequested()) {
        frames_.clear();
        return nullptr;
    }
    // Descending is deferred to this call, so skipDescendants called after the previous next()
    // still takes effect. Opening with O_NOFOLLOW relative to the parent makes a folder replaced
    // by a link since it was read fail and land in errors_.
    if (descend_ && !frames_.empty()) {
        descend_ = false;
        Frame& top = *frames_.back();
        int fd = ::openat(::dirfd(top.dir), current_.name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            if (DIR* d = ::fdopendir(fd)) {
                auto f = std::make_unique<Frame>();
                f->dir = d;
                f->prefix = current_.path;
                f->prefix.push_back('/');
                f->level = top.level + 1;
                frames_.push_back(std::move(f));
            } else {
                errors_.push_back(Error::fromErrno(errno, current_.path));
                ::close(fd);
            }
        } else {
            errors_.push_back(Error::fromErrno(errno, current_.path));
        }
    }
    // Also cleared when no frame remained to descend from.
    descend_ = false;
    while (!frames_.empty()) {
        if (stop_.stopRequested()) {
            frames_.clear();
            return nullptr;
        }
        Frame& top = *frames_.back();
        dirent* e = ::readdir(top.dir);
        // An exhausted folder is popped, and its Frame closes it; reading continues in the parent.
        if (!e) {
            frames_.pop_back();
            continue;
        }
        // The hook counts every raw entry, including "." and ".." and hidden names skipped below.
        enumerated();
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        if ((options_ & SkipsHiddenFiles) && n[0] == '.') continue;
        struct statx sx;
        // An entry that vanished or cannot be read is skipped silently and is not added to
        // errors_.
        if (::statx(::dirfd(top.dir), n, AT_SYMLINK_NOFOLLOW, kStatxMask, &sx) != 0) continue;
        current_.name.assign(n);
        current_.path.assign(top.prefix);
        current_.path.append(current_.name);
        fillResourceValues(current_, sx);
        level_ = top.level;
        // Skipping package contents only blocks descending: the package itself is still returned.
        descend_ = current_.isDirectory && !(options_ & SkipsSubdirectoryDescendants) &&
                   !((options_ & SkipsPackageDescendants) && current_.isPackage);
        return &current_;
    }
    return nullptr;
}

// A regular file yields its own size, any other non-directory yields 0, and a directory's sum
// comes from the no-follow recursion. An early failure leaves *complete true with a result of 0.
int64_t totalFileSize(const std::string& path, const StopToken& stop, bool* complete) {
    bool whole = true;
    if (complete) *complete = true;
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE, &sx) != 0)
        return 0;
    if ((sx.stx_mode & S_IFMT) == S_IFREG) return static_cast<int64_t>(sx.stx_size);
    if ((sx.stx_mode & S_IFMT) != S_IFDIR) return 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return 0;
    int64_t total = sumBelowNoFollow(fd, stop, whole);
    if (complete) *complete = whole;
    return total;
}

void setEntryHook(void (*hook)()) { gEntryHook.store(hook); }

void detail::entryEnumerated() { enumerated(); }

int64_t itemFileSize(const std::string& path) {
    struct statx sx;
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE, &sx) != 0)
        return 0;
    // Directories report 0 here too, matching fileSize in ResourceValues.
    return (sx.stx_mode & S_IFMT) == S_IFDIR ? 0 : static_cast<int64_t>(sx.stx_size);
}

std::string removeItem(const std::string& path) { return removeLastComponentNoFollow(path).error; }

}  // namespace clarimond::platform
