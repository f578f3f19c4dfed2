// RAR4 (RAR 3.x) encryption: archives are built here block by block, as RAR 3.x lays them
// out, and read back through the extractor (which hands them to libarchive decrypted).
#include <gtest/gtest.h>

#include <fstream>

#include "platform/formats/rar/RarFormat.h"
#include "platform/formats/rar/URKArchive.h"
#include "support/TempDir.h"

namespace clarimond::platform {
namespace {

using namespace rar;

// Gives lowercase hex of n bytes, high nibble first; {0xc1, 0x7a} gives "c17a".
std::string hex(const unsigned char* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) out += std::string{d[p[i] >> 4], d[p[i] & 15]};
    return out;
}

// Reference values from an independent script of the same derivation.
TEST(Rar4Decryption, DerivesKeyAndIvFromPasswordAndSalt) {
    // Uses salt bytes 0 through 7. The password holds a non-ASCII letter, so the expected values
    // also pin down how such text enters the derivation.
    std::array<unsigned char, 8> salt;
    for (int i = 0; i < 8; ++i) salt[i] = static_cast<unsigned char>(i);
    Rar3Keys k = deriveRar3Keys("pässword", salt);
    EXPECT_EQ(hex(k.key.data(), 16), "c17a62c75e3a644bf05f98b4aa3ae247");
    EXPECT_EQ(hex(k.iv.data(), 16), "8e20c0f55198051827904e5c957e7fb0");
}

// Appends v little-endian: 0x1234 gives 0x34, then 0x12.
void put16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xff));
    s.push_back(static_cast<char>(v >> 8));
}
// Fills in SIZE and the 16-bit header CRC.
std::string finish(std::string h) {
    // SIZE sits at bytes 5 and 6, low byte first, so a header can be at most 65535 bytes.
    h[5] = static_cast<char>(h.size() & 0xff);
    h[6] = static_cast<char>(h.size() >> 8);
    // Takes the CRC-32 of everything after the two CRC bytes and keeps its low 16 bits. SIZE is
    // written first because the CRC covers it.
    uint16_t crc = static_cast<uint16_t>(crc32(0, h.data() + 2, h.size() - 2) & 0xffff);
    h[0] = static_cast<char>(crc & 0xff);
    h[1] = static_cast<char>(crc >> 8);
    return h;
}
// Zero-pads to a multiple of 16 and AES-CBC encrypts in place with the 16-byte key. 15 bytes
// become 16, 70003 bytes become 70016, and an empty file stays empty.
std::string encrypt(const std::string& plain, const Rar3Keys& k) {
    std::string out = plain;
    out.resize((out.size() + 15) / 16 * 16, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    AesCbc(k.key.data(), 16, k.iv.data(), true).update(p, out.size(), p);
    return out;
}

struct File {
    std::string name;
    std::string data;
};

// A RAR 3.x archive of stored files encrypted with password; with encryptHeaders the headers
// after the main one are encrypted as well.
std::string rar4Archive(const std::vector<File>& files, const std::string& password,
                        bool encryptHeaders) {
    std::array<unsigned char, 8> headerSalt = {9, 8, 7, 6, 5, 4, 3, 2};
    Rar3Keys headerKeys = deriveRar3Keys(password, headerSalt);
    // With encrypted headers, each later header is written as its 8-byte salt followed by the
    // header encrypted under keys from that salt. Otherwise it passes through unchanged.
    auto sealed = [&](const std::string& h) {
        if (!encryptHeaders) return h;
        return std::string(reinterpret_cast<const char*>(headerSalt.data()), 8) +
               encrypt(h, headerKeys);
    };
    // The main header is type byte 0x73, flag 0x80 only when headers are encrypted, the SIZE
    // placeholder and six zero bytes, and it is never sealed.
    std::string out(kRar4Signature);
    std::string main = {0, 0, 0x73};
    put16(main, encryptHeaders ? 0x80 : 0);
    put16(main, 0);
    main += std::string(6, '\0');
    out += finish(main);
    // n makes each file's salt end in a different byte (1 for the first file), so every file gets
    // its own key.
    uint8_t n = 0;
    for (const auto& f : files) {
        std::array<unsigned char, 8> salt = {1, 2, 3, 4, 5, 6, 7, ++n};
        Rar3Keys k = deriveRar3Keys(password, salt);
        std::string data = encrypt(f.data, k);
        std::string h = {0, 0, 0x74};
        put16(h, 0x8000 | 0x04 | 0x400);
        put16(h, 0);
        // The packed size is the padded ciphertext length and the unpacked size is the original
        // length, e.g. 16 and 15 for the readme.
        putU32(h, static_cast<uint32_t>(data.size()));
        putU32(h, static_cast<uint32_t>(f.data.size()));
        h.push_back(3);  // Unix
        putU32(h, crc32(f.data));
        putU32(h, 0x57a10000u);  // a DOS date in 2023
        h.push_back(29);         // unpack version
        h.push_back(0x30);       // store
        put16(h, static_cast<uint16_t>(f.name.size()));
        putU32(h, 0100644);
        h += f.name;
        // The file's own salt follows the name, inside the header.
        h.append(reinterpret_cast<const char*>(salt.data()), 8);
        // Each header is finished (size and CRC) before it is sealed, so the CRC covers the plain
        // header.
        out += sealed(finish(h)) + data;
    }
    // A fixed closing block, sealed like the other headers.
    out += sealed(std::string("\xc4\x3d\x7b\x00\x40\x07\x00", 7));
    return out;
}

TEST(Rar4Decryption, ExtractsEncryptedArchivesAndRefusesWrongPasswords) {
    const std::vector<File> files = {{"notes/readme.txt", "RAR 3 era text\n"},
                                     {"notes/empty", ""},
                                     {"big.bin", std::string(70000, 'z') + "end"}};
    // Runs once with only file data encrypted and once with the headers encrypted too.
    for (bool headers : {false, true}) {
        SCOPED_TRACE(headers ? "encrypted headers" : "encrypted data");
        test::TempDir tmp;
        std::string path = tmp / "old.rar";
        std::ofstream(path, std::ios::binary) << rar4Archive(files, "geheim", headers);
        URKError error;
        auto a = URKArchive::initWithPath(path, &error);
        ASSERT_TRUE(a) << error.message;
        EXPECT_TRUE(a->isPasswordProtected());
        EXPECT_EQ(a->hasEncryptedHeaders(), headers);

        a->setPassword("wrong");
        EXPECT_FALSE(a->extractFilesTo(tmp / "bad", false, {}, &error));
        // A wrong key is reported as a bad password when headers are encrypted, but as bad data
        // when only file contents are.
        EXPECT_EQ(error.code, headers ? URKErrorCode::badPassword : URKErrorCode::badData)
            << error.message;
        // The failed extraction must not leave its destination behind.
        EXPECT_FALSE(test::exists(tmp / "bad"));

        a->setPassword("geheim");
        ASSERT_TRUE(a->extractFilesTo(tmp / "out", false, {}, &error)) << error.message;
        for (const auto& f : files) {
            // Each file must come back byte for byte under out/, the empty one included.
            std::ifstream in(tmp / ("out/" + f.name), std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), f.data) << f.name;
        }
    }
}

}  // namespace
}  // namespace clarimond::platform
