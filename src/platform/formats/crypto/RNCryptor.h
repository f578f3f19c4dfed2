// Password-based encryption of whole byte buffers in the RNCryptor version-3 data format, so
// that data written here opens wherever that format is read, and the reverse.
//
// Layout of a message (all multi-byte fields are raw bytes):
//   version (1 byte, 3) | options (1 byte, 1 = password) | encryption salt (8) | HMAC salt (8)
//   | IV (16) | AES-256-CBC ciphertext with PKCS#7 padding | HMAC-SHA256 (32)
// The AES key and the HMAC key are PBKDF2-HMAC-SHA1 of the password's UTF-8 bytes with their
// own salt, 10,000 rounds, 32 bytes each. The HMAC covers every byte before it.
//
// Thread-safe: no shared state. Keys are wiped from memory after use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace clarimond::platform {

class RNCryptor {
  public:
    static constexpr uint8_t kVersion = 3;
    static constexpr uint8_t kOptionsPassword = 1;
    static constexpr size_t kSaltSize = 8;
    static constexpr size_t kIVSize = 16;
    static constexpr size_t kHMACSize = 32;
    static constexpr size_t kHeaderSize = 2 + kSaltSize + kSaltSize + kIVSize;  // 34
    static constexpr int kPBKDF2Rounds = 10000;

    using Salt = std::array<uint8_t, kSaltSize>;
    using IV = std::array<uint8_t, kIVSize>;

    enum class Error {
        none,
        notInFormat,     // too short, wrong version or options byte, ciphertext not whole blocks
        authentication,  // the HMAC does not match: wrong password, or altered data
        padding,         // authenticated but the padding is wrong (not written by this format)
        crypto,          // the crypto library or the random source failed
    };

    // Encrypts data with fresh random salts and IV. nullopt only when the random source or
    // the crypto library fails.
    static std::optional<std::string> encrypt(std::string_view data, std::string_view password);
    // Same with given salts and IV: for known-answer tests only, never for real data.
    static std::optional<std::string> encrypt(std::string_view data, std::string_view password,
                                              const Salt& encryptionSalt, const Salt& hmacSalt,
                                              const IV& iv);
    // The plain bytes, or nullopt when the password is wrong or data is not a whole message of
    // this format. When error is given it receives the reason (Error::none on success).
    static std::optional<std::string> decrypt(std::string_view data, std::string_view password,
                                              Error* error = nullptr);

    // Whether data has this format's header and a plausible length (no password needed).
    static bool looksEncrypted(std::string_view data);
    // Whether data begins with this format's version and options bytes (a cut or damaged
    // message still does; a file that was never encrypted almost never does).
    static bool hasHeaderBytes(std::string_view data);

    // Streaming, for files of any size in fixed memory. Feed the input in slices; each call
    // appends its output to out. Neither class may be reused after finish.
    class Encryptor {
      public:
        Encryptor();
        ~Encryptor();
        Encryptor(const Encryptor&) = delete;
        Encryptor& operator=(const Encryptor&) = delete;
        // Fresh salts and IV; the header goes to out. false when the crypto library fails.
        bool begin(std::string_view password, std::string& out);
        bool update(std::string_view data, std::string& out);
        // The last block and the HMAC.
        bool finish(std::string& out);

      private:
        struct State;
        State* state_;
    };

    // Plain bytes come out as the message streams in, before the HMAC at its end has been
    // checked: write them somewhere provisional and keep them only when finish succeeds.
    class Decryptor {
      public:
        Decryptor();
        ~Decryptor();
        Decryptor(const Decryptor&) = delete;
        Decryptor& operator=(const Decryptor&) = delete;
        void begin(std::string_view password);
        // false (with the reason in error()) as soon as the message cannot be this format's.
        bool update(std::string_view data, std::string& out);
        // Checks the length and the HMAC, then the padding. false with the reason in error().
        bool finish(std::string& out);
        Error error() const;

      private:
        struct State;
        State* state_;
    };
};

}  // namespace clarimond::platform
