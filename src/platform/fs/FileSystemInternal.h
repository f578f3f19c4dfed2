// Pieces of the file-system layer shared by its walkers; not for use outside src/platform.
#pragma once

#include <string>
#include <vector>

#include "platform/fs/FileSystem.h"

namespace clarimond::platform::detail {

// Reads the item name inside the folder open at dirfd, without following a link, into v.
// v.name must already hold name (hidden and package flags come from it); v.path is left alone.
// Returns 0 or the errno.
int readResourceValuesAt(int dirfd, const char* name, ResourceValues& v);

// The names of a path's components in order, "" and "." left out.
std::vector<std::string> pathComponents(const std::string& path);

// Tells the test hook of setEntryHook that a walker enumerated one entry.
void entryEnumerated();

}  // namespace clarimond::platform::detail
