// How every path-taking operation of the helper reaches the path a client named: through one
// of the places the operation may reach (the served user's home folder first, then system
// folders), resolved beneath that place's descriptor without following any link, and never
// when a Debian package owns the item or anything beneath it. What is reached is the open
// folder holding the item and the item's name; the operation acts on those descriptors only.
#pragma once

#include <string>
#include <vector>

#include "platform/fs/ConfinedPath.h"
#include "platform/system/Layout.h"

namespace clarimond::helper {

struct Reach {
    // The served user's home folder: anything below it is walked from it, since every folder
    // there is the user's to swap for a link.
    std::string home;
    // System folders (each lying in folders only root may change); a path is walked from the
    // deepest one it lies below.
    std::vector<std::string> systemFolders;
};

struct ReachedItem {
    platform::UniqueFd folder;  // the folder holding the item
    std::string name;           // the item's name in it
    std::string place;          // the place it was reached from
    std::string refusal;        // why it was not reached; empty when it was
    bool ok() const { return refusal.empty(); }
};

// Reaches path for removal or overwriting under reach (see above); layout names dpkg's lists.
ReachedItem reachItem(const std::string& path, const Reach& reach, const platform::Layout& layout);

}  // namespace clarimond::helper
