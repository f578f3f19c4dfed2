// A whole-tree walk spread over the shared pool, for finders that visit every file below
// some roots (duplicates, large and old files).
//
// - Symbolic links are never followed, neither in the tree nor at a root: a link is reported
//   as a link. Every folder is opened with no link allowed anywhere on its path below the root.
// - The number of open descriptors stays bounded whatever the depth: one per root plus a few
//   per worker. Folders are listed whole and closed before their children are visited.
// - After the stop token is set no further entry is reported (an entry whose report had already
//   begun on another worker finishes), and walkTree returns with stopped = true.
// - Entries are reported in no particular order, from several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Descriptor.h"
#include "platform/core/Error.h"
#include "platform/core/StopToken.h"
#include "platform/fs/FileSystem.h"

namespace clarimond::platform {

struct WalkEntry {
    const ResourceValues& values;  // valid during the callback only
    size_t rootIndex;              // which of the roots the entry lies below
    int level;                     // 1 for a root's direct children; 0 for a root that is no folder
    // The folder the entry lies in, as a number unique within one walk: root i is folder i,
    // every other folder gets its number when it is reported (its own id below). A finder can
    // thus keep a tree of names (parent number + name) instead of a full path per entry.
    uint32_t folder = 0;
    uint32_t id = 0;  // a folder's own number (what its entries carry as folder); 0 otherwise
};

struct WalkOptions {
    bool skipHidden = false;  // neither report nor enter items whose name starts with a dot
    // Called (on any worker) for each folder after it is reported; true keeps the walk out of
    // it. Must be thread-safe.
    std::function<bool(const WalkEntry&)> pruneFolder;
    StopToken stop;
    unsigned threads = 0;  // 0: the number of processors
};

struct WalkSummary {
    uint64_t entries = 0;       // entries reported
    bool stopped = false;       // the stop token ended the walk early
    std::vector<Error> errors;  // folders that could not be opened or read, roots that are missing
};

// Walks below every root. A root that is a folder is not reported itself; a root that is not a
// folder (a file, a link) is reported with level 0. onEntry must be thread-safe. Blocks until
// the walk ends; the caller's thread takes part in it.
WalkSummary walkTree(const std::vector<std::string>& roots, const WalkOptions& options,
                     const std::function<void(const WalkEntry&)>& onEntry);

// A folder a walk saw, opened again to read many of its files: the folder is opened below root
// with no symbolic link on the way (as the walk opens it), and each file relative to it, so a
// file costs one name lookup instead of a whole path. A file is never opened through a link,
// and a FIFO or device swapped in since the walk never blocks the read.
class FolderReader {
  public:
    // rel: the folder below root ("" for root itself).
    FolderReader(const std::string& root, const std::string& rel);
    int error() const { return error_; }  // the errno of opening the folder; 0 when open

    struct Range {
        uint64_t offset = 0;
        uint64_t length = 0;  // with toEnd: the size expected (a hint for read-ahead)
        bool toEnd = false;   // read on to the end of the file, whatever its size now
    };
    // Reads the ranges of the file name in order and hands each block to take. Returns 0, an
    // errno, or ECANCELED when stop was set between blocks; bytesRead counts what take got.
    int read(const std::string& name, const Range* ranges, size_t count,
             const std::function<void(const unsigned char*, size_t)>& take, const StopToken& stop,
             uint64_t& bytesRead) const;

  private:
    UniqueFd fd_;
    int error_ = 0;
};

}  // namespace clarimond::platform
