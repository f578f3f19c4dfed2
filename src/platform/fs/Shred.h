// Overwriting a file in place before it is unlinked, so that what it held cannot be read back
// through the file system: neither through another hard link of the same inode nor by opening
// the name again. What the storage keeps beneath the file system (an SSD's remapped blocks, a
// copy-on-write file system's old extents, snapshots, backups) is out of reach of any program.
//
// Thread-safety: free functions, safe on any number of threads at once (the random bytes come
// from the kernel).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace clarimond::platform {

// What one pass writes over the whole file.
enum class ShredFill { Random, Zeros, Ones };

// The passes in order. The default: one pass of random bytes, then one of zeros, so the file
// reads as zeros afterwards and nothing hints at what it was.
std::vector<ShredFill> defaultShredPasses();
// "random,zeros" style text (names: random, zeros, ones; separated by commas; 1 to
// kMaxShredPasses of them). nullopt when the text is not such a list.
std::optional<std::vector<ShredFill>> parseShredPasses(const std::string& text);
std::string shredPassesText(const std::vector<ShredFill>& passes);
inline constexpr size_t kMaxShredPasses = 35;

struct ShredRules {
    std::vector<ShredFill> passes = defaultShredPasses();
    // A file with more than one hard link is overwritten only when owned by this user: its
    // other names may lie anywhere, and overwriting through this name would change them too.
    // A file with one name is overwritten whoever owns it. nullopt: no such check.
    std::optional<uid_t> linkedFilesOwnedBy;
    // Every file must be owned by this user; another's is refused untouched. nullopt: any.
    std::optional<uid_t> ownedBy;
};

struct ShredOutcome {
    std::string error;  // empty on success
    int code = 0;       // the errno of the failure (0 on success)
    int64_t size = 0;   // bytes overwritten (the file's size)
    bool ok() const { return error.empty(); }
};

// Shreds the regular file at path: absolute, without "..". Every folder on the way is opened
// from "/" with O_NOFOLLOW, so a symbolic link anywhere on the path refuses the file (ELOOP)
// and nothing is written. The file itself is opened without following a link and without
// truncating; each pass overwrites its whole length and is flushed to disk (fsync). The file
// is then renamed to a random name of the same length in its folder (never replacing another
// entry) and unlinked, and the folder is flushed. A link, folder, FIFO or device is refused
// untouched. Fails, leaving the file in place, when any step before the unlink fails.
ShredOutcome shredFileNoFollow(const std::string& path, const ShredRules& rules = {});

// The same for the file name in the folder open at dirFd (not consumed), which the caller
// reached without following links; shown names the file in messages.
ShredOutcome shredFileAt(int dirFd, const std::string& name, const std::string& shown,
                         const ShredRules& rules = {});

}  // namespace clarimond::platform
