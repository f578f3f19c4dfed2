// Digests of files shown to users and kept by other tools (file information, duplicates):
// lowercase hex, the empty text when the file cannot be read. Files are streamed, never held
// whole in memory; a symbolic link is not followed and a folder digests to the empty text.
//
// Thread-safety: class operations only; safe on any number of threads at once.
#pragma once

#include <string>

#include "platform/formats/Digest.h"

namespace clarimond {

class FileHash {
  public:
    // MD5: 32 hex characters.
    static std::string md5HashOfFileAtPath(const std::string& path);
    // SHA-512: 128 hex characters.
    static std::string SHA512HashOfFileAtPath(const std::string& path);
    // The shared worker: the digest of the file by the given algorithm, or "".
    static std::string hashOfFileAtPath(const std::string& path,
                                        platform::DigestAlgorithm algorithm);
};

}  // namespace clarimond
