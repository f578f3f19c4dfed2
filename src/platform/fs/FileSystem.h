// The file system as the scanners see it: resource values of an item, a directory enumerator
// with the options the scanners use, folder sizes, and removal that never follows links.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/StopToken.h"

namespace clarimond::platform {

using TimePoint = std::chrono::system_clock::time_point;

struct ResourceValues {
    std::string path;
    std::string name;      // last path component
    int64_t fileSize = 0;  // logical size; 0 for directories
    bool isRegularFile = false;
    bool isDirectory = false;
    bool isSymbolicLink = false;
    bool isPackage = false;  // a directory shown as one file (by its bundle extension)
    bool isHidden = false;   // the name starts with a dot
    uint32_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    // Identity of the data: two entries with the same device and inode are one file (hard
    // links), whatever their paths.
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t linkCount = 0;                 // number of hard links (names) of the inode
    std::optional<TimePoint> creationDate;  // birth time; absent where not recorded
    std::optional<TimePoint> contentAccessDate;
    std::optional<TimePoint> contentModificationDate;
    std::optional<TimePoint> attributeModificationDate;

    std::string localizedName() const { return name; }
    // The icon resource that stands for the item ("folder", "package", or a MIME icon name).
    std::string effectiveIconName() const;
    // A human description of the type ("PNG image", "Folder"), from the MIME database.
    std::string localizedTypeDescription() const;
    // The date the item entered its folder: Linux keeps none, so the change time stands in.
    std::optional<TimePoint> addedToDirectoryDate() const { return attributeModificationDate; }
};

// Reads an item without following a symbolic link at path. nullopt when it cannot be read.
std::optional<ResourceValues> resourceValues(const std::string& path);

bool isBundleExtension(std::string_view name);
// Whether the current user may remove the item: its folder is writable and searchable, and a
// sticky folder's rule (only the owner of the item or of the folder) is met.
bool isDeletableFile(const std::string& path);
// The same rule in two steps, for walks that ask it of many items of one folder: the folder's
// side read once, then each item already read.
struct FolderRemovalRights {
    bool readable = false;  // the folder could be read; false: nothing in it is deletable
    bool writable = false;  // writable and searchable by the current user
    bool sticky = false;
    uid_t owner = 0;
};
FolderRemovalRights folderRemovalRights(const std::string& folder);
bool isDeletableIn(const ResourceValues& item, const FolderRemovalRights& folder);
bool fileExists(const std::string& path);       // without following a final link
bool isDirectoryPath(const std::string& path);  // without following a final link

class DirectoryEnumerator {
  public:
    enum Option : int {
        SkipsSubdirectoryDescendants = 1,
        SkipsPackageDescendants = 2,
        SkipsHiddenFiles = 4,
    };
    // Enumerates what lies below root (not root itself), depth first, parents before children.
    // Once stop is requested, next() enumerates nothing more and returns nullptr.
    DirectoryEnumerator(const std::string& root, int options, StopToken stop = {});
    ~DirectoryEnumerator();
    DirectoryEnumerator(const DirectoryEnumerator&) = delete;
    DirectoryEnumerator& operator=(const DirectoryEnumerator&) = delete;

    bool valid() const { return !frames_.empty() || started_; }
    // The next item, or nullptr at the end. The pointer stays valid until the next call.
    // Items whose values cannot be read are passed over.
    const ResourceValues* next();
    // Do not descend into the directory last returned.
    void skipDescendants() { descend_ = false; }
    // Depth of the item last returned: 1 for the root's direct children.
    int level() const { return level_; }
    // The folders it could not open (the root, or one it was to enter), with why; a missing
    // root among them as NotFound.
    const std::vector<Error>& errors() const { return errors_; }

  private:
    struct Frame;
    int options_;
    StopToken stop_;
    bool started_ = false;
    bool descend_ = false;
    int level_ = 0;
    ResourceValues current_;
    std::vector<std::unique_ptr<Frame>> frames_;
    std::vector<Error> errors_;
};

// Sum of the logical sizes of the regular files beneath path (hidden files and package
// contents included). Links are not followed; items that cannot be read count 0. A stop ends
// the recursion at once; complete (when given) then says false and the sum is partial.
int64_t totalFileSize(const std::string& path, const StopToken& stop = {},
                      bool* complete = nullptr);
// For tests and benchmarks: hook is called for every directory entry read by an enumerator
// or a folder-size recursion, on the reading thread. Null removes it.
void setEntryHook(void (*hook)());
// The logical size of one item (0 when it cannot be read).
int64_t itemFileSize(const std::string& path);

// Removes a file, a link (the link itself) or a folder with everything beneath, never
// following a link. Returns an empty string on success, else a message.
std::string removeItem(const std::string& path);

}  // namespace clarimond::platform
