/*
 * Implements the RAR building blocks declared in the header, with zlib for CRC-32 and OpenSSL for
 * HMAC, SHA and AES. Reading goes through rar5HeaderLength, which says how many bytes a header
 * needs, then parseRar5Header, which checks the CRC and decodes the common fields, the type fields
 * and the extra records. Writing runs the other way: rar5FileFields and rar5EncryptionRecord
 * produce the pieces that buildRar5Header wraps with a size and a CRC. The key derivations share
 * no state, while AesCbc keeps one cipher context for its whole life so that the CBC chain carries
 * across its update calls.
 */
#include "platform/formats/rar/RarFormat.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <cstring>

namespace clarimond::platform::rar {

// zlib's crc32 takes a uInt length, so the buffer is fed in slices of at most 2^30 bytes. Passing
// an earlier result as crc continues a running CRC, and 0 starts a new one.
uint32_t crc32(uint32_t crc, const void* data, size_t size) {
    const auto* p = static_cast<const Bytef*>(data);
    uLong c = crc;
    while (size > 0) {
        uInt chunk = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
        c = ::crc32(c, p, chunk);
        p += chunk;
        size -= chunk;
    }
    return static_cast<uint32_t>(c);
}

// Example: 300 is written as 0xAC 0x02, the low seven bits 0x2C with the continue bit set, then
// the remaining 2. Because of the do-while, 0 still writes one byte, 0x00.
void putVint(std::string& out, uint64_t value) {
    do {
        unsigned char b = value & 0x7f;
        value >>= 7;
        if (value) b |= 0x80;
        out.push_back(static_cast<char>(b));
    } while (value);
}

// Counts the bytes putVint would write: 1 for 0 to 127, 2 for 300, and 10 for values that use bit
// 63.
size_t vintSize(uint64_t value) {
    size_t n = 1;
    while (value >>= 7) ++n;
    return n;
}

// Seven-bit groups are added low first, and ten bytes (shifts 0 to 63) are the most accepted. On
// failure pos has already moved past the bytes read, so callers must treat the whole buffer as
// bad.
std::optional<uint64_t> getVint(std::string_view bytes, size_t& pos) {
    uint64_t v = 0;
    for (int shift = 0; shift < 70; shift += 7) {
        if (pos >= bytes.size()) return std::nullopt;
        auto b = static_cast<unsigned char>(bytes[pos++]);
        if (shift == 63 && (b & 0x7e)) return std::nullopt;  // beyond 64 bits
        v |= static_cast<uint64_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) return v;
    }
    return std::nullopt;
}

void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void putU64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
// p[3] is widened before the 24-bit shift so that a byte of 0x80 or more is not shifted into an
// int's sign bit.
uint32_t getU32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The 4-byte CRC comes first, so the size vint starts at offset 4, and the result is 4 plus the
// vint's bytes plus the size. Example: a size byte of 0x21 gives pos 5 and a result of 38. A
// nullopt with damaged false means more bytes are needed. With damaged true the bytes can never
// form a header.
std::optional<size_t> rar5HeaderLength(std::string_view start, bool* damaged) {
    *damaged = false;
    size_t pos = 4;
    if (start.size() < 5) return std::nullopt;
    size_t before = pos;
    auto size = getVint(start, pos);
    if (!size) {
        // More than 3 bytes of size, or not enough bytes yet.
        if (start.size() >= 4 + 3) *damaged = true;
        return std::nullopt;
    }
    if (pos - before > 3 || *size == 0 || *size > kMaxHeaderSize) {
        *damaged = true;
        return std::nullopt;
    }
    return pos + *size;
}

namespace {

// Reads the file encryption record's body (after its type) or the archive-encryption fields.
bool parseEncryption(std::string_view b, size_t& pos, bool withIV, Rar5Encryption& e) {
    // version must be 0. The fixed part is one KDF-strength byte and a 16-byte salt, plus a
    // 16-byte IV when withIV is set, and flag 0x01 adds 12 check bytes. pos is left after the last
    // field, so the caller can go on reading from there.
    auto version = getVint(b, pos);
    auto flags = getVint(b, pos);
    if (!version || !flags || *version != 0) return false;
    if (pos + 1 + 16 + (withIV ? 16 : 0) > b.size()) return false;
    e.kdfCount = static_cast<unsigned char>(b[pos++]);
    std::memcpy(e.salt.data(), b.data() + pos, 16);
    pos += 16;
    if (withIV) {
        std::memcpy(e.iv.data(), b.data() + pos, 16);
        pos += 16;
    }
    e.hasCheck = *flags & 0x01;
    e.tweakedChecksums = *flags & 0x02;
    if (e.hasCheck) {
        if (pos + 12 > b.size()) return false;
        std::memcpy(e.check.data(), b.data() + pos, 12);
        pos += 12;
    }
    return true;
}

}  // namespace

// h must be exactly one header: the CRC covers every byte after the 4-byte CRC field, and the size
// vint must reach exactly the end of h. The extra area is the last extraSize bytes, and type
// fields are read from a view cut before it, so they can never run into it. Unknown types keep
// only the common fields.
std::optional<Rar5Block> parseRar5Header(std::string_view h) {
    if (h.size() < 6) return std::nullopt;
    uint32_t stored = getU32(reinterpret_cast<const unsigned char*>(h.data()));
    if (crc32(0, h.data() + 4, h.size() - 4) != stored) return std::nullopt;
    size_t pos = 4;
    auto size = getVint(h, pos);
    if (!size || pos + *size != h.size()) return std::nullopt;
    Rar5Block b;
    b.header = std::string(h);
    auto type = getVint(h, pos);
    auto flags = getVint(h, pos);
    if (!type || !flags) return std::nullopt;
    b.type = *type;
    b.flags = *flags;
    uint64_t extraSize = 0;
    if (b.flags & kHasExtra) {
        auto v = getVint(h, pos);
        if (!v) return std::nullopt;
        extraSize = *v;
    }
    if (b.flags & kHasData) {
        auto v = getVint(h, pos);
        if (!v) return std::nullopt;
        b.dataSize = *v;
    }
    // pos now sits at the type fields. Example: a 40-byte header with pos 8 and extraSize 11 puts
    // the extra area at bytes 29 to 39 and leaves bytes 8 to 28 for the type fields.
    if (extraSize > h.size() - pos) return std::nullopt;
    size_t extraStart = h.size() - extraSize;
    std::string_view fields = h.substr(0, extraStart);

    switch (b.type) {
        case kMainBlock: {
            auto f = getVint(fields, pos);
            if (!f) return std::nullopt;
            b.archiveFlags = *f;
            break;
        }
        case kCryptBlock: {
            Rar5Encryption e;
            if (!parseEncryption(fields, pos, false, e)) return std::nullopt;
            b.encryption = e;
            break;
        }
        case kFileBlock:
        case kServiceBlock: {
            // The 4-byte mtime and data CRC appear only when their file flags are set, so their
            // order here must match rar5FileFields.
            auto fileFlags = getVint(fields, pos);
            auto unpacked = getVint(fields, pos);
            auto attributes = getVint(fields, pos);
            if (!fileFlags || !unpacked || !attributes) return std::nullopt;
            b.fileFlags = *fileFlags;
            b.unpackedSize = *unpacked;
            b.attributes = *attributes;
            auto u = reinterpret_cast<const unsigned char*>(fields.data());
            if (b.fileFlags & kFileHasTime) {
                if (pos + 4 > fields.size()) return std::nullopt;
                b.mtime = getU32(u + pos);
                pos += 4;
            }
            if (b.fileFlags & kFileHasCrc) {
                if (pos + 4 > fields.size()) return std::nullopt;
                b.dataCrc = getU32(u + pos);
                pos += 4;
            }
            auto compression = getVint(fields, pos);
            auto host = getVint(fields, pos);
            auto nameLength = getVint(fields, pos);
            if (!compression || !host || !nameLength || *nameLength > fields.size() - pos)
                return std::nullopt;
            b.compression = *compression;
            b.hostOS = *host;
            b.name = std::string(fields.substr(pos, *nameLength));
            // The extra area: records of size, type and body.
            std::string_view extra = h.substr(extraStart);
            size_t ep = 0;
            // Each record's size vint counts its type and body but not itself. rec is cut at
            // recEnd, so reading one record cannot run into the next. Because rec starts where
            // extra starts, ep stays an offset into both. Every record, known or not, is kept
            // whole in extras so it can be written back unchanged.
            while (ep < extra.size()) {
                size_t recordStart = ep;
                auto recSize = getVint(extra, ep);
                // A size of zero is refused because a record must at least hold its type.
                if (!recSize || *recSize == 0 || *recSize > extra.size() - ep) return std::nullopt;
                size_t recEnd = ep + *recSize;
                std::string_view rec = extra.substr(0, recEnd);
                auto recType = getVint(rec, ep);
                if (!recType) return std::nullopt;
                if (*recType == kExtraEncryption && b.type == kFileBlock) {
                    Rar5Encryption e;
                    if (!parseEncryption(rec, ep, true, e)) return std::nullopt;
                    b.encryption = e;
                } else if (*recType == kExtraTime) {
                    // Unix seconds (or FILETIME) per time present, then nanoseconds for each.
                    auto tflags = getVint(rec, ep);
                    // Nanoseconds are used only when bits 0x01, 0x02 and 0x10 are all set. Bits
                    // 0x02, 0x04 and 0x08 each add one 4-byte time, and the mtime nanoseconds
                    // follow them. Example: tflags 0x13 gives times 1, so they are read at ep+4. A
                    // record that is too short, or a value of a billion or more, is ignored rather
                    // than failing the header.
                    if (tflags && (*tflags & 0x01) && (*tflags & 0x02) && (*tflags & 0x10)) {
                        int times = ((*tflags & 0x02) ? 1 : 0) + ((*tflags & 0x04) ? 1 : 0) +
                                    ((*tflags & 0x08) ? 1 : 0);
                        size_t nsAt = ep + 4 * static_cast<size_t>(times);
                        if (nsAt + 4 <= rec.size()) {
                            uint32_t ns =
                                getU32(reinterpret_cast<const unsigned char*>(rec.data() + nsAt));
                            if (ns < 1000000000u) b.mtimeNanoseconds = ns;
                        }
                    }
                } else if (*recType == kExtraRedirection && b.type == kFileBlock) {
                    // Reads the type, the flags and the target length, then the target bytes,
                    // which must lie within this record.
                    auto rtype = getVint(rec, ep);
                    auto rflags = getVint(rec, ep);
                    auto rlen = getVint(rec, ep);
                    if (!rtype || !rflags || !rlen || *rlen > rec.size() - ep) return std::nullopt;
                    b.redirectionType = *rtype;
                    b.redirectionTarget = std::string(rec.substr(ep, *rlen));
                }
                b.extras.push_back(
                    {*recType, std::string(extra.substr(recordStart, recEnd - recordStart))});
                // Moves on from recEnd even when fields of the record were left unread.
                ep = recEnd;
            }
            break;
        }
        default:
            break;
    }
    return b;
}

// kHasExtra and kHasData are recomputed from the arguments, whatever the caller passed, so the
// flags always agree with the fields present. The body is prefixed with its size vint, and the
// CRC-32 of size plus body goes in front, which is the form parseRar5Header checks. Example: a
// 20-byte body gets the size byte 0x14 and a CRC over 21 bytes.
std::string buildRar5Header(uint64_t type, uint64_t flags, std::string_view typeFields,
                            std::string_view extraArea, std::optional<uint64_t> dataSize) {
    flags &= ~static_cast<uint64_t>(kHasExtra | kHasData);
    if (!extraArea.empty()) flags |= kHasExtra;
    if (dataSize) flags |= kHasData;
    std::string body;
    putVint(body, type);
    putVint(body, flags);
    if (!extraArea.empty()) putVint(body, extraArea.size());
    if (dataSize) putVint(body, *dataSize);
    body.append(typeFields);
    body.append(extraArea);
    std::string sized;
    putVint(sized, body.size());
    sized += body;
    std::string out;
    putU32(out, crc32(sized));
    out += sized;
    return out;
}

// Mirrors the field order parseRar5Header reads, writing the mtime and CRC only when their flags
// are set. It reproduces stored bytes when the original vints were of minimal length.
std::string rar5FileFields(const Rar5Block& b) {
    std::string f;
    putVint(f, b.fileFlags);
    putVint(f, b.unpackedSize);
    putVint(f, b.attributes);
    if (b.fileFlags & kFileHasTime) putU32(f, b.mtime);
    if (b.fileFlags & kFileHasCrc) putU32(f, b.dataCrc);
    putVint(f, b.compression);
    putVint(f, b.hostOS);
    putVint(f, b.name.size());
    f += b.name;
    return f;
}

// Gives the file-record layout that parseEncryption reads with withIV set. The leading size counts
// the body only, type included.
std::string rar5EncryptionRecord(const Rar5Encryption& e) {
    std::string body;
    putVint(body, kExtraEncryption);
    putVint(body, 0);  // AES-256
    putVint(body, (e.hasCheck ? 0x01 : 0) | (e.tweakedChecksums ? 0x02 : 0));
    body.push_back(static_cast<char>(e.kdfCount));
    body.append(reinterpret_cast<const char*>(e.salt.data()), 16);
    body.append(reinterpret_cast<const char*>(e.iv.data()), 16);
    if (e.hasCheck) body.append(reinterpret_cast<const char*>(e.check.data()), 12);
    std::string out;
    putVint(out, body.size());
    return out + body;
}

Rar5Keys deriveRar5Keys(std::string_view password, const std::array<unsigned char, 16>& salt,
                        int kdfCount) {
    // PBKDF2 with one output block is a running XOR of HMAC rounds, so the three values the
    // format takes at 2^n, 2^n+16 and 2^n+32 rounds come from one pass.
    Rar5Keys k;
    // rounds is 2^kdfCount, so kdfCount must stay below 64. With kDefaultKdfCount that is 32768+32
    // HMACs.
    const uint64_t rounds = uint64_t{1} << kdfCount;
    unsigned char u[32], t[32];
    unsigned int len = 32;
    auto take = [&](uint64_t round) {
        if (round == rounds) std::memcpy(k.key.data(), t, 32);
        if (round == rounds + 16) std::memcpy(k.hashKey.data(), t, 32);
        if (round == rounds + 32) {
            unsigned char check8[8] = {};
            // Folds the 32 bytes into 8 by XOR-ing byte i into slot i mod 8, then appends the
            // first 4 bytes of their SHA-256, which is what rar5CheckIsSound tests.
            for (int i = 0; i < 32; ++i) check8[i & 7] ^= t[i];
            unsigned char digest[32];
            SHA256(check8, 8, digest);
            std::memcpy(k.check.data(), check8, 8);
            std::memcpy(k.check.data() + 8, digest, 4);
        }
    };
    // The first HMAC covers the salt followed by block index 1 as a big-endian 32-bit value. After
    // round r, t holds the XOR of every HMAC output so far.
    std::string first(reinterpret_cast<const char*>(salt.data()), 16);
    first += std::string("\0\0\0\1", 4);
    HMAC(EVP_sha256(), password.data(), static_cast<int>(password.size()),
         reinterpret_cast<const unsigned char*>(first.data()), first.size(), u, &len);
    std::memcpy(t, u, 32);
    take(1);
    for (uint64_t r = 2; r <= rounds + 32; ++r) {
        HMAC(EVP_sha256(), password.data(), static_cast<int>(password.size()), u, 32, u, &len);
        for (int i = 0; i < 32; ++i) t[i] ^= u[i];
        take(r);
    }
    return k;
}

// Only tests the stored value's own consistency, comparing the first 4 bytes of SHA-256 over bytes
// 0 to 7 with bytes 8 to 11. It does not involve the password.
bool rar5CheckIsSound(const std::array<unsigned char, 12>& check) {
    unsigned char digest[32];
    SHA256(check.data(), 8, digest);
    return std::memcmp(digest, check.data() + 8, 4) == 0;
}

// The CRC is hashed as 4 little-endian bytes under the hash key. The 32 digest bytes are then
// XOR-folded so that byte i lands in byte i mod 4 of the result.
uint32_t rar5TweakCrc(uint32_t crc, const std::array<unsigned char, 32>& hashKey) {
    unsigned char in[4] = {static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8),
                           static_cast<unsigned char>(crc >> 16),
                           static_cast<unsigned char>(crc >> 24)};
    unsigned char d[32];
    unsigned int len = 32;
    HMAC(EVP_sha256(), hashKey.data(), 32, in, 4, d, &len);
    uint32_t out = 0;
    for (int i = 0; i < 32; ++i) out ^= static_cast<uint32_t>(d[i]) << ((i & 3) * 8);
    return out;
}

// UTF-8 is decoded from the lead byte alone, without checking continuation bytes. A byte below
// 0xc0, or a lead byte whose sequence runs past the end, is taken as its own value. Code points of
// 0x10000 and up become surrogate pairs, and a pair that would pass 127 units ends the loop.
Rar3Keys deriveRar3Keys(std::string_view passwordUtf8, const std::array<unsigned char, 8>& salt) {
    // The password as UTF-16LE, at most 127 units.
    std::string seed;
    size_t units = 0;
    for (size_t i = 0; i < passwordUtf8.size() && units < 127;) {
        auto c = static_cast<unsigned char>(passwordUtf8[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xf0 && i + 3 < passwordUtf8.size()) {
            cp = ((c & 7) << 18) | ((passwordUtf8[i + 1] & 0x3f) << 12) |
                 ((passwordUtf8[i + 2] & 0x3f) << 6) | (passwordUtf8[i + 3] & 0x3f);
            n = 4;
        } else if (c >= 0xe0 && i + 2 < passwordUtf8.size()) {
            cp = ((c & 0xf) << 12) | ((passwordUtf8[i + 1] & 0x3f) << 6) |
                 (passwordUtf8[i + 2] & 0x3f);
            n = 3;
        } else if (c >= 0xc0 && i + 1 < passwordUtf8.size()) {
            cp = ((c & 0x1f) << 6) | (passwordUtf8[i + 1] & 0x3f);
            n = 2;
        }
        i += n;
        auto unit = [&](uint32_t u) {
            seed.push_back(static_cast<char>(u & 0xff));
            seed.push_back(static_cast<char>((u >> 8) & 0xff));
            ++units;
        };
        if (cp >= 0x10000) {
            if (units + 2 > 127) break;
            cp -= 0x10000;
            unit(0xd800 | (cp >> 10));
            unit(0xdc00 | (cp & 0x3ff));
        } else {
            unit(cp);
        }
    }
    seed.append(reinterpret_cast<const char*>(salt.data()), 8);

    Rar3Keys k;
    // Hashes 0x40000 repetitions of the seed, each followed by a 3-byte little-endian counter. At
    // every sixteenth of the way (i = 0, 0x4000, and so on) a copy of the context is finished, and
    // its byte 19, the last SHA-1 byte, becomes the next IV byte; ctx itself is left untouched.
    const uint32_t rounds = 0x40000;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int dl = 0;
    for (uint32_t i = 0; i < rounds; ++i) {
        EVP_DigestUpdate(ctx, seed.data(), seed.size());
        unsigned char counter[3] = {static_cast<unsigned char>(i),
                                    static_cast<unsigned char>(i >> 8),
                                    static_cast<unsigned char>(i >> 16)};
        EVP_DigestUpdate(ctx, counter, 3);
        if (i % (rounds / 16) == 0) {
            EVP_MD_CTX_copy_ex(copy, ctx);
            EVP_DigestFinal_ex(copy, d, &dl);
            k.iv[i / (rounds / 16)] = d[19];
        }
    }
    EVP_DigestFinal_ex(ctx, d, &dl);
    EVP_MD_CTX_free(copy);
    EVP_MD_CTX_free(ctx);
    // The key is the first 16 bytes of the final digest with each 4-byte word reversed: d[0..3]
    // becomes key[3..0].
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) k.key[w * 4 + b] = d[w * 4 + 3 - b];
    return k;
}

// A 16-byte key selects AES-128 and any other length AES-256. Padding is off, so output always
// matches input size. The context stays in ctx_, so the chain continues across update calls.
AesCbc::AesCbc(const unsigned char* key, size_t keyLength, const unsigned char* iv, bool encrypt) {
    auto* c = EVP_CIPHER_CTX_new();
    const EVP_CIPHER* cipher = keyLength == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    EVP_CipherInit_ex(c, cipher, nullptr, key, iv, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(c, 0);
    ctx_ = c;
}

AesCbc::~AesCbc() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(ctx_)); }

// EVP_CipherUpdate takes an int length, so work goes in slices of at most 2^30 bytes. With padding
// off, each slice of whole blocks must give back exactly as many bytes, and anything else is
// reported as failure.
bool AesCbc::update(const unsigned char* in, size_t size, unsigned char* out) {
    if (size % 16) return false;
    auto* c = static_cast<EVP_CIPHER_CTX*>(ctx_);
    while (size > 0) {
        int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
        int outLen = 0;
        if (EVP_CipherUpdate(c, out, &outLen, in, chunk) != 1 || outLen != chunk) return false;
        in += chunk;
        out += chunk;
        size -= chunk;
    }
    return true;
}

// RAND_bytes takes an int count. Because failure aborts, callers never receive partly filled
// output.
void randomBytes(unsigned char* out, size_t size) {
    if (RAND_bytes(out, static_cast<int>(size)) != 1) {
        // No entropy source is a broken system; refuse to go on with predictable salts.
        std::abort();
    }
}

}  // namespace clarimond::platform::rar
