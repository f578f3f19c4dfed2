// Removal for code that runs with more rights than the user who asked: no symbolic link is
// followed anywhere on the way, so a link planted in a path cannot redirect the removal.
#pragma once

#include <string>

namespace clarimond::platform {

// True when path is absolute and has no ".." component.
bool isConfinedAbsolutePath(const std::string& path);

// Empties the directory open at fd (fd is consumed) without following any link inside it.
// Returns 0, or the first errno met; what could be removed is removed either way.
int emptyDirectoryNoFollow(int fd);

// Removes the file, link or folder (with everything beneath) at path. Every parent component
// is opened with O_NOFOLLOW, so a link among them fails the removal; a link as the last
// component is removed itself, never its target. Refuses relative paths and "..".
// Returns an empty string on success, else a message.
std::string removeItemNoFollow(const std::string& path);

}  // namespace clarimond::platform
