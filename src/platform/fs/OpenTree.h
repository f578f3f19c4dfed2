// Opens a file or a folder tree with this process's own rights, without following a link at
// any level, for handing the open files to another process (the helper's NTFS copy).
#pragma once

#include <functional>
#include <string>

#include "platform/core/Descriptor.h"

namespace clarimond::platform {

struct OpenedItem {
    std::string relative;  // the picked item's own name, then "name/child/..."
    bool folder = false;
    UniqueFd fd;  // a file open for reading (none for a folder)
};

// Calls take for path and, when it is a folder, for everything below it (depth first, names
// sorted), each as opened; take returns false to stop the walk. Links, special files and what
// cannot be opened are left out. True when nothing was left out and the walk was not stopped.
bool openTreeNoFollow(const std::string& path, const std::function<bool(OpenedItem&)>& take);

}  // namespace clarimond::platform
