/*
 * Computes MD5 or SHA-512 digests through OpenSSL's EVP interface. fileDigest opens the path
 * without blocking and accepts only a regular file. It then feeds the file to the digest in 1 MiB
 * reads, checking the stop token before each read. dataDigest hashes a buffer held in memory in a
 * single update. Both share the algorithm choice and finish, and an OpenSSL failure gives nullopt
 * or an empty string.
 */
#include "platform/FileHash.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace clarimond::platform {

namespace {

// Any kind other than MD5 selects SHA-512.
const EVP_MD* algorithm(DigestKind kind) { return kind == DigestKind::MD5 ? EVP_md5() : EVP_sha512(); }

struct CtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_MD_CTX, CtxFree>;

std::string finish(EVP_MD_CTX* ctx) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // A failed finalize gives an empty string, which fileDigest turns into nullopt.
    if (EVP_DigestFinal_ex(ctx, md, &n) != 1) return {};
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (unsigned i = 0; i < n; ++i) {
        // Each byte becomes two digits, high nibble first: the byte 0xA7 gives "a7".
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

}  // namespace

std::optional<std::string> fileDigest(const std::string& path, DigestKind kind,
                                      const StopToken& stop) {
    // Non-blocking open: a pipe with no writer must not hang the caller before fstat says what
    // it is.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // fstat on the open descriptor judges the same object that will be read, so a folder, pipe or
    // device is rejected here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Ctx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), algorithm(kind), nullptr) != 1) {
        ::close(fd);
        return std::nullopt;
    }
    // One 1 MiB buffer is reused for every read.
    std::vector<unsigned char> buf(1 << 20);
    bool ok = true;
    for (;;) {
        if (stop.stopRequested()) {
            ok = false;
            break;
        }
        ssize_t n = ::read(fd, buf.data(), buf.size());
        // A read interrupted by a signal is retried, and the stop token is checked again before
        // the retry.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        // End of file ends the loop. An empty regular file still yields the digest of no bytes.
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    std::string hex = finish(ctx.get());
    if (hex.empty()) return std::nullopt;
    return hex;
}

std::string dataDigest(std::string_view data, DigestKind kind) {
    Ctx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), algorithm(kind), nullptr) != 1) return {};
    EVP_DigestUpdate(ctx.get(), data.data(), data.size());
    return finish(ctx.get());
}

}  // namespace clarimond::platform
