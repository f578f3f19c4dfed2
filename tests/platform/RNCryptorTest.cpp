#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/RNCryptor.h"

using clarimond::platform::RNCryptor;

namespace {

std::string fromHex(const std::string& text) {
    std::string out;
    int hi = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<char>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

template <size_t N>
std::array<uint8_t, N> arrayFromHex(const std::string& text) {
    std::string bytes = fromHex(text);
    std::array<uint8_t, N> out{};
    EXPECT_EQ(bytes.size(), N);
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
    return out;
}

struct Vector {
    const char* title;
    const char* password;
    const char* encryptionSalt;
    const char* hmacSalt;
    const char* iv;
    const char* plaintext;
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

TEST(RNCryptor, KnownAnswerVectorsEncryptAndDecryptByteForByte) {
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.title);
        std::string plain = fromHex(v.plaintext);
        std::string message = fromHex(v.message);
        auto written = RNCryptor::encrypt(plain, v.password, arrayFromHex<8>(v.encryptionSalt),
                                          arrayFromHex<8>(v.hmacSalt), arrayFromHex<16>(v.iv));
        ASSERT_TRUE(written);
        EXPECT_EQ(*written, message);
        RNCryptor::Error error = RNCryptor::Error::crypto;
        auto read = RNCryptor::decrypt(message, v.password, &error);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, plain);
        EXPECT_EQ(error, RNCryptor::Error::none);
    }
}

TEST(RNCryptor, RandomSaltsRoundTripAndDifferEachTime) {
    std::string plain(100000, '\0');
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7);
    auto a = RNCryptor::encrypt(plain, "secret");
    auto b = RNCryptor::encrypt(plain, "secret");
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(a->size(),
              RNCryptor::kHeaderSize + (plain.size() / 16 + 1) * 16 + RNCryptor::kHMACSize);
    EXPECT_EQ(RNCryptor::decrypt(*a, "secret"), plain);
    EXPECT_EQ(RNCryptor::decrypt(*b, "secret"), plain);
}

TEST(RNCryptor, DecryptFailuresAreValues) {
    const Vector& v = kVectors[3];
    std::string message = fromHex(v.message);
    std::string threeBlocks = *RNCryptor::encrypt(std::string(40, 'z'), v.password);
    auto flipped = [&](size_t at) {
        std::string m = message;
        m[at] = static_cast<char>(m[at] ^ 1);
        return m;
    };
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
             m[0] = 2;
             return m;
         }(),
         v.password, RNCryptor::Error::notInFormat},
        {"key-based options",
         [&] {
             std::string m = message;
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
        RNCryptor::Error error = RNCryptor::Error::none;
        EXPECT_FALSE(RNCryptor::decrypt(c.data, c.password, &error));
        EXPECT_EQ(error, c.expected);
    }
}
