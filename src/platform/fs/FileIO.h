// Whole-file reads and atomic writes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clarimond::platform {

std::optional<std::string> readWholeFile(const std::string& path);
// At most the first size bytes of a regular file (a link is not followed; a FIFO or device is
// refused without blocking). nullopt when it cannot be read.
std::optional<std::string> readFilePrefix(const std::string& path, size_t size);
// Files of /proc and /sys, which a --root tree may replace with anything: only a regular file is
// read (a FIFO or device is refused without blocking), and at most cap bytes of it (what lies
// beyond is left out). nullopt when it cannot be read.
std::optional<std::string> readSmallFile(const std::string& path, size_t cap);
// No /sys attribute is longer than a page; 64 KiB leaves room for any /proc line we read.
inline constexpr size_t kSmallFileCap = 64 * 1024;

// Small text files such as those of /proc and /sys (read with readSmallFile and kSmallFileCap):
// the content without surrounding blanks and line ends, or the decimal number it holds.
// nullopt when unreadable (or not a number).
std::string trimmedText(std::string text);
std::optional<std::string> readTrimmedFile(const std::string& path);
std::optional<int64_t> readNumberFile(const std::string& path);

// The names in a folder, sorted, without "." and ".."; empty when it cannot be read.
std::vector<std::string> directoryEntryNames(const std::string& folder);

// Writes to a temporary file beside path, flushes it to disk and renames it over path, so a
// reader sees either the old or the new content, never a mix. mode applies to the new file.
// Returns an empty string on success, else a message.
std::string writeFileAtomically(const std::string& path, std::string_view bytes,
                                mode_t mode = 0644);
// Creates path and its missing parents. Returns false when it still is not a directory.
bool makeDirectories(const std::string& path, mode_t mode = 0755);

}  // namespace clarimond::platform
