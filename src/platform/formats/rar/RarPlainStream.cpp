/*
 * Turns a RAR4 or RAR5 archive whose entries or headers are AES-encrypted into an unencrypted
 * archive of the same format, produced in chunks on demand. scanArchive first walks the headers
 * without a password to find the version, the signature's offset, and the encryption and volume
 * flags. makePlainStream then builds a Rar5Stream or Rar4Stream positioned just past the
 * signature. Each stream's next() alternates between step(), which reads one block header,
 * decrypts it if needed and emits a rewritten header, and passData(), which copies or decrypts the
 * data area that follows. Keys come from a shared KeyCache, so a salt that repeats across entries
 * is derived once, and each file entry passed on appends an EntryCheck for the caller's own CRC
 * check.
 */
#include "platform/formats/rar/RarPlainStream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace clarimond::platform::rar {

// Memoized by the (salt, kdfCount) pair, so the slow derivation runs once per distinct pair; the
// returned reference stays valid because std::map never moves existing elements on insert.
const Rar5Keys& KeyCache::rar5(const std::array<unsigned char, 16>& salt, int kdfCount) {
    auto key = std::make_pair(salt, kdfCount);
    auto it = rar5_.find(key);
    if (it == rar5_.end()) it = rar5_.emplace(key, deriveRar5Keys(password_, salt, kdfCount)).first;
    return it->second;
}

// Same memoization as rar5, keyed by the 8-byte salt alone.
const Rar3Keys& KeyCache::rar3(const std::array<unsigned char, 8>& salt) {
    auto it = rar3_.find(salt);
    if (it == rar3_.end()) it = rar3_.emplace(salt, deriveRar3Keys(password_, salt)).first;
    return it->second;
}

namespace {

// Caps each data read at 1 MiB, so a large entry is handed out over several next() calls instead
// of being buffered whole; being a multiple of 16, it also keeps every chunk of encrypted data on
// a cipher-block boundary.
constexpr size_t kChunk = 1 << 20;

URKError err(URKErrorCode code, std::string message) { return {code, std::move(message)}; }

// Reads exactly size bytes at offset; false when the file ends first or cannot be read.
bool readAt(int fd, uint64_t offset, void* out, size_t size) {
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
        // A signal interrupted the read before any byte arrived: retry at the same offset.
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of file, so a partial read still counts as failure.
        if (n <= 0) return false;
        p += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Unlike readAt, a short read is not an error: returns how many bytes arrived, 0 when offset is at
// or past the end.
size_t readSome(int fd, uint64_t offset, void* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n =
            pread(fd, static_cast<char*>(out) + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// Rounds up to the AES block size: 21 gives 32, 32 stays 32, 0 stays 0.
uint64_t roundUp16(uint64_t n) { return (n + 15) / 16 * 16; }
// Little-endian: bytes 0x34 0x12 at at give 0x1234.
uint16_t u16(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) |
                                 (static_cast<unsigned char>(s[at + 1]) << 8));
}
uint32_t u32(const std::string& s, size_t at) {
    return getU32(reinterpret_cast<const unsigned char*>(s.data() + at));
}
void setU16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xff);
    s[at + 1] = static_cast<char>(v >> 8);
}
void setU32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
// RAR4 headers carry the low 16 bits of the CRC-32 of everything after the CRC field.
uint16_t rar4HeaderCrc(const std::string& h) {
    // Skips the two CRC bytes themselves; callers only pass headers of at least 7 bytes.
    return static_cast<uint16_t>(crc32(0, h.data() + 2, h.size() - 2) & 0xffff);
}

// A plain (unencrypted) RAR5 header at offset.
std::optional<std::string> readPlainRar5Header(int fd, uint64_t offset, URKError* error) {
    char start[16];
    // Only up to 16 bytes go to rar5HeaderLength to learn the full length; a file ending sooner
    // yields fewer bytes and rar5HeaderLength decides.
    size_t n = readSome(fd, offset, start, sizeof start);
    bool damaged = false;
    auto length = rar5HeaderLength(std::string_view(start, n), &damaged);
    if (!length) {
        *error = err(URKErrorCode::badArchive, "the archive is damaged (a block header)");
        return std::nullopt;
    }
    std::string header(*length, '\0');
    // The whole header is read again from its start, so the returned string begins with the bytes
    // already peeked.
    if (!readAt(fd, offset, header.data(), header.size())) {
        *error = err(URKErrorCode::badArchive, "the archive ends inside a block header");
        return std::nullopt;
    }
    return header;
}

}  // namespace

std::optional<ArchiveFacts> scanArchive(int fd, URKError* error) {
    // A self-extracting archive carries a program before the signature.
    std::string head(4 << 20, '\0');
    // Only the first 4 MiB are searched; a signature placed further in reports "not a RAR
    // archive".
    head.resize(readSome(fd, 0, head.data(), head.size()));
    ArchiveFacts f;
    // Both signatures share this 6-byte prefix; the full 8-byte or 7-byte comparison below tells
    // the versions apart.
    size_t at = head.find(std::string_view("Rar!\x1a\x07", 6));
    if (at != std::string::npos && head.compare(at, 8, kRar5Signature) == 0) {
        f.version = 5;
    } else if (at != std::string::npos && head.compare(at, 7, kRar4Signature) == 0) {
        f.version = 4;
    } else {
        *error = err(URKErrorCode::badArchive, "not a RAR archive");
        return std::nullopt;
    }
    // The offset of the signature itself; makePlainStream adds the signature length to start
    // reading headers.
    f.start = at;

    if (f.version == 5) {
        uint64_t pos = at + 8;
        for (;;) {
            auto header = readPlainRar5Header(fd, pos, error);
            if (!header) return std::nullopt;
            auto b = parseRar5Header(*header);
            if (!b) {
                *error =
                    err(URKErrorCode::badArchive, "the archive is damaged (a header checksum)");
                return std::nullopt;
            }
            // Nothing past a crypt block can be read without the password, so the scan stops with
            // both encryption flags set.
            if (b->type == kCryptBlock) {
                f.headersEncrypted = true;
                f.dataEncrypted = true;
                return f;
            }
            if (b->type == kMainBlock && (b->archiveFlags & 0x01)) f.multiVolume = true;
            if (b->type == kFileBlock) {
                if (b->encryption) f.dataEncrypted = true;
                if (b->flags & (kSplitBefore | kSplitAfter)) f.multiVolume = true;
            }
            if (b->type == kEndBlock) break;
            // The next header follows this header and its data: a 40-byte header with 1000 data
            // bytes at 8 moves pos to 1048.
            pos += header->size() + b->dataSize;
        }
        return f;
    }

    uint64_t pos = at + 7;
    for (;;) {
        std::string h(7, '\0');
        size_t n = readSome(fd, pos, h.data(), 7);
        if (n == 0) break;  // some writers leave out the end block
        if (n < 7) {
            *error = err(URKErrorCode::badArchive, "the archive ends inside a block header");
            return std::nullopt;
        }
        // Every header starts with 7 bytes: CRC at 0, type at 2, flags at 3, total header size at
        // 5.
        uint8_t type = static_cast<uint8_t>(h[2]);
        uint16_t flags = u16(h, 3), size = u16(h, 5);
        // Flag 0x8000 means a 4-byte data size follows at offset 7, so such a header needs at
        // least 11 bytes.
        if (size < 7 || ((flags & 0x8000) && size < 11)) {
            *error = err(URKErrorCode::badArchive, "the archive is damaged (a block header)");
            return std::nullopt;
        }
        h.resize(size);
        if (!readAt(fd, pos, h.data(), size)) {
            *error = err(URKErrorCode::badArchive, "the archive ends inside a block header");
            return std::nullopt;
        }
        uint64_t dataSize = (flags & 0x8000) ? u32(h, 7) : 0;
        // In a block of type 0x73, flag 0x01 is read as multi-volume and 0x80 as encrypted
        // headers, after which the scan cannot go on.
        if (type == 0x73) {
            if (flags & 0x01) f.multiVolume = true;
            if (flags & 0x80) {
                f.headersEncrypted = true;
                f.dataEncrypted = true;
                return f;
            }
        } else if (type == 0x74 || type == 0x7a) {
            if (size < 32) {
                *error = err(URKErrorCode::badArchive, "the archive is damaged (a file header)");
                return std::nullopt;
            }
            // Types 0x74 and 0x7a always carry a data size at 7, and its high 32 bits at 32 when
            // flag 0x100 is set.
            dataSize = u32(h, 7);
            if ((flags & 0x100) && size >= 36) dataSize |= static_cast<uint64_t>(u32(h, 32)) << 32;
            // Only type 0x74 entries count toward dataEncrypted and multiVolume.
            if (type == 0x74 && (flags & 0x04)) f.dataEncrypted = true;
            if (type == 0x74 && (flags & 0x03)) f.multiVolume = true;
        } else if (type == 0x7b) {
            break;
        }
        // e.g. a 48-byte header with 1000 data bytes at 7 moves pos to 1055.
        pos += size + dataSize;
    }
    return f;
}

namespace {

// Shared by both formats: the pending output, and the data area being passed on.
class StreamBase : public PlainStream {
  public:
    // pos is the first header's offset, just past the signature.
    StreamBase(int fd, uint64_t pos, KeyCache& keys) : fd_(fd), pos_(pos), keys_(keys) {}

    // Clears the previous output, so the bytes returned stay valid only until the next call. Loops
    // while nothing is pending, so a step that emits nothing, such as a skipped block, just leads
    // to another step.
    bool next(const void** data, size_t* size) override {
        out_.clear();
        while (out_.empty() && !failure_ && !done_) {
            if (dataLeft_ > 0)
                passData();
            else
                step();
        }
        *data = out_.data();
        *size = out_.size();
        // After the step that sets done_ the end header is still returned with true; the following
        // call finds done_ set, out_ empty, and returns false.
        return !out_.empty() && !failure_;
    }

  protected:
    virtual void step() = 0;

    void fail(URKErrorCode code, std::string message) {
        // The first failure wins, so the message names the original cause rather than a later
        // consequence.
        if (!failure_) failure_ = err(code, std::move(message));
    }

    // The next dataSize bytes of the archive are a data area; emitSize of them (after
    // decryption when cipher is set) are passed on.
    void beginData(uint64_t dataSize, uint64_t emitSize, std::unique_ptr<AesCbc> cipher) {
        // emitSize may be below dataSize: the surplus is still read, and decrypted, but dropped.
        dataLeft_ = dataSize;
        emitLeft_ = emitSize;
        cipher_ = std::move(cipher);
        // A zero-length area cannot yield any bytes to emit.
        if (dataSize == 0 && emitSize > 0) fail(URKErrorCode::badArchive, "the archive is damaged");
    }
    // Only moves the read position; no bytes are read.
    void skipData(uint64_t dataSize) { pos_ += dataSize; }

    // Checks only that a password was given; whether it is right is decided where keys are
    // compared or headers fail to parse.
    bool needPassword() {
        if (!keys_.password().empty()) return true;
        fail(URKErrorCode::missingPassword, "the archive is protected by a password");
        return false;
    }

    int fd_;
    uint64_t pos_;
    KeyCache& keys_;
    std::string out_;
    bool done_ = false;

  private:
    void passData() {
        // At most kChunk bytes per call; the rest of the area waits for later next() calls.
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(dataLeft_, kChunk));
        buffer_.resize(chunk);
        auto* p = reinterpret_cast<unsigned char*>(buffer_.data());
        if (!readAt(fd_, pos_, p, chunk)) {
            fail(URKErrorCode::badArchive, "the archive ends inside a file's data");
            return;
        }
        // Decrypts in place; the same cipher object carries the CBC chain from one chunk to the
        // next.
        if (cipher_ && !cipher_->update(p, chunk, p)) {
            fail(URKErrorCode::badArchive, "the archive is damaged (encrypted data)");
            return;
        }
        // e.g. a 32-byte area with emitLeft_ 21 appends 21 bytes and drops the 11 padding bytes.
        size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, emitLeft_));
        out_.append(buffer_.data(), n);
        emitLeft_ -= n;
        dataLeft_ -= chunk;
        pos_ += chunk;
        // The area is finished, so its cipher is dropped before the next header.
        if (dataLeft_ == 0) cipher_.reset();
    }

    uint64_t dataLeft_ = 0;
    uint64_t emitLeft_ = 0;
    std::unique_ptr<AesCbc> cipher_;
    std::string buffer_;
};

class Rar5Stream : public StreamBase {
  public:
    using StreamBase::StreamBase;

  private:
    // The first call emits only the signature; each later call handles one block.
    void step() override {
        if (!started_) {
            started_ = true;
            out_.assign(kRar5Signature);
            return;
        }
        auto b = readHeader();
        if (!b) return;
        switch (b->type) {
            case kCryptBlock:
                // Emits nothing itself; from here on every header is read in its encrypted form.
                beginHeaderEncryption(*b);
                break;
            case kMainBlock: {
                if (b->archiveFlags & 0x01) {
                    fail(URKErrorCode::unsupported, "split archives (volumes) are not supported");
                    return;
                }
                std::string fields;
                // Of the archive flags only bit 0x04 is carried into the rebuilt main header.
                putVint(fields, b->archiveFlags & 0x04);  // keep "solid"
                out_ = buildRar5Header(kMainBlock, 0, fields, {}, std::nullopt);
                break;
            }
            case kFileBlock:
                passFile(*b);
                break;
            case kEndBlock: {
                std::string fields;
                putVint(fields, 0);
                // Rebuilt with zero flags; done_ makes next() stop once this header is returned.
                out_ = buildRar5Header(kEndBlock, 0, fields, {}, std::nullopt);
                done_ = true;
                break;
            }
            default:
                // Service blocks (comments, quick-open data, ...) are not needed to extract.
                skipData(b->dataSize);
                break;
        }
    }

    // Returns the plain header and moves pos_ past it; in encrypted mode each header is a 16-byte
    // IV followed by the header padded to 16 bytes.
    std::optional<Rar5Block> readHeader() {
        std::string header;
        if (!headerKey_) {
            URKError e;
            auto h = readPlainRar5Header(fd_, pos_, &e);
            if (!h) {
                fail(e.code, e.message);
                return std::nullopt;
            }
            header = std::move(*h);
            pos_ += header.size();
        } else {
            unsigned char iv[16];
            std::string block(16, '\0');
            auto* p = reinterpret_cast<unsigned char*>(block.data());
            if (!readAt(fd_, pos_, iv, 16) || !readAt(fd_, pos_ + 16, p, 16)) {
                fail(URKErrorCode::badArchive, "the archive ends inside a block header");
                return std::nullopt;
            }
            // Each encrypted header has its own IV, so a fresh cipher is made per header.
            AesCbc cipher(headerKey_->data(), 32, iv, false);
            cipher.update(p, 16, p);
            bool damaged = false;
            // The first decrypted block is enough to learn the header's length.
            auto length = rar5HeaderLength(block, &damaged);
            if (!length) {
                wrongOrDamaged();
                return std::nullopt;
            }
            // e.g. length 45 gives total 48: 32 more bytes are read from pos_+32, and pos_
            // advances by 16+48 = 64.
            uint64_t total = roundUp16(*length);
            block.resize(total);
            p = reinterpret_cast<unsigned char*>(block.data());
            if (total > 16 && (!readAt(fd_, pos_ + 32, p + 16, total - 16) ||
                               !cipher.update(p + 16, total - 16, p + 16))) {
                fail(URKErrorCode::badArchive, "the archive ends inside a block header");
                return std::nullopt;
            }
            // Drops the padding after the header's real length.
            header = block.substr(0, *length);
            pos_ += 16 + total;
        }
        auto b = parseRar5Header(header);
        if (!b) {
            // Under a header key a parse failure most likely means a wrong key, unless a check
            // value already confirmed it.
            if (headerKey_)
                wrongOrDamaged();
            else
                fail(URKErrorCode::badArchive, "the archive is damaged (a header checksum)");
        }
        return b;
    }

    // Once the check value matched, the key is known to be right, so a bad header must be damage.
    void wrongOrDamaged() {
        if (headerCheckPassed_)
            fail(URKErrorCode::badArchive, "the archive is damaged (an encrypted header)");
        else
            fail(URKErrorCode::badPassword, "wrong password (or a damaged archive)");
    }

    void beginHeaderEncryption(const Rar5Block& b) {
        const Rar5Encryption& e = *b.encryption;
        if (headerKey_) {
            fail(URKErrorCode::badArchive, "the archive is damaged (two encryption headers)");
            return;
        }
        // The cap is checked before deriving, since the derivation cost grows with kdfCount.
        if (e.kdfCount > kMaxKdfCount) {
            fail(URKErrorCode::unsupported, "the archive asks for an unreasonably slow key");
            return;
        }
        if (!needPassword()) return;
        const Rar5Keys& k = keys_.rar5(e.salt, e.kdfCount);
        // The check value is used only when present and accepted by rar5CheckIsSound; otherwise a
        // wrong password shows up later as a header that fails to parse.
        if (e.hasCheck && rar5CheckIsSound(e.check)) {
            if (k.check != e.check) {
                fail(URKErrorCode::badPassword, "wrong password");
                return;
            }
            headerCheckPassed_ = true;
        }
        headerKey_ = k.key;
    }

    void passFile(const Rar5Block& b) {
        if (b.flags & (kSplitBefore | kSplitAfter)) {
            fail(URKErrorCode::unsupported, "split archives (volumes) are not supported");
            return;
        }
        EntryCheck check;
        check.mtimeNanoseconds = b.mtimeNanoseconds;
        // Directories never get a CRC check, even when the flag is set.
        if ((b.fileFlags & kFileHasCrc) && !b.isDirectory()) {
            check.crcPresent = true;
            check.crc = b.dataCrc;
        }
        if (!b.encryption) {
            // An unencrypted entry goes on verbatim, header and data alike.
            out_ = b.header;
            checks_.push_back(check);
            beginData(b.dataSize, b.dataSize, nullptr);
            return;
        }
        const Rar5Encryption& e = *b.encryption;
        if (e.kdfCount > kMaxKdfCount) {
            fail(URKErrorCode::unsupported, "the archive asks for an unreasonably slow key");
            return;
        }
        if (!needPassword()) return;
        const Rar5Keys& k = keys_.rar5(e.salt, e.kdfCount);
        if (e.hasCheck && rar5CheckIsSound(e.check) && k.check != e.check) {
            // An archive may hold entries under different passwords: say which one failed.
            fail(URKErrorCode::badPassword,
                 "wrong password for \"" + b.name + "\"" +
                     (opened_ ? " (the entries before it opened with this password)" : ""));
            return;
        }
        // Set by the first encrypted entry that passes the check or has none, for the message of a
        // later mismatch.
        opened_ = true;
        // CBC data must fill whole 16-byte blocks.
        if (b.dataSize % 16) {
            fail(URKErrorCode::badArchive, "the archive is damaged (encrypted data size)");
            return;
        }
        Rar5Block plain = b;
        check.encrypted = true;
        check.tweaked = e.tweakedChecksums;
        check.hashKey = k.hashKey;
        // The stored CRC is not left in the plain header; EntryCheck hands it to the extractor
        // instead.
        plain.fileFlags &= ~static_cast<uint64_t>(kFileHasCrc);
        std::string extra;
        // The encryption record is always dropped; the hash record is dropped when its values are
        // tweaked.
        for (const auto& r : b.extras) {
            if (r.type == kExtraEncryption) continue;
            if (r.type == kExtraHash && e.tweakedChecksums) continue;
            extra += r.bytes;
        }
        // Stored data is passed on without the padding encryption added; compressed data
        // keeps it (the decoder stops at its own end).
        uint64_t emit = b.dataSize;
        // Stored data keeps only its real size: 21 bytes stored in a 32-byte area emit 21.
        // Directories and stored entries of unknown size emit the whole area.
        if (b.method() == 0 && !b.isDirectory() && !(b.fileFlags & kFileSizeUnknown)) {
            if (b.unpackedSize > b.dataSize) {
                fail(URKErrorCode::badArchive, "the archive is damaged (a stored file's size)");
                return;
            }
            emit = b.unpackedSize;
        } else if (b.method() != 0) {
            emit = compressedEnd(b.dataSize, k.key, e.iv).value_or(b.dataSize);
        }
        out_ = buildRar5Header(kFileBlock, b.flags, rar5FileFields(plain), extra, emit);
        checks_.push_back(check);
        // Data decryption uses the entry's own key and IV, independent of the header key.
        beginData(b.dataSize, emit, std::make_unique<AesCbc>(k.key.data(), 32, e.iv.data(), false));
    }

    // Encrypted compressed data is padded to the cipher's block size, and the decoder would
    // read the padding as one more block (a solid archive fails on it). The data really ends
    // where the block marked as the file's last ends. The block headers are found by
    // decrypting only the cipher blocks that hold them: CBC decrypts any block from the one
    // before it. nullopt when the walk does not hold together (damage, or a wrong password
    // without a check value): the data then goes on whole and the decoder or the checksum
    // reports it.
    std::optional<uint64_t> compressedEnd(uint64_t dataSize,
                                          const std::array<unsigned char, 32>& key,
                                          const std::array<unsigned char, 16>& iv) {
        // Decrypts n bytes at offset at of the data area without decrypting what precedes them:
        // the ciphertext block before the first covered block serves as the chain value. The
        // 32-byte buffer covers at most two blocks, enough for n up to 5, e.g. at 14 and n 5 gives
        // blocks 0 and 1, 32 bytes.
        auto decryptAt = [&](uint64_t at, unsigned char* out, size_t n) {
            const uint64_t first = at / 16, last = (at + n - 1) / 16;
            std::array<unsigned char, 32> buffer{};
            std::array<unsigned char, 16> chain = iv;
            const size_t size = static_cast<size_t>(last - first + 1) * 16;
            // The data's first cipher block chains from the entry's IV instead of a preceding
            // block.
            if (first > 0 && !readAt(fd_, pos_ + (first - 1) * 16, chain.data(), 16)) return false;
            if (!readAt(fd_, pos_ + first * 16, buffer.data(), size)) return false;
            AesCbc cipher(key.data(), 32, chain.data(), false);
            if (!cipher.update(buffer.data(), size, buffer.data())) return false;
            std::memcpy(out, buffer.data() + (at - first * 16), n);
            return true;
        };
        uint64_t at = 0;
        // Each block: flags, a check byte, its size in 1 to 3 bytes, then that many bytes.
        for (int blocks = 0; at + 3 <= dataSize && blocks < (1 << 20); ++blocks) {
            unsigned char h[5];
            const size_t n = static_cast<size_t>(std::min<uint64_t>(5, dataSize - at));
            if (!decryptAt(at, h, n)) return std::nullopt;
            const unsigned flags = h[0];
            // Bits 3 and 4 plus one give the byte count of the size field; a value of 3 gives 4
            // and is rejected.
            const size_t sizeBytes = ((flags >> 3) & 3) + 1;
            if (sizeBytes > 3 || 2 + sizeBytes > n) return std::nullopt;
            uint32_t size = 0;
            for (size_t i = 0; i < sizeBytes; ++i)
                size |= static_cast<uint32_t>(h[2 + i]) << (8 * i);
            // The check byte is 0x5a XORed with the flags and each byte of the size; a mismatch
            // means the walk lost its place or the key is wrong.
            const unsigned check =
                0x5a ^ flags ^ (size & 0xff) ^ ((size >> 8) & 0xff) ^ ((size >> 16) & 0xff);
            if ((check & 0xff) != h[1]) return std::nullopt;
            // Next block start: e.g. at 0, a 2-byte size field and size 300 give 304.
            const uint64_t next = at + 2 + sizeBytes + size;
            if (next > dataSize) return std::nullopt;
            // Flag 0x40 marks the file's last block, so its end is where the data really ends.
            if (flags & 0x40) return next;
            at = next;
        }
        return std::nullopt;
    }

    bool started_ = false;
    // Set by the single crypt block; from then on readHeader decrypts every header.
    std::optional<std::array<unsigned char, 32>> headerKey_;
    bool headerCheckPassed_ = false;
    bool opened_ = false;  // an encrypted entry opened with the password
};

class Rar4Stream : public StreamBase {
  public:
    using StreamBase::StreamBase;

  private:
    // The first call emits only the signature; each later call handles one header.
    void step() override {
        if (!started_) {
            started_ = true;
            out_.assign(kRar4Signature);
            return;
        }
        auto h = readHeader();
        if (!h) return;
        const uint8_t type = static_cast<uint8_t>((*h)[2]);
        uint16_t flags = u16(*h, 3);
        switch (type) {
            case 0x73:
                if (flags & 0x01) {
                    fail(URKErrorCode::unsupported, "split archives (volumes) are not supported");
                    return;
                }
                // The emitted main header claims plain headers: flag 0x80 is cleared and the CRC
                // recomputed over the edited bytes.
                if (flags & 0x80) {
                    if (!needPassword()) return;
                    headersEncrypted_ = true;
                    setU16(*h, 3, flags & ~0x80);
                    setU16(*h, 0, rar4HeaderCrc(*h));
                }
                out_ = *h;
                break;
            case 0x74:
                passFile(*h);
                break;
            // Type 0x7b is passed on unchanged and ends the stream.
            case 0x7b:
                out_ = *h;
                done_ = true;
                break;
            default:
                // Other blocks and their data are left out of the output.
                skipData(otherDataSize(*h));
                break;
        }
    }

    // Follows the same size rules as scanArchive, so skipping stays in step with the layout that
    // scan accepted.
    static uint64_t otherDataSize(const std::string& h) {
        uint8_t type = static_cast<uint8_t>(h[2]);
        uint16_t flags = u16(h, 3);
        if (type == 0x7a && h.size() >= 32) {
            uint64_t size = u32(h, 7);
            if ((flags & 0x100) && h.size() >= 36) size |= static_cast<uint64_t>(u32(h, 32)) << 32;
            return size;
        }
        // Headers too short to hold a size field count as having no data.
        return (flags & 0x8000) && h.size() >= 11 ? u32(h, 7) : 0;
    }

    std::optional<std::string> readHeader() {
        if (!headersEncrypted_) {
            std::string h(7, '\0');
            size_t n = readSome(fd_, pos_, h.data(), 7);
            if (n == 0) {
                // No end block: finish the stream with one.
                out_ = std::string("\xc4\x3d\x7b\x00\x40\x07\x00", 7);
                done_ = true;
                return std::nullopt;
            }
            // A short header is left at size 0 so that both cases fail below.
            uint16_t size = n == 7 ? u16(h, 5) : 0;
            if (n < 7 || size < 7) {
                fail(URKErrorCode::badArchive, "the archive is damaged (a block header)");
                return std::nullopt;
            }
            h.resize(size);
            if (!readAt(fd_, pos_, h.data(), size)) {
                fail(URKErrorCode::badArchive, "the archive ends inside a block header");
                return std::nullopt;
            }
            pos_ += size;
            return h;
        }
        // Encrypted layout: an 8-byte salt, then the header padded to 16 bytes.
        std::array<unsigned char, 8> salt;
        std::string block(16, '\0');
        auto* p = reinterpret_cast<unsigned char*>(block.data());
        if (!readAt(fd_, pos_, salt.data(), 8) || !readAt(fd_, pos_ + 8, p, 16)) {
            // The end block may be missing here too.
            if (readSome(fd_, pos_, p, 1) == 0) {
                out_ = std::string("\xc4\x3d\x7b\x00\x40\x07\x00", 7);
                done_ = true;
            } else {
                fail(URKErrorCode::badArchive, "the archive ends inside a block header");
            }
            return std::nullopt;
        }
        const Rar3Keys& k = keys_.rar3(salt);
        AesCbc cipher(k.key.data(), 16, k.iv.data(), false);
        // The decrypted size field is the first sign of a wrong key: a value below 7 cannot be a
        // header.
        cipher.update(p, 16, p);
        uint16_t size = u16(block, 5);
        if (size < 7) {
            fail(URKErrorCode::badPassword, "wrong password (or a damaged archive)");
            return std::nullopt;
        }
        uint64_t total = roundUp16(size);
        block.resize(total);
        p = reinterpret_cast<unsigned char*>(block.data());
        // The remaining blocks start at pos_+24, after the salt and the first 16 bytes.
        if (total > 16 && (!readAt(fd_, pos_ + 24, p + 16, total - 16) ||
                           !cipher.update(p + 16, total - 16, p + 16))) {
            fail(URKErrorCode::badArchive, "the archive ends inside a block header");
            return std::nullopt;
        }
        block.resize(size);
        // A matching CRC on the decrypted header confirms the key.
        if (rar4HeaderCrc(block) != u16(block, 0)) {
            fail(URKErrorCode::badPassword, "wrong password (or a damaged archive)");
            return std::nullopt;
        }
        // e.g. a 45-byte header: 8 + 48 = 56 bytes consumed.
        pos_ += 8 + total;
        return block;
    }

    // Takes the header by copy because the encrypted case rewrites it.
    void passFile(std::string h) {
        uint16_t flags = u16(h, 3);
        if (h.size() < 32) {
            fail(URKErrorCode::badArchive, "the archive is damaged (a file header)");
            return;
        }
        if (flags & 0x03) {
            fail(URKErrorCode::unsupported, "split archives (volumes) are not supported");
            return;
        }
        // When flag 0x100 is set, the high words of the sizes sit at 32 and 36, pushing the name
        // to 40.
        size_t nameAt = (flags & 0x100) ? 40 : 32;
        uint16_t nameSize = u16(h, 26);
        if (nameAt + nameSize > h.size()) {
            fail(URKErrorCode::badArchive, "the archive is damaged (a file header)");
            return;
        }
        uint64_t dataSize = u32(h, 7), unpacked = u32(h, 11);
        if (flags & 0x100) {
            dataSize |= static_cast<uint64_t>(u32(h, 32)) << 32;
            unpacked |= static_cast<uint64_t>(u32(h, 36)) << 32;
        }
        // Only all three of bits 0xe0 set mark a directory.
        const bool directory = (flags & 0xe0) == 0xe0;
        EntryCheck check;
        check.crcPresent = !directory;
        check.crc = u32(h, 16);
        if (!(flags & 0x04)) {
            out_ = h;
            checks_.push_back(check);
            beginData(dataSize, dataSize, nullptr);
            return;
        }
        // Bytes 24 and 25 hold the version and method values compared below.
        const uint8_t version = static_cast<uint8_t>(h[24]);
        const uint8_t method = static_cast<uint8_t>(h[25]);
        size_t saltAt = nameAt + nameSize;
        // The salt must follow the name (flag 0x400) and the version must be at least 29; other
        // encrypted entries are refused.
        if (!(flags & 0x400) || version < 29 || saltAt + 8 > h.size()) {
            fail(URKErrorCode::unsupported,
                 "the archive uses the encryption of RAR 2.0 or older, which is not supported");
            return;
        }
        if (!needPassword()) return;
        if (dataSize % 16) {
            fail(URKErrorCode::badArchive, "the archive is damaged (encrypted data size)");
            return;
        }
        std::array<unsigned char, 8> salt;
        std::memcpy(salt.data(), h.data() + saltAt, 8);
        const Rar3Keys& k = keys_.rar3(salt);
        check.encrypted = true;
        // The salt is removed and its flags cleared, and the size rewritten, so the header
        // describes a plain entry of its new length.
        h.erase(saltAt, 8);
        flags &= ~(0x04 | 0x400);
        setU16(h, 3, flags);
        setU16(h, 5, static_cast<uint16_t>(h.size()));
        uint64_t emit = dataSize;
        // Method byte 0x30 is treated as stored: only the real size is emitted and the header's
        // data size is set to match.
        if (method == 0x30 && !directory) {
            if (unpacked > dataSize) {
                fail(URKErrorCode::badArchive, "the archive is damaged (a stored file's size)");
                return;
            }
            emit = unpacked;
            setU32(h, 7, static_cast<uint32_t>(emit));
            if (flags & 0x100) setU32(h, 32, static_cast<uint32_t>(emit >> 32));
        }
        // The CRC is recomputed last, after every edit to the header.
        setU16(h, 0, rar4HeaderCrc(h));
        out_ = h;
        checks_.push_back(check);
        beginData(dataSize, emit, std::make_unique<AesCbc>(k.key.data(), 16, k.iv.data(), false));
    }

    bool started_ = false;
    bool headersEncrypted_ = false;
};

}  // namespace

// Headers start right after the signature: 8 bytes for RAR5, 7 for RAR4, the lengths scanArchive
// compared.
std::unique_ptr<PlainStream> makePlainStream(int fd, const ArchiveFacts& facts, KeyCache& keys) {
    if (facts.version == 5) return std::make_unique<Rar5Stream>(fd, facts.start + 8, keys);
    return std::make_unique<Rar4Stream>(fd, facts.start + 7, keys);
}

}  // namespace clarimond::platform::rar
