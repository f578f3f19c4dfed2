// A RAR archive with its encryption removed, produced piece by piece as a reader asks for it
// (the extractor hands it to libarchive). Internal to the platform layer.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/formats/rar/RarFormat.h"
#include "platform/formats/rar/URKArchive.h"

namespace clarimond::platform::rar {

// Keys already derived for the current password, by salt (derivation is slow on purpose).
class KeyCache {
  public:
    explicit KeyCache(std::string password) : password_(std::move(password)) {}
    const std::string& password() const { return password_; }
    const Rar5Keys& rar5(const std::array<unsigned char, 16>& salt, int kdfCount);
    const Rar3Keys& rar3(const std::array<unsigned char, 8>& salt);

  private:
    std::string password_;
    std::map<std::pair<std::array<unsigned char, 16>, int>, Rar5Keys> rar5_;
    std::map<std::array<unsigned char, 8>, Rar3Keys> rar3_;
};

// What the extractor checks itself for one file entry: libarchive does not check the CRC of
// stored files, and an encrypted file's CRC cannot be handed on in plain form.
struct EntryCheck {
    bool crcPresent = false;
    uint32_t crc = 0;  // as stored
    bool tweaked = false;
    std::array<unsigned char, 32> hashKey{};
    bool encrypted = false;
    // libarchive reads only whole seconds of the modification time.
    long mtimeNanoseconds = 0;
    bool matches(uint32_t actualCrc) const {
        if (!crcPresent) return true;
        return (tweaked ? rar5TweakCrc(actualCrc, hashKey) : actualCrc) == crc;
    }
};

// Facts about an archive learnt without a password.
struct ArchiveFacts {
    int version = 0;     // 4 or 5
    uint64_t start = 0;  // offset of the signature (after a self-extractor stub)
    bool headersEncrypted = false;
    bool dataEncrypted = false;
    bool multiVolume = false;
};
// Reads the block structure of the archive open at fd. nullopt with error when it is not a
// RAR archive or its headers are damaged.
std::optional<ArchiveFacts> scanArchive(int fd, URKError* error);

class PlainStream {
  public:
    virtual ~PlainStream() = default;
    // The next bytes of the plain archive: false at its end (size 0) or on failure (then
    // failure() is set).
    virtual bool next(const void** data, size_t* size) = 0;
    const std::optional<URKError>& failure() const { return failure_; }
    // One element per file entry the stream has produced so far, in order.
    const std::vector<EntryCheck>& checks() const { return checks_; }

  protected:
    std::optional<URKError> failure_;
    std::vector<EntryCheck> checks_;
};

// fd stays owned by the caller and must outlive the stream.
std::unique_ptr<PlainStream> makePlainStream(int fd, const ArchiveFacts& facts, KeyCache& keys);

}  // namespace clarimond::platform::rar
