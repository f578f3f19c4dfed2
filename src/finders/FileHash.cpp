/*
 * Computes hex digests of whole files through the platform digest routine; the MD5 and SHA-512
 * entry points both delegate to one shared helper.
 */
#include "finders/FileHash.h"

namespace clarimond {

std::string FileHash::hashOfFileAtPath(const std::string& path,
                                       platform::DigestAlgorithm algorithm) {
    // An empty path returns an empty string without calling the digest routine.
    if (path.empty()) return {};
    return platform::digestFile(path, algorithm).hex;
}

std::string FileHash::md5HashOfFileAtPath(const std::string& path) {
    return hashOfFileAtPath(path, platform::DigestAlgorithm::MD5);
}

std::string FileHash::SHA512HashOfFileAtPath(const std::string& path) {
    return hashOfFileAtPath(path, platform::DigestAlgorithm::SHA512);
}

}  // namespace clarimond
