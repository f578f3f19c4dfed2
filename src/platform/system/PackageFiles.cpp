/*
 * read opens a dpkg info folder and takes every line starting with '/' from each *.list file. It
 * trims trailing slashes, puts the root before each path, and appends the result to one string,
 * text_. paths_ then holds string_views into text_, sorted and unique, so lookups are binary
 * searches. of caches one instance per folder and root pair under a static mutex for the rest of
 * the process. ownsOrHolds answers both "is this path listed" and "does a listed path lie below
 * it".
 */
#include "platform/system/PackageFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/core/Path.h"

namespace clarimond::platform {

std::shared_ptr<const PackageFiles> PackageFiles::read(const std::string& folder,
                                                       const std::string& root) {
    auto out = std::make_shared<PackageFiles>();
    // "" and "/" both mean no prefix. Dropping trailing slashes lets "/mnt/x/" and "/usr" join as
    // "/mnt/x/usr".
    std::string prefix = root == "/" ? std::string() : root;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    // Offsets are recorded instead of views because text_ may reallocate as it grows. Views are
    // made only after the last append.
    std::vector<std::pair<size_t, size_t>> spans;  // offset, length into text_
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = dirFd >= 0 ? ::fdopendir(dirFd) : nullptr;
    // If fdopendir fails, the descriptor is still open and must be closed here; on success,
    // closedir closes it.
    if (!dir && dirFd >= 0) ::close(dirFd);
    while (dir) {
        dirent* e = ::readdir(dir);
        if (!e) break;
        std::string name = e->d_name;
        // The name must be longer than ".list", so a file named just ".list" is skipped.
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".list") != 0) continue;
        // O_NOFOLLOW makes a symbolic link named *.list fail to open, so it is skipped.
        int fd = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        std::string body;
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) body.append(buf, static_cast<size_t>(n));
        ::close(fd);
        size_t i = 0;
        while (i < body.size()) {
            size_t j = body.find('\n', i);
            if (j == std::string::npos) j = body.size();
            std::string line = body.substr(i, j - i);
            i = j + 1;
            // Blank lines and lines not starting with '/' are skipped.
            if (line.empty() || line.front() != '/') continue;
            if (line == "/.") line = "/";
            platform::trimTrailingSlashes(line);
            // With prefix "/mnt/x", "/" becomes "/mnt/x" and "/usr/bin" becomes "/mnt/x/usr/bin".
            std::string full = prefix.empty() ? line : (line == "/" ? prefix : prefix + line);
            spans.emplace_back(out->text_.size(), full.size());
            out->text_ += full;
        }
    }
    if (dir) ::closedir(dir);
    out->paths_.reserve(spans.size());
    for (auto [offset, length] : spans)
        out->paths_.emplace_back(out->text_.data() + offset, length);
    std::sort(out->paths_.begin(), out->paths_.end());
    out->paths_.erase(std::unique(out->paths_.begin(), out->paths_.end()), out->paths_.end());
    return out;
}

std::shared_ptr<const PackageFiles> PackageFiles::of(const Layout& layout) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const PackageFiles>> cache;
    const std::string folder = layout.dpkgInfoFolder();
    std::lock_guard lock(mutex);
    // A newline joins folder and root in the key, so one folder read under two roots gives two
    // entries. The read runs under the lock, so concurrent first callers wait for one read.
    auto& entry = cache[folder + '\n' + layout.root()];
    if (!entry) entry = read(folder, layout.root());
    return entry;
}

bool PackageFiles::ownsOrHolds(const std::string& path) const {
    std::string p = path;
    platform::trimTrailingSlashes(p);
    // Example: paths {"/opt/a-b", "/opt/a/c"} and query "/opt/a". This search lands on "/opt/a-b"
    // ('-' sorts below '/'), which is not equal. The second search, for "/opt/a/", lands on
    // "/opt/a/c", so the answer is true.
    auto it = std::lower_bound(paths_.begin(), paths_.end(), std::string_view(p));
    // No listed path sorts at or after p, so none equals p or lies below it.
    if (it == paths_.end()) return false;
    if (*it == p) return true;
    // Sorted: the first path starting with p + "/" follows p directly, unless names that
    // start with p and a byte below '/' (" ", "-", ".") come between; look past them.
    const std::string below = p == "/" ? p : p + "/";
    // For p == "/", below is "/" itself, and any listed path starts with it.
    auto sub = std::lower_bound(it, paths_.end(), std::string_view(below));
    return sub != paths_.end() && sub->substr(0, below.size()) == below;
}

}  // namespace clarimond::platform
