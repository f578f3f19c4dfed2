/*
 * Checks the RNCryptor version-3 password format through the whole-buffer encrypt/decrypt
 * functions and through the streaming Encryptor and Decryptor. Known-answer vectors fix the salts
 * and IV, so encryption must reproduce each expected message byte for byte, while calls with
 * random salts must differ yet still decrypt. Decrypt failures come back as an empty result plus
 * an Error value, and each kind of damage must map to notInFormat or to authentication. The
 * streaming tests feed data through update in varied slice sizes, and the results must
 * interoperate with the whole-buffer functions in both directions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/formats/crypto/RNCryptor.h"

using clarimond::platform::RNCryptor;

namespace {

// Turns hex text into bytes and skips whitespace, so vectors can be written in groups. Two digits
// make one byte, high digit first: "0a 1b" gives 0x0a, then 0x1b. Letters are read in either case.
// The input must hold only hex digits and whitespace, and a lone final digit is dropped.
std::string fromHex(const std::string& text) {
    std::string out;
    // hi holds the pending high digit, or -1 when the next digit starts a new byte.
    int hi = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (hi < 0) {
            hi = v;
        } else {
            // For example, "b3" gives 11 * 16 + 3 = 179.
            out.push_back(static_cast<char>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

// Decodes into a fixed-size array for the salt and IV parameters. A length mismatch is a non-fatal
// test failure, and copy_n is capped at the shorter length, so a short string leaves trailing
// zeros instead of reading past the end.
template <size_t N>
std::array<uint8_t, N> arrayFromHex(const std::string& text) {
    std::string bytes = fromHex(text);
    std::array<uint8_t, N> out{};
    EXPECT_EQ(bytes.size(), N);
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
    return out;
}

// One known-answer case. Every byte field is hex text for fromHex, while password is used as raw
// bytes; the multibyte case is UTF-8.
struct Vector {
    const char* title;
    const char* password;
    const char* encryptionSalt;
    const char* hmacSalt;
    const char* iv;
    const char* plaintext;
    // The full expected message. Its leading bytes repeat the version, the options, both salts and
    // the IV in that order, as the vectors show.
    const char* message;
};

// The format's published version-3 password vectors.
const Vector kVectors[] = {
    {"empty plaintext", "a", "0000000000000000", "0000000000000000",
     "00000000000000000000000000000000", "",
     "03010000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 0000b303 9be31cd7 "
     "ece5e754 f5c8da17 00366631 3ae8a89d dcf8e3cb 41fdc130 b2329dbe 07d6f4d3 2c34e050 c8bd7e93 "
     "3b12"},
    {"one byte", "thepassword", "0001020304050607", "0102030405060708",
     "02030405060708090a0b0c0d0e0f0001", "01",
     "03010001 02030405 06070102 03040506 07080203 04050607 08090a0b 0c0d0e0f 0001a1f8 730e0bf4 "
     "80eb7b70 f690abf2 1e029514 164ad3c4 74a51b30 c7eaa1ca 545b7de3 de5b010a cbad0a9a 13857df6 "
     "96a8"},
    {"exactly one block", "thepassword", "0102030405060700", "0203040506070801",
     "030405060708090a0b0c0d0e0f000102", "0123456789abcdef",
     "03010102 03040506 07000203 04050607 08010304 05060708 090a0b0c 0d0e0f00 01020e43 7fe80930 "
     "9c03fd53 a475131e 9a1978b8 eaef576f 60adb8ce 2320849b a32d7429 00438ba8 97d22210 c76c35c8 "
     "49df"},
    {"more than one block", "thepassword", "0203040506070001", "0304050607080102",
     "0405060708090a0b0c0d0e0f00010203", "0123456789abcdef 01234567",
     "03010203 04050607 00010304 05060708 01020405 06070809 0a0b0c0d 0e0f0001 0203e01b bda5df2c "
     "a8adace3 8f6c588d 291e03f9 51b78d34 17bc2816 581dc6b7 67f1a2e5 7597512b 18e1638f 21235fa5 "
     "928c"},
    {"multibyte password", "\xe4\xb8\xad\xe6\x96\x87\xe5\xaf\x86\xe7\xa0\x81", "0304050607000102",
     "0405060708010203", "05060708090a0b0c0d0e0f0001020304", "23456789abcdef 0123456701",
     "03010304 05060700 01020405 06070801 02030506 0708090a 0b0c0d0e 0f000102 03048a9e 08bdec1c "
     "4bfe13e8 1fb85f00 9ab3ddb9 1387e809 c4ad86d9 e8a60145 57716657 bd317d4b b6a76446 15b3de40 "
     "2341"},
};

}  // namespace

// Encrypts with the vector's fixed salts and IV and compares the whole message, then decrypts the
// expected message with the same password.
TEST(RNCryptor, KnownAnswerVectorsEncryptAndDecryptByteForByte) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.title);
        std::string plain = fromHex(v.plaintext);
        std::string message = fromHex(v.message);
        auto written = RNCryptor::encrypt(plain, v.password, arrayFromHex<8>(v.encryptionSalt),
                                          arrayFromHex<8>(v.hmacSalt), arrayFromHex<16>(v.iv));
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, message);
        // Starts from a failure value, so the later check for none proves that decrypt wrote the
        // error on success rather than leaving it untouched.
        RNCryptor::Error error = RNCryptor::Error::crypto;
        auto read = RNCryptor::decrypt(message, v.password, &error);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, plain);
        EXPECT_EQ(error, RNCryptor::Error::none);
    }
}

TEST(RNCryptor, RandomSaltsRoundTripAndDifferEachTime) {
    std::string plain(100000, '\0');
    // The pattern i * 7 wraps modulo 256 and gives 100000 bytes, which is not a multiple of 16.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7);
    auto a = RNCryptor::encrypt(plain, "secret");
    auto b = RNCryptor::encrypt(plain, "secret");
    ASSERT_TRUE(a && b);
    // Each call draws fresh salts and a fresh IV, so two encryptions of the same input must
    // differ.
    EXPECT_NE(*a, *b);
    // The length is header, padded ciphertext and HMAC. Padding always adds 1 to 16 bytes, so
    // 100000 bytes become 6251 blocks (100016 bytes), and an input that is already a multiple of
    // 16 gains a whole block.
    EXPECT_EQ(a->size(),
              RNCryptor::kHeaderSize + (plain.size() / 16 + 1) * 16 + RNCryptor::kHMACSize);
    EXPECT_EQ(RNCryptor::decrypt(*a, "secret"), plain);
    EXPECT_EQ(RNCryptor::decrypt(*b, "secret"), plain);
}

// Every failing decrypt must return no value and set the error to the case's kind. Problems of
// shape give notInFormat, and anything that parses but fails the HMAC gives authentication.
TEST(RNCryptor, DecryptFailuresAreValues) {
    // This vector has a 24-byte plaintext, so its message carries two ciphertext blocks.
    const Vector& v = kVectors[3];
    std::string message = fromHex(v.message);
    // 40 bytes pad to 48 bytes, three blocks, so dropping the last 16 bytes still leaves a
    // block-aligned message; that cut must fail the HMAC rather than the format check.
    std::string threeBlocks = *RNCryptor::encrypt(std::string(40, 'z'), v.password);
    // Returns a copy of the vector's message with the low bit of one byte flipped; offsets 3 and
    // 20 fall in the salt and the IV.
    auto flipped = [&](size_t at) {
        std::string m = message;
        m[at] = static_cast<char>(m[at] ^ 1);
        return m;
    };
    // Each case gives a label, the input bytes, the password and the error that decrypt must
    // report.
    struct Case {
        const char* what;
        std::string data;
        const char* password;
        RNCryptor::Error expected;
    } cases[] = {
        {"wrong password", message, "thepassworD", RNCryptor::Error::authentication},
        {"empty password", message, "", RNCryptor::Error::authentication},
        {"truncated by one byte", message.substr(0, message.size() - 1), v.password,
         RNCryptor::Error::notInFormat},
        {"truncated by one block", threeBlocks.substr(0, threeBlocks.size() - 16), v.password,
         RNCryptor::Error::authentication},
        {"header only", message.substr(0, RNCryptor::kHeaderSize), v.password,
         RNCryptor::Error::notInFormat},
        {"empty", "", v.password, RNCryptor::Error::notInFormat},
        {"plain text", std::string(96, 'a'), v.password, RNCryptor::Error::notInFormat},
        {"version 2",
         [&] {
             std::string m = message;
             // Byte 0 is the format version; a 2 must be refused as not in the format rather than
             // tried.
             m[0] = 2;
             return m;
         }(),
         v.password, RNCryptor::Error::notInFormat},
        {"key-based options",
         [&] {
             std::string m = message;
             // Byte 1 holds the options; 0 marks a key-based message, which this password call
             // must refuse as not in the format.
             m[1] = 0;
             return m;
         }(),
         v.password, RNCryptor::Error::notInFormat},
        {"altered salt", flipped(3), v.password, RNCryptor::Error::authentication},
        {"altered iv", flipped(20), v.password, RNCryptor::Error::authentication},
        {"altered ciphertext", flipped(RNCryptor::kHeaderSize + 1), v.password,
         RNCryptor::Error::authentication},
        {"altered hmac", flipped(message.size() - 1), v.password, RNCryptor::Error::authentication},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from none, so matching a failure kind proves decrypt set it.
        RNCryptor::Error error = RNCryptor::Error::none;
        EXPECT_FALSE(RNCryptor::decrypt(c.data, c.password, &error));
        EXPECT_EQ(error, c.expected);
    }
}

namespace {

// Feeds data to a streaming object in slices of the given sizes, cycling through them.
template <class Stream>
bool feed(Stream& s, const std::string& data, const std::vector<size_t>& slices, std::string& out) {
    // at is the offset consumed so far and k counts the slices taken. The last slice is clipped to
    // what remains, and the first refused update stops feeding. Empty data makes no update call
    // and returns true.
    size_t at = 0, k = 0;
    while (at < data.size()) {
        // With {7, 33} the pieces run 7, 33, 7, 33 and so on; with {1 << 20}, any input here goes
        // in one call.
        size_t n = std::min(slices[k++ % slices.size()], data.size() - at);
        if (!s.update(std::string_view(data).substr(at, n), out)) return false;
        at += n;
    }
    return true;
}

}  // namespace

// Each size sits at or next to a block boundary (0, 1, 15, 16, 17) or is large and unaligned. Each
// is run through every slicing in both directions: streamed encryption read back whole, and whole
// encryption read back streamed.
TEST(RNCryptorStreaming, InteroperatesWithWholeBufferMessagesAtAnySlicing) {
    const std::vector<std::vector<size_t>> slicings = {{1}, {7, 33}, {16}, {4096}, {1 << 20}};
    for (size_t size : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{100003}}) {
        std::string plain(size, '\0');
        for (size_t i = 0; i < size; ++i) plain[i] = static_cast<char>(i * 7 + 3);
        for (const auto& slices : slicings) {
            // Only the first slice size is named in the trace, which is enough to tell the
            // slicings apart.
            SCOPED_TRACE(std::to_string(size) + " bytes in slices of " + std::to_string(slices[0]));
            RNCryptor::Encryptor enc;
            std::string message;
            // begin, each update and finish all append to the same message string, so the three
            // calls together build one complete message.
            ASSERT_TRUE(enc.begin("pass", message));
            ASSERT_TRUE(feed(enc, plain, slices, message));
            ASSERT_TRUE(enc.finish(message));
            auto whole = RNCryptor::decrypt(message, "pass");
            ASSERT_TRUE(whole);
            EXPECT_TRUE(*whole == plain);

            auto other = RNCryptor::encrypt(plain, "pass");
            ASSERT_TRUE(other);
            RNCryptor::Decryptor dec;
            dec.begin("pass");
            // out collects plaintext across update and finish; only the final total is compared.
            std::string out;
            ASSERT_TRUE(feed(dec, *other, slices, out));
            ASSERT_TRUE(dec.finish(out));
            EXPECT_TRUE(out == plain);
        }
    }
}

// Feeds each refused input to a streaming Decryptor in 64-byte slices. Either feed or finish must
// fail, and error() must name the same kinds the whole-buffer decrypt uses.
TEST(RNCryptorStreaming, RefusalsNameTheirReason) {
    auto message = *RNCryptor::encrypt(std::string(1000, 'a'), "pass");
    std::string flipped = message;
    // Byte 100 lies well past the version, options, salt and IV fields of this 1000-byte message,
    // so one bit of the body is flipped.
    flipped[100] ^= 1;
    std::string wrongVersion = message;
    wrongVersion[0] = 2;
    struct Case {
        const char* name;
        std::string data;
        std::string password;
        RNCryptor::Error error;
    } cases[] = {
        {"wrong passcode", message, "other", RNCryptor::Error::authentication},
        {"a flipped byte", flipped, "pass", RNCryptor::Error::authentication},
        {"cut short by a block", message.substr(0, message.size() - 16), "pass",
         RNCryptor::Error::authentication},
        {"cut inside a block", message.substr(0, message.size() - 5), "pass",
         RNCryptor::Error::notInFormat},
        {"header only", message.substr(0, RNCryptor::kHeaderSize + 32), "pass",
         RNCryptor::Error::notInFormat},
        {"half a header", message.substr(0, 20), "pass", RNCryptor::Error::notInFormat},
        {"empty", "", "pass", RNCryptor::Error::notInFormat},
        {"another version", wrongVersion, "pass", RNCryptor::Error::notInFormat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RNCryptor::Decryptor dec;
        dec.begin(c.password);
        std::string out;
        // Short-circuits, so finish runs only if every update was accepted; error() is read
        // afterwards either way.
        bool ok = feed(dec, c.data, {64}, out) && dec.finish(out);
        EXPECT_FALSE(ok);
        EXPECT_EQ(dec.error(), c.error);
    }
}
