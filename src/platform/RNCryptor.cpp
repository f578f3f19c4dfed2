/*
 * Password-based encryption in a versioned message format: a version byte, an options byte, an
 * encryption salt, an HMAC salt and an IV, then AES-256-CBC ciphertext, then an HMAC-SHA256 over
 * everything before it. Each salt gives its own 32-byte key through PBKDF2-HMAC-SHA1 with
 * kPBKDF2Rounds rounds. The keys are held in WipedKey, so they are wiped on every return path.
 * encrypt draws fresh random salts and an IV and passes them to the overload that takes them
 * explicitly. decrypt checks the shape with looksEncrypted, then verifies the HMAC before deriving
 * the encryption key and decrypting.
 */
#include "platform/RNCryptor.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace clarimond::platform {

namespace {

using Key = std::array<uint8_t, 32>;

// Wipes a key when it goes out of scope, whatever the path out.
struct WipedKey {
    Key bytes{};
    ~WipedKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

bool deriveKey(std::string_view password, const uint8_t* salt, WipedKey& out) {
    // The password length and salt size are narrowed to int for the OpenSSL call. Only a return of
    // 1 counts as success.
    return PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt,
                                  static_cast<int>(RNCryptor::kSaltSize), RNCryptor::kPBKDF2Rounds,
                                  static_cast<int>(out.bytes.size()), out.bytes.data()) == 1;
}

bool hmacSHA256(const WipedKey& key, const uint8_t* data, size_t size, uint8_t* out) {
    unsigned int len = 0;
    // The reported length must also equal kHMACSize, so a mac buffer of that size is known to be
    // completely filled.
    return HMAC(EVP_sha256(), key.bytes.data(), static_cast<int>(key.bytes.size()), data, size, out,
                &len) != nullptr &&
           len == RNCryptor::kHMACSize;
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// AES-256-CBC with PKCS#7 padding, appended to out. false when the library fails or (when
// decrypting) the padding is wrong.
bool aes256cbc(bool encrypting, const WipedKey& key, const uint8_t* iv, const uint8_t* in,
               size_t size, std::string& out) {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.bytes.data(), iv,
                          encrypting ? 1 : 0) != 1)
        return false;
    size_t start = out.size();
    // Room is made for the input plus one extra block, because PKCS#7 adds 1 to 16 bytes when
    // encrypting. For example, 20 bytes of input become 32.
    out.resize(start + size + 16);
    auto* dst = reinterpret_cast<uint8_t*>(out.data() + start);
    size_t written = 0;
    // EVP takes int lengths: feed large buffers in slices.
    const size_t kSlice = size_t{1} << 30;
    for (size_t done = 0; done < size;) {
        // Each slice is at most 1 GiB, which fits in an int.
        int chunk = static_cast<int>(std::min(kSlice, size - done));
        int n = 0;
        if (EVP_CipherUpdate(ctx.get(), dst + written, &n, in + done, chunk) != 1) return false;
        written += static_cast<size_t>(n);
        done += static_cast<size_t>(chunk);
    }
    int n = 0;
    // When the final step fails, the bytes produced so far are wiped and out is cut back to its
    // length on entry.
    if (EVP_CipherFinal_ex(ctx.get(), dst + written, &n) != 1) {
        OPENSSL_cleanse(out.data() + start, out.size() - start);
        out.resize(start);
        return false;
    }
    written += static_cast<size_t>(n);
    // Trims the spare room down to the bytes actually produced.
    out.resize(start + written);
    return true;
}

const uint8_t* bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

std::optional<std::string> RNCryptor::encrypt(std::string_view data, std::string_view password) {
    Salt encryptionSalt{}, hmacSalt{};
    IV iv{};
    // If any of the three random draws fails, nothing is encrypted.
    if (RAND_bytes(encryptionSalt.data(), static_cast<int>(encryptionSalt.size())) != 1 ||
        RAND_bytes(hmacSalt.data(), static_cast<int>(hmacSalt.size())) != 1 ||
        RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1)
        return std::nullopt;
    return encrypt(data, password, encryptionSalt, hmacSalt, iv);
}

std::optional<std::string> RNCryptor::encrypt(std::string_view data, std::string_view password,
                                              const Salt& encryptionSalt, const Salt& hmacSalt,
                                              const IV& iv) {
    WipedKey encryptionKey, hmacKey;
    if (!deriveKey(password, encryptionSalt.data(), encryptionKey) ||
        !deriveKey(password, hmacSalt.data(), hmacKey))
        return std::nullopt;

    std::string out;
    // Reserves room for the header, ciphertext up to one block longer than data, and the MAC.
    out.reserve(kHeaderSize + data.size() + 16 + kHMACSize);
    out.push_back(static_cast<char>(kVersion));
    out.push_back(static_cast<char>(kOptionsPassword));
    out.append(reinterpret_cast<const char*>(encryptionSalt.data()), encryptionSalt.size());
    out.append(reinterpret_cast<const char*>(hmacSalt.data()), hmacSalt.size());
    out.append(reinterpret_cast<const char*>(iv.data()), iv.size());
    if (!aes256cbc(true, encryptionKey, iv.data(), bytes(data), data.size(), out))
        return std::nullopt;

    uint8_t mac[kHMACSize];
    // The MAC covers everything appended to out so far: the header and the ciphertext.
    if (!hmacSHA256(hmacKey, bytes(out), out.size(), mac)) return std::nullopt;
    out.append(reinterpret_cast<const char*>(mac), sizeof mac);
    return out;
}

bool RNCryptor::looksEncrypted(std::string_view data) {
    // The smallest message holds one block of padding.
    if (data.size() < kHeaderSize + 16 + kHMACSize) return false;
    if (static_cast<uint8_t>(data[0]) != kVersion) return false;
    if (static_cast<uint8_t>(data[1]) != kOptionsPassword) return false;
    // The ciphertext between the header and the MAC must be whole 16-byte blocks.
    return (data.size() - kHeaderSize - kHMACSize) % 16 == 0;
}

std::optional<std::string> RNCryptor::decrypt(std::string_view data, std::string_view password,
                                              Error* error) {
    auto fail = [&](Error e) -> std::optional<std::string> {
        if (error) *error = e;
        return std::nullopt;
    };
    // error is reset first, so a reused Error reads none after a success.
    if (error) *error = Error::none;
    if (!looksEncrypted(data)) return fail(Error::notInFormat);

    const uint8_t* p = bytes(data);
    // The fields sit at fixed offsets after the two leading bytes, in the order encrypt appended
    // them.
    const uint8_t* encryptionSalt = p + 2;
    const uint8_t* hmacSalt = p + 2 + kSaltSize;
    const uint8_t* iv = p + 2 + 2 * kSaltSize;
    // signedSize is everything except the trailing MAC; the ciphertext runs from kHeaderSize up to
    // signedSize.
    size_t signedSize = data.size() - kHMACSize;

    WipedKey encryptionKey, hmacKey;
    // Only the HMAC key is derived before the check, so data whose MAC does not match fails as
    // authentication before any decryption.
    if (!deriveKey(password, hmacSalt, hmacKey)) return fail(Error::crypto);
    uint8_t mac[kHMACSize];
    if (!hmacSHA256(hmacKey, p, signedSize, mac)) return fail(Error::crypto);
    // Authenticate before decrypting anything, in constant time.
    if (CRYPTO_memcmp(mac, p + signedSize, kHMACSize) != 0) return fail(Error::authentication);

    if (!deriveKey(password, encryptionSalt, encryptionKey)) return fail(Error::crypto);
    std::string out;
    // The plaintext is never longer than the ciphertext, so this reservation is enough.
    out.reserve(signedSize - kHeaderSize);
    if (!aes256cbc(false, encryptionKey, iv, p + kHeaderSize, signedSize - kHeaderSize, out))
        return fail(Error::padding);
    return out;
}

}  // namespace clarimond::platform
