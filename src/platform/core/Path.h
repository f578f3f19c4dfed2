// Paths as text: the few rules that every caller needs, written once.
#pragma once

#include <set>
#include <string>

namespace clarimond::platform {

// Removes the trailing slashes of path; "/" stays "/", and "" stays "".
void trimTrailingSlashes(std::string& path);
std::string withoutTrailingSlashes(std::string path);

// True when absolute path lies strictly inside one of folders (absolute, without trailing
// slashes), found by walking path's parents rather than by comparing with each folder.
bool isInsideAny(const std::string& path, const std::set<std::string>& folders);

// A path typed on the command line as the program works with it: absolute (from the working
// folder), lexically normal ("a/./b/../c" is "a/c") and without a trailing slash. Empty when it
// cannot be made absolute (the working folder is gone).
std::string commandLinePath(const std::string& typed);

}  // namespace clarimond::platform
