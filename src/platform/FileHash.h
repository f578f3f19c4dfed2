// Digests of files, read in one streaming pass with a large buffer so a big file costs about
// what the hash tools of the system take.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/StopToken.h"

namespace clarimond::platform {

enum class DigestKind { MD5, SHA512 };

// Lowercase hexadecimal digest of the regular file at path (a final link is followed; a pipe,
// device or folder gives nullopt, as does a read error or a stop).
std::optional<std::string> fileDigest(const std::string& path, DigestKind kind,
                                      const StopToken& stop = {});
// The digest of bytes held in memory.
std::string dataDigest(std::string_view data, DigestKind kind);

// The duplicate finder's names for the two digests.
inline std::optional<std::string> md5HashOfFileAtPath(const std::string& path) {
    return fileDigest(path, DigestKind::MD5);
}
inline std::optional<std::string> SHA512HashOfFileAtPath(const std::string& path) {
    return fileDigest(path, DigestKind::SHA512);
}

}  // namespace clarimond::platform
