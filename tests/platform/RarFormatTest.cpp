/*
 * Tests the RAR helpers in the rar namespace directly: variable-length integers, building and
 * parsing RAR5 headers, RAR5 key derivation and the AES-CBC wrapper. Headers are checked against
 * fixed byte images and against their own parse. Parsing must reject any single flipped bit and a
 * missing final byte. Key derivation is compared with reference values, and AesCbc must keep its
 * chain across calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/formats/rar/RarFormat.h"

namespace clarimond::platform::rar {
namespace {

// Lowercase hex, two digits per byte.
std::string hex(std::string_view s) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}
// Hex of a fixed-size byte array, used for keys and check values.
template <size_t N>
std::string hex(const std::array<unsigned char, N>& a) {
    return hex(std::string_view(reinterpret_cast<const char*>(a.data()), N));
}

// Stores seven bits per byte, lowest group first, with the high bit set while more bytes follow.
// 300 is binary 1 0010 1100, so its low seven bits 0x2c become 0xac, and the remainder 2 follows
// as 0x02. UINT64_MAX needs ten bytes, the last holding the single top bit.
TEST(RarFormat, VariableLengthIntegersRoundTrip) {
    struct Case {
        uint64_t value;
        const char* bytes;
    } cases[] = {{0, "00"},     {127, "7f"},       {128, "8001"},
                 {300, "ac02"}, {16384, "808001"}, {UINT64_MAX, "ffffffffffffffffff01"}};
    for (const auto& c : cases) {
        std::string out;
        putVint(out, c.value);
        EXPECT_EQ(hex(out), c.bytes) << c.value;
        EXPECT_EQ(vintSize(c.value), out.size());
        size_t pos = 0;
        // getVint advances pos past the bytes it read.
        EXPECT_EQ(getVint(out, pos), c.value);
        EXPECT_EQ(pos, out.size());
    }
    // Too long, or cut short.
    size_t pos = 0;
    // Eleven continuation bytes exceed the ten bytes a 64-bit value needs.
    EXPECT_FALSE(getVint(std::string(11, '\x80'), pos));
    pos = 0;
    // Both bytes ask for another byte, and the input ends.
    EXPECT_FALSE(getVint("\x80\x80", pos));
}

// Headers as other readers of the format accept them: a stored file "a.txt" of "abc" and a
// folder "d".
TEST(RarFormat, BuildsFileAndFolderHeadersOtherReadersAccept) {
    Rar5Block f;
    f.fileFlags = kFileHasTime | kFileHasCrc;
    f.unpackedSize = 3;
    f.attributes = 0100644;
    f.mtime = 1700000000;
    f.dataCrc = crc32("abc");
    f.hostOS = kHostUnix;
    f.name = "a.txt";
    // The last argument to buildRar5Header is the data size, here the 3 bytes of "abc"; the parse
    // test below reads it back as dataSize.
    EXPECT_EQ(hex(buildRar5Header(kFileBlock, 0, rar5FileFields(f), {}, 3)),
              "bd0212cd180202030603a4830200f15365c2412435000105612e747874");

    Rar5Block d;
    d.fileFlags = kFileIsDirectory | kFileHasTime;
    d.attributes = 040755;
    d.mtime = 1700000000;
    d.hostOS = kHostUnix;
    d.name = "d";
    // A folder has no CRC flag and no data, so its data size is 0.
    std::string header = buildRar5Header(kFileBlock, 0, rar5FileFields(d), {}, 0);
    EXPECT_EQ(hex(header), "23957df1100202000300ed830100f1536500010164");
}

TEST(RarFormat, ParsesWhatItBuildsAndRefusesDamage) {
    // An encryption record with every field set to a distinct value, so the parsed copy shows that
    // each field survived.
    Rar5Encryption e;
    e.kdfCount = 15;
    for (int i = 0; i < 16; ++i) e.salt[i] = static_cast<unsigned char>(i), e.iv[i] = 0xa0 + i;
    e.hasCheck = true;
    e.check[3] = 7;
    e.tweakedChecksums = true;
    Rar5Block f;
    f.fileFlags = kFileHasTime | kFileHasCrc;
    f.unpackedSize = 5;
    f.mtime = 42;
    f.dataCrc = 0xdeadbeef;
    f.name = "dir/ünï";
    std::string h = buildRar5Header(kFileBlock, 0, rar5FileFields(f), rar5EncryptionRecord(e), 16);
    // Returns the parsed block, or nothing when the header is damaged or cut.
    auto b = parseRar5Header(h);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->type, kFileBlock);
    EXPECT_EQ(b->dataSize, 16u);
    EXPECT_EQ(b->name, "dir/ünï");
    EXPECT_EQ(b->dataCrc, 0xdeadbeefu);
    EXPECT_EQ(b->mtime, 42u);
    ASSERT_TRUE(b->encryption);
    EXPECT_EQ(b->encryption->salt, e.salt);
    EXPECT_EQ(b->encryption->iv, e.iv);
    EXPECT_EQ(b->encryption->check, e.check);
    EXPECT_TRUE(b->encryption->tweakedChecksums);

    bool damaged = false;
    // The header announces its own length, which must equal the number of bytes built.
    EXPECT_EQ(rar5HeaderLength(h, &damaged), h.size());
    // Flipping the low bit of any byte, the CRC and size fields included, must make parsing fail.
    for (size_t i = 0; i < h.size(); ++i) {
        std::string bad = h;
        bad[i] ^= 0x01;
        EXPECT_FALSE(parseRar5Header(bad)) << "flipped byte " << i;
    }
    // A header one byte short must fail too.
    EXPECT_FALSE(parseRar5Header(h.substr(0, h.size() - 1)));
}

// The key, hash key and check value are PBKDF2-HMAC-SHA256 at 2^n, 2^n+16 and 2^n+32 rounds
// (reference values from Python's hashlib for 16, 32 and 48 rounds).
TEST(RarFormat, DerivesRar5KeysFromOnePbkdf2Chain) {
    std::array<unsigned char, 16> salt;
    for (int i = 0; i < 16; ++i) salt[i] = static_cast<unsigned char>(i);
    // A log count of 4 gives 16, 32 and 48 rounds.
    Rar5Keys k = deriveRar5Keys("päss", salt, 4);
    EXPECT_EQ(hex(k.key), "f8ab16870a28f1c2a8fe11a35053952608fc34e357d6599f909f923899b26ebb");
    EXPECT_EQ(hex(k.hashKey), "80ac9aa62ebb630c1f5a63631f6de3e0bf566d6242af92dc1225b9ca5c51d130");
    EXPECT_TRUE(rar5CheckIsSound(k.check));
    // The check folds the third value to 8 bytes.
    const char* v = "d9170462e96f32df56d3bea85c91afd239a3f1782f058d4f79d5c50468d4692d";
    unsigned char folded[8] = {};
    // XORs the 32-byte reference into 8 bytes: byte i goes to folded[i & 7], so bytes 0, 8, 16 and
    // 24 combine into folded[0].
    for (int i = 0; i < 32; ++i) folded[i & 7] ^= std::stoi(std::string(v + 2 * i, 2), nullptr, 16);
    EXPECT_EQ(hex(std::string_view(reinterpret_cast<const char*>(k.check.data()), 8)),
              hex(std::string_view(reinterpret_cast<const char*>(folded), 8)));
    // A different password must change the check value.
    EXPECT_NE(deriveRar5Keys("pass", salt, 4).check, k.check);
}

TEST(RarFormat, AesCbcRoundTripsAcrossCalls) {
    // Only the first byte of the key and of the IV is non-zero; the rest are zero.
    unsigned char key[32] = {1}, iv[16] = {2};
    std::string plain(64, 'x');
    std::string enc = plain;
    AesCbc e(key, 32, iv, true);
    auto* p = reinterpret_cast<unsigned char*>(enc.data());
    ASSERT_TRUE(e.update(p, 32, p));
    // The second call continues the chain from the first, so decrypting all 64 bytes in one call
    // must restore the plaintext.
    ASSERT_TRUE(e.update(p + 32, 32, p + 32));
    // The plaintext is all 'x', so equal first blocks would mean each block was encrypted on its
    // own.
    EXPECT_NE(enc.substr(0, 16), enc.substr(16, 16));  // chained, not block by block
    AesCbc d(key, 32, iv, false);
    ASSERT_TRUE(d.update(p, 64, p));
    EXPECT_EQ(enc, plain);
    // 15 bytes is not a whole block, so update refuses it.
    EXPECT_FALSE(d.update(p, 15, p));
}

}  // namespace
}  // namespace clarimond::platform::rar
