// Shared by the archive tests: the built CreateRAR tool, a sample tree with awkward names, a
// snapshot of a folder to compare trees, and the peer extractors when installed.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/system/CommandRunner.h"

namespace clarimond::test {

inline std::string createRarPath() { return CLARIMOND_BINARY_DIR "/apps/CreateRAR/CreateRAR"; }

// Runs CreateRAR with args; a password, when given, goes to its standard input.
platform::CommandResult runCreateRAR(const std::vector<std::string>& args,
                                     const std::optional<std::string>& stdinPassword = {});

// Fills folder with: names with blanks and non-ASCII letters, an empty file, an empty
// folder, a nested folder, a relative link inside, and a file of a few hundred kilobytes.
void makeSampleTree(const std::string& folder);

// Every entry beneath folder by relative path: "dir", "file <size> <crc32>" or "link <target>"
// (links are not followed).
std::map<std::string, std::string> snapshot(const std::string& folder);

// Extracts with unar or bsdtar into dest when the tool is installed; nullopt when it is not,
// else whether it succeeded.
std::optional<bool> extractWithUnar(const std::string& archive, const std::string& dest,
                                    const std::string& password = {});
std::optional<bool> extractWithBsdtar(const std::string& archive, const std::string& dest);

// A stored RAR5 archive written entry by entry, for shapes a writer never makes (hostile names,
// links of every kind).
struct RawEntry {
    std::string name;
    std::string data;
    bool directory = false;
    std::string linkTarget;  // a Unix symbolic link when not empty (and hardLink false)
    bool hardLink = false;   // a hard link to linkTarget (which may be empty or ".")
};
std::string rawArchive(const std::vector<RawEntry>& entries);

// The archives of libarchive's test suite kept under tests/fixtures/rar (see the LICENSE there).
inline std::string rarFixture(const std::string& name) {
    return CLARIMOND_SOURCE_DIR "/tests/fixtures/rar/" + name;
}

}  // namespace clarimond::test
