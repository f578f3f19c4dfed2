// The one removal routine of the program (cleans, the helper, later the shredder and the
// uninstaller): from a trusted folder descriptor down, with O_NOFOLLOW at every step, so a
// link planted anywhere below the trusted folder fails the removal (ELOOP) instead of
// redirecting it. Trees of any depth are walked with a bounded number of descriptors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/StopToken.h"
#include "platform/fs/FileSystem.h"

namespace clarimond::platform {

// The identity of a file system object: its device and inode.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What a scan saw of an item, checked again right before the item is removed: a removal
// acts only on the very object the person was shown. Folders compare by device, inode and
// type (their contents are the walk's business); files and links also by size and
// modification time, so a file rewritten or swapped at the prompt stays.
struct ItemIdentity {
    enum class Type { File, Directory, Link, Other };
    uint64_t device = 0;
    uint64_t inode = 0;
    Type type = Type::Other;
    int64_t size = 0;     // files only
    int64_t mtimeNs = 0;  // files and links only
    bool operator==(const ItemIdentity&) const = default;
};

// The identity of a scanned item as its resource values read it (a link is not followed).
ItemIdentity itemIdentityOf(const ResourceValues& values);
// The identity of the item at path itself, read now; nullopt when it cannot be read.
std::optional<ItemIdentity> itemIdentityNoFollow(const std::string& path);

// The reason a guarded removal gives for an item that is no longer what the scan saw.
inline constexpr const char* kChangedSinceScan = "changed since the scan";

// A scan location as it was resolved: its path as the user knows it (its own links, and its
// parents', followed the way any path is) and the identity of the folder it named then.
struct LocationAnchor {
    std::string path;
    FileIdentity identity;
};

// Resolves path following links (a location that is itself a link to a folder is followed
// once, like any path); the identity of the directory it names, or nullopt when it names no
// directory.
std::optional<FileIdentity> directoryIdentity(const std::string& path);
// The identity of the item at path itself (a link is not followed).
std::optional<FileIdentity> itemIdentity(const std::string& path);

// True when path is absolute and has no ".." component.
bool isConfinedAbsolutePath(const std::string& path);
// True when relative is a relative path ("a/b") with no "..", "." or empty component.
bool isPlainRelativePath(const std::string& relative);
// True when path lies strictly below folder (component-wise; both absolute).
bool isPathBelow(const std::string& path, const std::string& folder);

// True when every component of relative below the folder base is a real folder, reached
// without following a link.
bool isFolderReachableNoFollow(const std::string& base, const std::string& relative);

// Empties the directory open at fd (fd is consumed) without following any link inside it.
// Returns 0, or the first errno met; what could be removed is removed either way.
int emptyDirectoryNoFollow(int fd);

// What removeEntryAt returns, beside errno values, for an item that is no longer expected.
inline constexpr int kRemoveChanged = -1;

// Removes name (one component) in the folder open at dirFd (not consumed) without following
// it: a link goes itself, a folder with everything beneath (walked without following links,
// and only while the folder opened is the one looked at). With expected, only while the item
// is still that one (kRemoveChanged otherwise). 0 or the first errno met.
int removeEntryAt(int dirFd, const std::string& name, const ItemIdentity* expected = nullptr);

struct RemoveOutcome {
    std::string error;  // empty on success
    int code = 0;       // the first errno met (0 on success)
    // Refused before anything was removed: the item is not what the scan saw, or it is (or
    // holds) a place excluded from every tool; error says which.
    bool changed = false;
    bool ok() const { return error.empty(); }
    // The caller lacked the rights for part of it (EACCES or EPERM).
    bool denied() const;
};

// Removes relative (the item and everything beneath) below the folder at anchor.path, whose
// identity must still be anchor.identity: otherwise nothing is removed. Every component of
// relative is opened with O_NOFOLLOW: a link on the way fails with ELOOP; a link as the last
// component is removed itself. An empty relative empties the anchor folder and leaves it.
// With expected, the item is compared with it right before it goes (a folder through the
// descriptor that is then emptied); a mismatch removes nothing and sets changed, with the
// reason kChangedSinceScan.
RemoveOutcome removeBelowAnchor(const LocationAnchor& anchor, const std::string& relative,
                                const ItemIdentity* expected = nullptr);

// The guarded removal of an item found without a location walk: its parent folder is
// resolved as any path is, the item itself is never followed and is removed only while it is
// still expected (see removeBelowAnchor). Refuses relative paths and "..".
RemoveOutcome removeGuarded(const std::string& path, const ItemIdentity& expected);

// After an item of a freedesktop Trash was removed (relative is one name below the Trash's
// "files" folder, the anchor), removes its record "info/NAME.trashinfo" beside it, reached
// from the anchor without following a link. A record already gone is no failure.
RemoveOutcome removeTrashInfo(const LocationAnchor& anchor, const std::string& relative);

// Removes path below its parent folder, resolved as any path is (no identity check): the
// last component is never followed and nothing beneath it either.
RemoveOutcome removeLastComponentNoFollow(const std::string& path);

// Removes the file, link or folder (with everything beneath) at path. Every parent component
// is opened with O_NOFOLLOW, so a link among them fails the removal; a link as the last
// component is removed itself, never its target. Refuses relative paths and "..".
// Returns an empty string on success, else a message.
std::string removeItemNoFollow(const std::string& path);

// Sum of the logical sizes of the regular files below the directory open at fd (consumed),
// never following a link, with a bounded number of descriptors whatever the depth. complete
// becomes false when a stop came or a folder could not be read for want of resources, so
// that the sum is known to be short.
int64_t sumBelowNoFollow(int fd, const StopToken& stop, bool& complete);

// The most descriptors one walk holds at a time.
constexpr int kWalkDescriptors = 24;

}  // namespace clarimond::platform
