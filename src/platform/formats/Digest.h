// Streaming digests of bytes and files: MD5 and SHA-512 for identities shown to users and
// stored, and XXH3-128, a fast non-cryptographic hash, for pre-filters such as grouping
// candidate duplicates. Results are lowercase hex.
//
// Thread safety: a Digest object is used by one thread at a time; the free functions may run
// on any number of threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/core/StopToken.h"

namespace clarimond::platform {

enum class DigestAlgorithm { MD5, SHA512, XXH3_128 };

// Number of bytes of a digest (16, 64, 16).
size_t digestLength(DigestAlgorithm algorithm);

// An incremental digest: update() any number of times, then hex() once. After hex() the
// object starts over, ready for new input.
class Digest {
  public:
    explicit Digest(DigestAlgorithm algorithm);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    DigestAlgorithm algorithm() const { return algorithm_; }
    void update(const void* data, size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // The digest of everything given since construction (or the last hex()), in lowercase hex.
    std::string hex();

  private:
    struct State;
    DigestAlgorithm algorithm_;
    std::unique_ptr<State> state_;
};

// Digest of a buffer, in lowercase hex.
std::string digestHex(DigestAlgorithm algorithm, std::string_view bytes);

// Which bytes of a file to digest.
struct FilePart {
    enum class Kind { Whole, First, Last, FirstAndLast };
    Kind kind = Kind::Whole;
    // Bytes, for First and Last; a file shorter than that is read whole. For FirstAndLast, the
    // first length bytes then the last length bytes (the whole file when it is at most twice
    // that long), read through one open.
    uint64_t length = 0;

    static FilePart whole() { return {}; }
    static FilePart first(uint64_t n) { return {Kind::First, n}; }
    static FilePart last(uint64_t n) { return {Kind::Last, n}; }
    static FilePart firstAndLast(uint64_t n) { return {Kind::FirstAndLast, n}; }
};

struct FileDigest {
    std::string hex;         // empty on failure or stop
    uint64_t bytesRead = 0;  // how many bytes went into the digest
    Error error;             // set when the file could not be opened or read
    bool stopped = false;    // the stop token was set before the end
};

// Digests a part of the file at path. A symbolic link at path is not followed (ErrorCode::Loop).
// Reads in large blocks and tells the kernel the access is sequential; stop is checked
// between blocks, so a stop never waits for the rest of a large file.
FileDigest digestFile(const std::string& path, DigestAlgorithm algorithm,
                      FilePart part = FilePart::whole(), const StopToken& stop = {});

// The size of the blocks digestFile reads.
inline constexpr size_t kDigestReadBlock = size_t{1} << 20;

}  // namespace clarimond::platform
