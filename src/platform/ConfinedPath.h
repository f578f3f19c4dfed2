// Confined paths for the privileged helper: a path is resolved beneath a trusted folder's
// descriptor, never through a link and never above that folder, and what it names is then
// acted on through descriptors only, so a name swapped for a link after the look leads
// nowhere. The kernel's openat2 (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) does the walk where
// it has it; elsewhere each component is opened in turn with O_NOFOLLOW.
//
// Also here: the files Debian packages own, which the helper never removes or overwrites.
//
// Thread-safety: free functions, safe on any number of threads; PackageFiles::of shares one
// read-only list per dpkg folder.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Layout.h"

namespace clarimond::platform {

// An open descriptor, closed with it.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Opens the folder at path, which the caller trusts: a fixed place of the layout (the served
// user's home folder, a system folder) whose own path only root may change. Links on that
// path are followed as on any path; everything beneath it is resolved with the functions
// below. err receives the errno on failure.
UniqueFd openTrustedFolder(const std::string& path, int& err);

// How folders missing on the way are made (openParentBeneath, createBeneath): with this mode,
// and given to this owner (a root helper makes them for the user it serves).
struct FolderCreation {
    mode_t mode = 0755;
    std::optional<uid_t> uid;
    std::optional<gid_t> gid;
};

// Opens relative ("a/b/c": no "..", no ".", no empty or absolute part) beneath the folder
// dirFd. A link anywhere, the last component included, fails with ELOOP and nothing is
// opened. flags are open(2)'s (O_CLOEXEC and O_NOFOLLOW are added); with O_CREAT, O_EXCL is
// added too, so an existing name is never reused. err receives the errno on failure.
UniqueFd openBeneath(int dirFd, const std::string& relative, int flags, mode_t mode, int& err);

// The folder holding relative's last component, opened beneath dirFd as openBeneath does,
// and that last name. A single name gives a copy of dirFd itself. With make, folders missing
// on the way are made (never through a link).
struct BeneathParent {
    UniqueFd folder;
    std::string name;
    int error = 0;  // errno; 0 when folder is open
};
BeneathParent openParentBeneath(int dirFd, const std::string& relative,
                                const FolderCreation* make = nullptr);

// Creates relative beneath dirFd as a new file (O_CREAT | O_EXCL | O_NOFOLLOW, opened with
// flags' access mode), making missing folders with make when given. Never replaces or follows
// anything; err is EEXIST when the name is taken.
UniqueFd createBeneath(int dirFd, const std::string& relative, int flags, mode_t mode, int& err,
                       const FolderCreation* make = nullptr);

// Removes name in the folder dirFd without following it: a link goes itself, a folder with
// everything beneath (walked without following links). 0 or the first errno met.
int removeEntryAt(int dirFd, const std::string& name);

// Whether openBeneath and friends ask the kernel (openat2) or walk themselves. The kernel is
// asked unless it lacked openat2 once (ENOSYS) or setKernelResolve(false) was called (tests
// run both ways).
bool kernelResolvesBeneath();
void setKernelResolve(bool allowed);

// The files and folders Debian packages own: every path in dpkg's file lists
// (<dpkgInfoFolder>/*.list), with the layout's root put before it.
class PackageFiles {
  public:
    // The lists of layout's dpkg folder, read on first use and kept for the life of the
    // process (a helper lives a minute without clients).
    static std::shared_ptr<const PackageFiles> of(const Layout& layout);
    // Reads the lists in folder now; root is put before each path ("" or "/" for none).
    static std::shared_ptr<const PackageFiles> read(const std::string& folder,
                                                    const std::string& root);

    // True when path is listed, or is a folder that holds a listed path (removing it would
    // take a package's file with it).
    bool ownsOrHolds(const std::string& path) const;
    size_t size() const { return paths_.size(); }

  private:
    std::string text_;                     // every list, one path a line
    std::vector<std::string_view> paths_;  // into text_, sorted, unique
};

}  // namespace clarimond::platform
