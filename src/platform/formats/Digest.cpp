/*
 * Hashes bytes and files through one interface over two backends. Digest keeps its context in
 * State, OpenSSL EVP for MD5 and SHA-512 and an XXH3 state for XXH3-128, and branches on the
 * algorithm at each step. digestFile opens and checks the file, turns the FilePart into one or two
 * byte ranges, and streams them through a Digest with a per-thread buffer, polling the stop token
 * before each read.
 */
#include "platform/formats/Digest.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace clarimond::platform {

namespace {

std::string toHex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out(n * 2, '0');
    for (size_t i = 0; i < n; ++i) {
        // High nibble first, so byte 0xAB becomes "ab".
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

const EVP_MD* evpOf(DigestAlgorithm a) {
    // Anything but MD5 maps to SHA-512; XXH3-128 never gets here because State branches first.
    return a == DigestAlgorithm::MD5 ? EVP_md5() : EVP_sha512();
}

// One read buffer per thread: hashing many files allocates nothing per file.
unsigned char* readBuffer() {
    // Sized once per thread to one read block; each digestFile call on that thread reuses it.
    thread_local std::vector<unsigned char> buffer(kDigestReadBlock);
    return buffer.data();
}

}  // namespace

// The constructor sets just one of the two pointers, by algorithm; the destructor frees only what
// is non-null.
struct Digest::State {
    EVP_MD_CTX* evp = nullptr;
    XXH3_state_t* xxh = nullptr;
    ~State() {
        if (evp) EVP_MD_CTX_free(evp);
        if (xxh) XXH3_freeState(xxh);
    }
    void reset(DigestAlgorithm a) {
        if (a == DigestAlgorithm::XXH3_128)
            XXH3_128bits_reset(xxh);
        else
            EVP_DigestInit_ex(evp, evpOf(a), nullptr);
    }
};

size_t digestLength(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::MD5:
            return 16;
        case DigestAlgorithm::SHA512:
            return 64;
        case DigestAlgorithm::XXH3_128:
            return 16;
    }
    // Reached only for a value outside the enum.
    return 0;
}

Digest::Digest(DigestAlgorithm algorithm)
    : algorithm_(algorithm), state_(std::make_unique<State>()) {
    if (algorithm == DigestAlgorithm::XXH3_128)
        state_->xxh = XXH3_createState();
    else
        state_->evp = EVP_MD_CTX_new();
    state_->reset(algorithm);
}

Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(const void* data, size_t size) {
    // Empty input is skipped before either backend, so a null pointer with size zero is never
    // passed on.
    if (size == 0) return;
    if (algorithm_ == DigestAlgorithm::XXH3_128)
        XXH3_128bits_update(state_->xxh, data, size);
    else
        EVP_DigestUpdate(state_->evp, data, size);
}

std::string Digest::hex() {
    std::string out;
    if (algorithm_ == DigestAlgorithm::XXH3_128) {
        XXH128_canonical_t c;
        // The canonical form is big-endian, so the hex is the same on every host.
        XXH128_canonicalFromHash(&c, XXH3_128bits_digest(state_->xxh));
        out = toHex(c.digest, sizeof c.digest);
    } else {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_DigestFinal_ex(state_->evp, md, &n);
        out = toHex(md, n);
    }
    // Resetting after finalizing lets the same object hash new input.
    state_->reset(algorithm_);
    return out;
}

std::string digestHex(DigestAlgorithm algorithm, std::string_view bytes) {
    Digest d(algorithm);
    d.update(bytes);
    return d.hex();
}

FileDigest digestFile(const std::string& path, DigestAlgorithm algorithm, FilePart part,
                      const StopToken& stop) {
    FileDigest result;
    // O_NOFOLLOW makes a symbolic link fail with ELOOP; O_NONBLOCK keeps opening a FIFO from
    // blocking before the type check below.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        result.error = Error::fromErrno(errno, path);
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.error = Error::fromErrno(errno, path);
        ::close(fd);
        return result;
    }
    // A FIFO or device could block or never end; only regular files are read.
    if (!S_ISREG(st.st_mode)) {
        result.error = Error::fromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);
        ::close(fd);
        return result;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // The byte ranges to read, in order; a Whole read goes on to the end of the file even if it
    // grew since fstat, so the digest matches the bytes as read.
    struct Range {
        uint64_t offset, length;
        bool toEnd;
    };
    Range ranges[2] = {};
    int count = 1;
    const uint64_t n = part.length;
    switch (part.kind) {
        case FilePart::Kind::Whole:
            ranges[0] = {0, 0, true};
            break;
        case FilePart::Kind::First:
            ranges[0] = {0, std::min(n, size), false};
            break;
        case FilePart::Kind::Last:
            // With n 100, a 40-byte file is read from 0, a 1000-byte file as [900, 1000).
            ranges[0] = {size - std::min(n, size), std::min(n, size), false};
            break;
        case FilePart::Kind::FirstAndLast:
            // The two ranges would meet or overlap: with n 4 an 8-byte file is read as [0, 8), a
            // 10-byte file as [0, 4) then [6, 10).
            if (size <= 2 * n) {
                ranges[0] = {0, size, false};
            } else {
                ranges[0] = {0, n, false};
                ranges[1] = {size - n, n, false};
                count = 2;
            }
            break;
    }
    // Advice is given only for a read past one block or to the end; length 0 in fadvise means to
    // the end of the file.
    if (ranges[0].toEnd || ranges[0].length > kDigestReadBlock)
        ::posix_fadvise(fd, static_cast<off_t>(ranges[0].offset), 0, POSIX_FADV_SEQUENTIAL);

    Digest digest(algorithm);
    unsigned char* buffer = readBuffer();
    uint64_t total = 0;
    for (int r = 0; r < count; ++r) {
        const Range& range = ranges[r];
        uint64_t done = 0;
        for (;;) {
            // A bounded range ends at its length; a toEnd range ends only when pread returns 0.
            if (!range.toEnd && done >= range.length) break;
            // On stop, hex stays empty and bytesRead 0; no partial digest is produced.
            if (stop.stopRequested()) {
                result.stopped = true;
                ::close(fd);
                return result;
            }
            size_t chunk = kDigestReadBlock;
            if (!range.toEnd && range.length - done < chunk)
                chunk = static_cast<size_t>(range.length - done);
            ssize_t got = ::pread(fd, buffer, chunk, static_cast<off_t>(range.offset + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                result.error = Error::fromErrno(errno, path);
                ::close(fd);
                return result;
            }
            // For a bounded range this means the file shrank, and bytesRead then counts fewer
            // bytes than asked.
            if (got == 0) break;
            digest.update(buffer, static_cast<size_t>(got));
            done += static_cast<uint64_t>(got);
        }
        total += done;
    }
    ::close(fd);
    // For FirstAndLast this sums both ranges, 8 in the 10-byte example.
    result.bytesRead = total;
    result.hex = digest.hex();
    return result;
}

}  // namespace clarimond::platform
