// Confined paths for the privileged helper: a path is resolved beneath a trusted folder's
// descriptor, never through a link and never above that folder, and what it names is then
// acted on through descriptors only, so a name swapped for a link after the look leads
// nowhere. The kernel's openat2 (RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS) does the walk where
// it has it; elsewhere each component is opened in turn with O_NOFOLLOW.
//
// Thread-safety: free functions, safe on any number of threads.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Descriptor.h"

namespace clarimond::platform {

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

// Whether openBeneath and friends ask the kernel (openat2) or walk themselves. The kernel is
// asked unless it lacked openat2 once (ENOSYS) or setKernelResolve(false) was called (tests
// run both ways).
bool kernelResolvesBeneath();
void setKernelResolve(bool allowed);

}  // namespace clarimond::platform
