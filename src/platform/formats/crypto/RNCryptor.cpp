/*
 * Implements the RNCryptor v3 password format on OpenSSL. A message is a header (version, options,
 * two salts, an IV), then AES-256-CBC ciphertext, then an HMAC-SHA256 over everything before it.
 * PBKDF2 derives two keys from the password, one per salt. encrypt and decrypt work on whole
 * buffers. Encryptor and Decryptor produce and consume the same layout in pieces, each keeping a
 * cipher context and a StreamingHMAC in a heap State that begin sets up and update and finish
 * advance. Keys are held in WipedKey, so they are cleansed on every exit path.
 */
#include "platform/formats/crypto/RNCryptor.h"

#include <openssl/core_names.h>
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

// PBKDF2 with HMAC-SHA1, kPBKDF2Rounds rounds and kSaltSize salt bytes, filling the 32-byte key;
// OpenSSL returns 1 on success.
bool deriveKey(std::string_view password, const uint8_t* salt, WipedKey& out) {
    return PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt,
                                  static_cast<int>(RNCryptor::kSaltSize), RNCryptor::kPBKDF2Rounds,
                                  static_cast<int>(out.bytes.size()), out.bytes.data()) == 1;
}

// Succeeds only when the digest length equals kHMACSize, so a tag of any other size is reported as
// failure rather than used.
bool hmacSHA256(const WipedKey& key, const uint8_t* data, size_t size, uint8_t* out) {
    unsigned int len = 0;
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
    // Each call builds a fresh context, suited to whole buffers; the streaming classes keep their
    // context in State instead.
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.bytes.data(), iv,
                          encrypting ? 1 : 0) != 1)
        return false;
    size_t start = out.size();
    // Makes room for size + 16 because padding adds at most one block; the string is trimmed to
    // what was actually written.
    out.resize(start + size + 16);
    auto* dst = reinterpret_cast<uint8_t*>(out.data() + start);
    size_t written = 0;
    // EVP takes int lengths: feed large buffers in slices.
    const size_t kSlice = size_t{1} << 30;
    for (size_t done = 0; done < size;) {
        int chunk = static_cast<int>(std::min(kSlice, size - done));
        int n = 0;
        if (EVP_CipherUpdate(ctx.get(), dst + written, &n, in + done, chunk) != 1) return false;
        written += static_cast<size_t>(n);
        done += static_cast<size_t>(chunk);
    }
    int n = 0;
    if (EVP_CipherFinal_ex(ctx.get(), dst + written, &n) != 1) {
        // When decrypting, a failed final step means bad padding. The partial plaintext is wiped
        // and out returns to its old size.
        OPENSSL_cleanse(out.data() + start, out.size() - start);
        out.resize(start);
        return false;
    }
    written += static_cast<size_t>(n);
    out.resize(start + written);
    return true;
}

const uint8_t* bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

// Draws fresh random salts and IV for each message; any RAND_bytes failure gives nullopt.
std::optional<std::string> RNCryptor::encrypt(std::string_view data, std::string_view password) {
    Salt encryptionSalt{}, hmacSalt{};
    IV iv{};
    if (RAND_bytes(encryptionSalt.data(), static_cast<int>(encryptionSalt.size())) != 1 ||
        RAND_bytes(hmacSalt.data(), static_cast<int>(hmacSalt.size())) != 1 ||
        RAND_bytes(iv.data(), static_cast<int>(iv.size())) != 1)
        return std::nullopt;
    return encrypt(data, password, encryptionSalt, hmacSalt, iv);
}

// Deterministic form: the same data, password, salts and IV always give the same bytes.
std::optional<std::string> RNCryptor::encrypt(std::string_view data, std::string_view password,
                                              const Salt& encryptionSalt, const Salt& hmacSalt,
                                              const IV& iv) {
    WipedKey encryptionKey, hmacKey;
    if (!deriveKey(password, encryptionSalt.data(), encryptionKey) ||
        !deriveKey(password, hmacSalt.data(), hmacKey))
        return std::nullopt;

    std::string out;
    out.reserve(kHeaderSize + data.size() + 16 + kHMACSize);
    out.push_back(static_cast<char>(kVersion));
    out.push_back(static_cast<char>(kOptionsPassword));
    out.append(reinterpret_cast<const char*>(encryptionSalt.data()), encryptionSalt.size());
    out.append(reinterpret_cast<const char*>(hmacSalt.data()), hmacSalt.size());
    out.append(reinterpret_cast<const char*>(iv.data()), iv.size());
    if (!aes256cbc(true, encryptionKey, iv.data(), bytes(data), data.size(), out))
        return std::nullopt;

    uint8_t mac[kHMACSize];
    // The HMAC covers all of out so far, header included, keyed from hmacSalt.
    if (!hmacSHA256(hmacKey, bytes(out), out.size(), mac)) return std::nullopt;
    out.append(reinterpret_cast<const char*>(mac), sizeof mac);
    return out;
}

// Checks the size and the two leading bytes only. The ciphertext length must be a positive
// multiple of 16: header + 48 + HMAC passes, header + 40 + HMAC does not.
bool RNCryptor::looksEncrypted(std::string_view data) {
    // The smallest message holds one block of padding.
    if (data.size() < kHeaderSize + 16 + kHMACSize) return false;
    if (static_cast<uint8_t>(data[0]) != kVersion) return false;
    if (static_cast<uint8_t>(data[1]) != kOptionsPassword) return false;
    return (data.size() - kHeaderSize - kHMACSize) % 16 == 0;
}

std::optional<std::string> RNCryptor::decrypt(std::string_view data, std::string_view password,
                                              Error* error) {
    auto fail = [&](Error e) -> std::optional<std::string> {
        if (error) *error = e;
        return std::nullopt;
    };
    if (error) *error = Error::none;
    if (!looksEncrypted(data)) return fail(Error::notInFormat);

    const uint8_t* p = bytes(data);
    const uint8_t* encryptionSalt = p + 2;
    const uint8_t* hmacSalt = p + 2 + kSaltSize;
    const uint8_t* iv = p + 2 + 2 * kSaltSize;
    // signedSize counts the header plus the ciphertext, the bytes the trailing HMAC covers.
    size_t signedSize = data.size() - kHMACSize;

    WipedKey encryptionKey, hmacKey;
    // Only the HMAC key is derived before the comparison. A wrong password or an altered file
    // therefore fails as authentication before the second PBKDF2 run and before any ciphertext is
    // decrypted.
    if (!deriveKey(password, hmacSalt, hmacKey)) return fail(Error::crypto);
    uint8_t mac[kHMACSize];
    if (!hmacSHA256(hmacKey, p, signedSize, mac)) return fail(Error::crypto);
    // Authenticate before decrypting anything, in constant time.
    if (CRYPTO_memcmp(mac, p + signedSize, kHMACSize) != 0) return fail(Error::authentication);

    if (!deriveKey(password, encryptionSalt, encryptionKey)) return fail(Error::crypto);
    std::string out;
    out.reserve(signedSize - kHeaderSize);
    // Once the HMAC has matched, a failure here is reported as padding.
    if (!aes256cbc(false, encryptionKey, iv, p + kHeaderSize, signedSize - kHeaderSize, out))
        return fail(Error::padding);
    return out;
}

}  // namespace clarimond::platform

// ---- streaming ------------------------------------------------------------------------------

namespace clarimond::platform {

namespace {

struct MacCtxFree {
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
};

// HMAC-SHA256 fed in pieces.
class StreamingHMAC {
  public:
    // Must run before update and final. It creates a new context each time, so calling it again
    // restarts the MAC.
    bool init(const WipedKey& key) {
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        if (!mac) return false;
        ctx_.reset(EVP_MAC_CTX_new(mac));
        EVP_MAC_free(mac);
        if (!ctx_) return false;
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
        return EVP_MAC_init(ctx_.get(), key.bytes.data(), key.bytes.size(), params) == 1;
    }
    bool update(const uint8_t* data, size_t size) {
        // Empty pieces return true without touching the context.
        return size == 0 || EVP_MAC_update(ctx_.get(), data, size) == 1;
    }
    bool final(uint8_t* out) {
        size_t len = 0;
        return EVP_MAC_final(ctx_.get(), out, &len, RNCryptor::kHMACSize) == 1 &&
               len == RNCryptor::kHMACSize;
    }

  private:
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx_;
};

// EVP takes int lengths; slices passed here stay far below that.
bool cipherUpdate(EVP_CIPHER_CTX* ctx, const uint8_t* in, size_t size, std::string& out) {
    // Each chunk grows out by chunk + 16, because CBC may release a held-back block along with the
    // new input. out is then cut to the bytes OpenSSL wrote, or back to its old size on failure.
    const size_t kSlice = size_t{1} << 30;
    for (size_t done = 0; done < size;) {
        size_t chunk = std::min(kSlice, size - done);
        size_t start = out.size();
        out.resize(start + chunk + 16);
        int n = 0;
        if (EVP_CipherUpdate(ctx, reinterpret_cast<uint8_t*>(out.data() + start), &n, in + done,
                             static_cast<int>(chunk)) != 1) {
            out.resize(start);
            return false;
        }
        out.resize(start + static_cast<size_t>(n));
        done += chunk;
    }
    return true;
}

}  // namespace

// ok is true only between a successful begin and finish. Any failure clears it, so later calls
// return false instead of using a half-built state.
struct RNCryptor::Encryptor::State {
    CipherCtx cipher;
    StreamingHMAC hmac;
    bool ok = false;
};

RNCryptor::Encryptor::Encryptor() : state_(new State) {}
RNCryptor::Encryptor::~Encryptor() { delete state_; }

// Appends the header to out and feeds it to the HMAC, so it must run once before update; salts and
// IV are random for each message.
bool RNCryptor::Encryptor::begin(std::string_view password, std::string& out) {
    uint8_t header[kHeaderSize];
    header[0] = kVersion;
    header[1] = kOptionsPassword;
    if (RAND_bytes(header + 2, static_cast<int>(2 * kSaltSize + kIVSize)) != 1) return false;
    WipedKey encryptionKey, hmacKey;
    if (!deriveKey(password, header + 2, encryptionKey) ||
        !deriveKey(password, header + 2 + kSaltSize, hmacKey))
        return false;
    state_->cipher.reset(EVP_CIPHER_CTX_new());
    if (!state_->cipher ||
        EVP_CipherInit_ex(state_->cipher.get(), EVP_aes_256_cbc(), nullptr,
                          encryptionKey.bytes.data(), header + 2 + 2 * kSaltSize, 1) != 1 ||
        !state_->hmac.init(hmacKey) || !state_->hmac.update(header, sizeof header))
        return false;
    out.append(reinterpret_cast<const char*>(header), sizeof header);
    state_->ok = true;
    return true;
}

bool RNCryptor::Encryptor::update(std::string_view data, std::string& out) {
    if (!state_->ok) return false;
    size_t start = out.size();
    // The HMAC is fed the ciphertext just appended from start onward, never the plaintext.
    if (!cipherUpdate(state_->cipher.get(), bytes(data), data.size(), out) ||
        !state_->hmac.update(bytes(out) + start, out.size() - start))
        return state_->ok = false;
    return true;
}

bool RNCryptor::Encryptor::finish(std::string& out) {
    if (!state_->ok) return false;
    size_t start = out.size();
    // Room for the final padding block; the string is trimmed to the bytes written.
    out.resize(start + 16);
    int n = 0;
    if (EVP_CipherFinal_ex(state_->cipher.get(), reinterpret_cast<uint8_t*>(out.data() + start),
                           &n) != 1) {
        out.resize(start);
        return state_->ok = false;
    }
    out.resize(start + static_cast<size_t>(n));
    uint8_t mac[kHMACSize];
    if (!state_->hmac.update(bytes(out) + start, out.size() - start) || !state_->hmac.final(mac))
        return state_->ok = false;
    out.append(reinterpret_cast<const char*>(mac), sizeof mac);
    // The message is complete; update and finish now fail until begin runs again.
    state_->ok = false;
    return true;
}

struct RNCryptor::Decryptor::State {
    std::string password;
    std::string header;   // the first kHeaderSize bytes, while they arrive
    std::string pending;  // the last bytes seen, which may be the HMAC
    CipherCtx cipher;
    StreamingHMAC hmac;
    // Ciphertext bytes handed to the cipher so far; finish requires a positive multiple of 16.
    uint64_t cipherBytes = 0;
    Error error = Error::none;
    bool started = false;
    // The stored password is wiped when the decryptor is destroyed.
    ~State() { OPENSSL_cleanse(password.data(), password.size()); }
};

RNCryptor::Decryptor::Decryptor() : state_(new State) {}
RNCryptor::Decryptor::~Decryptor() { delete state_; }
RNCryptor::Error RNCryptor::Decryptor::error() const { return state_->error; }

// Only stores the password. Keys are derived in update once the whole header has arrived.
void RNCryptor::Decryptor::begin(std::string_view password) {
    state_->password.assign(password.data(), password.size());
}

bool RNCryptor::Decryptor::update(std::string_view data, std::string& out) {
    State& st = *state_;
    if (st.error != Error::none) return false;
    if (!st.started) {
        // The header may arrive over several calls: with 10 header bytes held, the next slice
        // gives kHeaderSize - 10 more bytes to the header, and the rest of it is ciphertext.
        size_t take = std::min(kHeaderSize - st.header.size(), data.size());
        st.header.append(data.substr(0, take));
        data.remove_prefix(take);
        if (st.header.size() < kHeaderSize) return true;
        const uint8_t* h = bytes(st.header);
        if (h[0] != kVersion || h[1] != kOptionsPassword) {
            st.error = Error::notInFormat;
            return false;
        }
        WipedKey encryptionKey, hmacKey;
        st.cipher.reset(EVP_CIPHER_CTX_new());
        // Any library failure here is Error::crypto. A wrong password is not noticed until finish
        // compares the HMAC.
        if (!deriveKey(st.password, h + 2, encryptionKey) ||
            !deriveKey(st.password, h + 2 + kSaltSize, hmacKey) || !st.cipher ||
            EVP_CipherInit_ex(st.cipher.get(), EVP_aes_256_cbc(), nullptr,
                              encryptionKey.bytes.data(), h + 2 + 2 * kSaltSize, 0) != 1 ||
            !st.hmac.init(hmacKey) || !st.hmac.update(h, kHeaderSize)) {
            st.error = Error::crypto;
            return false;
        }
        st.started = true;
    }
    // Everything but the last kHMACSize bytes seen so far is ciphertext.
    st.pending.append(data);
    if (st.pending.size() <= kHMACSize) return true;
    // The last kHMACSize bytes are held back because the end of the stream is not yet known. With
    // a 32-byte SHA-256 tag, 20 pending bytes plus a 50-byte slice make 70: 38 are MACed and
    // decrypted, and 32 stay pending.
    const size_t ready = st.pending.size() - kHMACSize;
    if (!st.hmac.update(bytes(st.pending), ready) ||
        !cipherUpdate(st.cipher.get(), bytes(st.pending), ready, out)) {
        st.error = Error::crypto;
        return false;
    }
    st.cipherBytes += ready;
    st.pending.erase(0, ready);
    return true;
}

bool RNCryptor::Decryptor::finish(std::string& out) {
    State& st = *state_;
    if (st.error != Error::none) return false;
    // A stream too short to hold the HMAC, with no ciphertext, or whose ciphertext is not a whole
    // number of blocks is not in the format.
    if (!st.started || st.pending.size() != kHMACSize || st.cipherBytes == 0 ||
        st.cipherBytes % 16 != 0) {
        st.error = Error::notInFormat;
        return false;
    }
    uint8_t mac[kHMACSize];
    if (!st.hmac.final(mac)) {
        st.error = Error::crypto;
        return false;
    }
    // update has already appended plaintext before this comparison, so output counts as authentic
    // only once finish returns true.
    if (CRYPTO_memcmp(mac, st.pending.data(), kHMACSize) != 0) {
        st.error = Error::authentication;
        return false;
    }
    size_t start = out.size();
    out.resize(start + 16);
    int n = 0;
    if (EVP_CipherFinal_ex(st.cipher.get(), reinterpret_cast<uint8_t*>(out.data() + start), &n) !=
        1) {
        // Bad padding after a matching HMAC is reported as Error::padding, and out keeps only what
        // it held before this call.
        out.resize(start);
        st.error = Error::padding;
        return false;
    }
    out.resize(start + static_cast<size_t>(n));
    return true;
}

// Looks only at the version and options bytes, unlike looksEncrypted, so it works on the first
// bytes of a stream.
bool RNCryptor::hasHeaderBytes(std::string_view data) {
    return data.size() >= 2 && static_cast<uint8_t>(data[0]) == kVersion &&
           static_cast<uint8_t>(data[1]) == kOptionsPassword;
}

}  // namespace clarimond::platform
