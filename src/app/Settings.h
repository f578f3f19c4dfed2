// The settings a person changes from a front end: the duplicate finder's smallest size
// ("DuplicateLitmitSize", kilobytes, integers only), the similar-picture level, the places
// excluded from every tool, and the time of the last clean. Reading and writing them, and the check
// of what was typed, live here so that every front end applies the same rules.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/UserDefaults.h"

namespace clarimond::app {

// What a person reads when the smallest size typed is not an integer (a key of the tables).
inline constexpr const char* kIntegerOnly = "The number entered can only be an integer";

// The smallest duplicate size typed, in kilobytes: decimal digits only (surrounding blanks are
// ignored), no sign, no unit, and small enough to count in bytes. nullopt otherwise.
std::optional<int64_t> duplicateLimitFromText(const std::string& text);

// The stored smallest duplicate size in kilobytes, or the scanner's default.
int64_t duplicateLimitKilobytes(
    platform::UserDefaults& defaults = platform::UserDefaults::standard());

// Stores the smallest duplicate size and applies it to the scanner at once. Returns a message
// when it cannot be stored; empty on success.
std::string saveDuplicateLimit(
    int64_t kilobytes, platform::UserDefaults& defaults = platform::UserDefaults::standard());

// Stores the similar-picture level (a distance of 0 to 64) and applies it at once.
std::string saveSimilarityLevel(
    int64_t level, platform::UserDefaults& defaults = platform::UserDefaults::standard());

// The places excluded from every tool, stored as an array of absolute paths: nothing at or
// below them is scanned or removed. Saving applies the list at once, with extra (this run's
// own exclusions, such as the command line's --exclude) added.
inline constexpr const char* kExcludedPathsKey = "ExcludedPaths";
std::vector<std::string> storedExclusions(
    platform::UserDefaults& defaults = platform::UserDefaults::standard());
std::string saveExclusions(const std::vector<std::string>& paths,
                           platform::UserDefaults& defaults = platform::UserDefaults::standard());
// Applies the stored list and extra to every tool for this run.
void applyExclusions(const std::vector<std::string>& extra = {},
                     platform::UserDefaults& defaults = platform::UserDefaults::standard());

// The folders and files the junk clean always offers ("Custom Folders"): a folder's contents
// go, the folder stays; a file goes itself. Stored as an array of absolute paths like the
// excluded places; saving applies the list at once.
inline constexpr const char* kCustomFoldersKey = "CustomCleanPaths";
std::vector<std::string> storedCustomFolders(
    platform::UserDefaults& defaults = platform::UserDefaults::standard());
// Stores paths unless one may not be cleaned: then nothing is stored and the answer names the
// path and why (a string-table key after "PATH: ").
std::string saveCustomFolders(
    const std::vector<std::string>& paths,
    platform::UserDefaults& defaults = platform::UserDefaults::standard());
void applyCustomFolders(platform::UserDefaults& defaults = platform::UserDefaults::standard());
// Why path may not be cleaned on request (a string-table key), or empty.
std::string customFolderRefusal(const std::string& path);

// The time of the last clean that removed something, when one was recorded.
inline constexpr const char* kLastCleanKey = "LastCleanDate";
std::optional<std::chrono::system_clock::time_point> lastCleanTime(
    platform::UserDefaults& defaults = platform::UserDefaults::standard());
std::string recordClean(std::chrono::system_clock::time_point when,
                        platform::UserDefaults& defaults = platform::UserDefaults::standard());

}  // namespace clarimond::app
