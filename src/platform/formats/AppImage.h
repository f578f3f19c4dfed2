// AppImage files: the Linux form of a self-contained application, one executable file.
#pragma once

#include <string>

namespace clarimond::platform {

// True for a regular file that is an AppImage: an ELF file with the AppImage mark "AI" and
// type 1 or 2 at offset 8, or a file whose name ends in ".AppImage" (any case).
bool isAppImage(const std::string& path);
// The name rule alone (for an entry that is gone and cannot be read any more).
bool hasAppImageName(const std::string& name);

}  // namespace clarimond::platform
