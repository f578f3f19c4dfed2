// RAR archive building blocks shared by the archive writer and the extractor: the RAR 5.0 block
// layout (variable-length integers, block headers, file headers and their extra records), the
// RAR 5.0 and RAR 3.x key derivations, AES-CBC, and the CRC-32 every block carries.
//
// Everything here works on bytes in memory and never touches the file system. Parsers take
// hostile input: they check every length against the bytes present and return nullopt rather
// than read past the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clarimond::platform::rar {

inline constexpr std::string_view kRar5Signature{"Rar!\x1a\x07\x01\x00", 8};
inline constexpr std::string_view kRar4Signature{"Rar!\x1a\x07\x00", 7};
// Headers larger than this are refused as damage (readers of the format use the same bound).
inline constexpr uint64_t kMaxHeaderSize = 2 * 1024 * 1024;
// Key-derivation strengths above this (log2 of the PBKDF2 rounds) are refused: they would let
// an archive keep us busy for hours.
inline constexpr int kMaxKdfCount = 24;
// What the writer uses (the format's usual strength).
inline constexpr int kDefaultKdfCount = 15;

uint32_t crc32(uint32_t crc, const void* data, size_t size);
inline uint32_t crc32(std::string_view bytes) { return crc32(0, bytes.data(), bytes.size()); }

// Variable-length integer: 7 bits per byte, low first, 0x80 = more follow; at most 10 bytes.
void putVint(std::string& out, uint64_t value);
size_t vintSize(uint64_t value);
// Reads one at *pos, advancing it. nullopt when the bytes end first or it is too long.
std::optional<uint64_t> getVint(std::string_view bytes, size_t& pos);

void putU32(std::string& out, uint32_t v);
void putU64(std::string& out, uint64_t v);
uint32_t getU32(const unsigned char* p);

// Block types and flags of RAR 5.0.
enum Rar5BlockType : uint64_t {
    kMainBlock = 1,
    kFileBlock = 2,
    kServiceBlock = 3,
    kCryptBlock = 4,
    kEndBlock = 5,
};
enum Rar5HeaderFlag : uint64_t {
    kHasExtra = 0x01,
    kHasData = 0x02,
    kSkipIfUnknown = 0x04,
    kSplitBefore = 0x08,
    kSplitAfter = 0x10,
};
enum Rar5FileFlag : uint64_t {
    kFileIsDirectory = 0x01,
    kFileHasTime = 0x02,
    kFileHasCrc = 0x04,
    kFileSizeUnknown = 0x08,
};
enum Rar5ExtraType : uint64_t {
    kExtraEncryption = 0x01,
    kExtraHash = 0x02,
    kExtraTime = 0x03,
    kExtraVersion = 0x04,
    kExtraRedirection = 0x05,
};
enum Rar5HostOS : uint64_t { kHostWindows = 0, kHostUnix = 1 };

// The encryption record of a file, or the fields of an archive-encryption block.
struct Rar5Encryption {
    int kdfCount = kDefaultKdfCount;
    std::array<unsigned char, 16> salt{};
    std::array<unsigned char, 16> iv{};  // unused for the archive-encryption block
    bool hasCheck = false;
    std::array<unsigned char, 12> check{};
    bool tweakedChecksums = false;  // the CRC and hash depend on the password
};

struct Rar5ExtraRecord {
    uint64_t type = 0;
    std::string bytes;  // the whole record as stored, size field included
};

// One block header, decoded. For file and service blocks the file fields are filled in.
struct Rar5Block {
    uint64_t type = 0;
    uint64_t flags = 0;
    uint64_t dataSize = 0;  // bytes of the data area after the header
    std::string header;     // the whole header as stored (CRC field first)

    // Main block.
    uint64_t archiveFlags = 0;
    // Archive-encryption block, or a file's encryption record.
    std::optional<Rar5Encryption> encryption;
    // File and service blocks.
    uint64_t fileFlags = 0;
    uint64_t unpackedSize = 0;
    uint64_t attributes = 0;
    uint32_t mtime = 0;
    uint32_t mtimeNanoseconds = 0;  // from the time record, when it has them
    uint32_t dataCrc = 0;
    uint64_t compression = 0;
    uint64_t hostOS = 0;
    std::string name;
    std::vector<Rar5ExtraRecord> extras;
    // Redirection (link) record: its type (1 Unix symlink, 2 Windows symlink, 3 junction,
    // 4 hard link, 5 file copy) and target.
    uint64_t redirectionType = 0;
    std::string redirectionTarget;

    bool isDirectory() const { return fileFlags & kFileIsDirectory; }
    uint64_t method() const { return (compression >> 7) & 7; }
};

// How many bytes a header occupies given its first bytes (CRC, then the size vint): nullopt
// while fewer than 7 bytes (or the vint's bytes) are known, or when the size is out of range.
std::optional<size_t> rar5HeaderLength(std::string_view start, bool* damaged);
// Decodes a complete header (CRC field first). nullopt when its CRC does not match or a field
// runs past its end.
std::optional<Rar5Block> parseRar5Header(std::string_view header);

// Builds a header from its parts, with size and CRC filled in.
std::string buildRar5Header(uint64_t type, uint64_t flags, std::string_view typeFields,
                            std::string_view extraArea, std::optional<uint64_t> dataSize);
// The type-specific fields of a file or service block, as the block holds them.
std::string rar5FileFields(const Rar5Block& b);
std::string rar5EncryptionRecord(const Rar5Encryption& e);

// Keys of RAR 5.0 for one password and salt.
struct Rar5Keys {
    std::array<unsigned char, 32> key{};
    std::array<unsigned char, 32> hashKey{};
    std::array<unsigned char, 12> check{};  // 8 bytes and the first 4 of their SHA-256
};
Rar5Keys deriveRar5Keys(std::string_view password, const std::array<unsigned char, 16>& salt,
                        int kdfCount);
// Whether the stored check value is well formed (its last 4 bytes sum its first 8); a damaged
// one cannot tell a wrong password.
bool rar5CheckIsSound(const std::array<unsigned char, 12>& check);
// The CRC as stored for files with password-dependent checksums.
uint32_t rar5TweakCrc(uint32_t crc, const std::array<unsigned char, 32>& hashKey);

// RAR 3.x (the RAR4 format): AES-128 key and IV from a password and 8-byte salt.
struct Rar3Keys {
    std::array<unsigned char, 16> key{};
    std::array<unsigned char, 16> iv{};
};
Rar3Keys deriveRar3Keys(std::string_view passwordUtf8, const std::array<unsigned char, 8>& salt);

// AES-CBC without padding over whole 16-byte blocks; keeps its chain between calls.
class AesCbc {
  public:
    // key is 16 or 32 bytes.
    AesCbc(const unsigned char* key, size_t keyLength, const unsigned char* iv, bool encrypt);
    ~AesCbc();
    AesCbc(const AesCbc&) = delete;
    AesCbc& operator=(const AesCbc&) = delete;
    // size must be a multiple of 16; in and out may be the same buffer.
    bool update(const unsigned char* in, size_t size, unsigned char* out);

  private:
    void* ctx_;
};

void randomBytes(unsigned char* out, size_t size);

}  // namespace clarimond::platform::rar
