// Watches one folder for entries that appear, go, are renamed in or out, or change, and reports
// them in batches on the main queue (the FSEvents stream's role). Only the folder's own entries
// are reported, not what happens deeper inside them. A folder that does not exist yet is waited
// for: when it appears, the entries it already holds are reported as created.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace clarimond::platform {

struct FolderEvent {
    enum Flag : uint32_t {
        created = 1,      // a new entry (made here, or present when the folder appeared)
        removed = 2,      // an entry was deleted
        movedIn = 4,      // an entry was renamed or moved into the folder
        movedOut = 8,     // an entry was renamed or moved out of the folder
        modified = 16,    // a file's content was written
        attributes = 32,  // permissions, times, owner or extended attributes changed
        isFolder = 64,    // the entry is a folder
    };
    std::string path;  // the entry's full path
    uint32_t flags = 0;
};

class FolderWatcher {
  public:
    using Handler = std::function<void(const std::vector<FolderEvent>& events)>;

    // handler runs on the main queue, never after stop() has returned.
    FolderWatcher(std::string folder, Handler handler);
    ~FolderWatcher();  // stops
    FolderWatcher(const FolderWatcher&) = delete;
    FolderWatcher& operator=(const FolderWatcher&) = delete;

    // Starts watching from now on. False (with error() telling why) when the kernel's watch
    // facility cannot be had; a missing folder is not an error.
    bool start();
    void stop();
    const std::string& folder() const { return folder_; }
    const std::string& error() const { return error_; }
    // True while the folder itself is watched (false while it is waited for).
    bool watchingFolder() const;

  private:
    struct State;
    std::string folder_;
    Handler handler_;
    std::string error_;
    std::shared_ptr<State> state_;
};

}  // namespace clarimond::platform
