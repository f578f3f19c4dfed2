/*
 * Runs a file through a streaming cipher into a sibling temporary file, then renames that file
 * over the target, so the target holds either its old contents or the complete new ones.
 * transformFile owns all the file handling. encryptFile and decryptFile only supply two callbacks:
 * update, for each slice read, and finish, for the tail. Both append to a buffer that is written
 * out after each call, and both return a message on failure. isTemporarySibling recognises the
 * temporary names that transformFile makes.
 */
#include "platform/formats/crypto/CipherFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "platform/core/FileURL.h"

namespace clarimond::platform {

namespace {

// Slices of this size keep the memory of a transformation small whatever the file's size.
constexpr size_t kSlice = size_t{1} << 20;

// Owns a descriptor and closes it on scope exit. release() hands the descriptor over, so a close
// done explicitly is not repeated by the destructor.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

  private:
    int fd_;
};

// Loops because write may accept only part of the buffer. EINTR retries, and a zero-byte write
// counts as failure so the loop cannot spin.
bool writeAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

std::string errnoText() { return std::strerror(errno); }

// The body of both directions: slices of source through transform into a temporary file,
// which finish completes; renamed over target when all of it succeeded.
template <class Update, class Finish>
std::string transformFile(const std::string& source, const std::string& target,
                          const NewFileAttributes& attributes, Update update, Finish finish) {
    // O_NOFOLLOW refuses a symbolic link as the source, and the fstat check refuses anything but a
    // regular file.
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (in.get() < 0) return "cannot open " + source + ": " + errnoText();
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return source + ": not a regular file";

    std::random_device rd;
    const std::string tmp =
        target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(rd() % 100000);
    Fd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) return "cannot create " + tmp + ": " + errnoText();
    // Every failure after creation goes through fail, which unlinks the temporary file; out's
    // destructor closes the descriptor afterwards.
    auto fail = [&](std::string message) {
        ::unlink(tmp.c_str());
        return message;
    };
    // Ownership is changed only when a field is not -1; fchown leaves a -1 part as it is.
    if ((attributes.owner != static_cast<uid_t>(-1) ||
         attributes.group != static_cast<gid_t>(-1)) &&
        ::fchown(out.get(), attributes.owner, attributes.group) != 0)
        return fail("cannot keep the owner of " + target + ": " + errnoText());

    std::vector<char> buffer(kSlice);
    std::string produced;
    produced.reserve(kSlice + 64);
    for (;;) {
        ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("cannot read " + source + ": " + errnoText());
        if (n == 0) break;
        // Cleared before each callback because update and finish append to produced.
        produced.clear();
        std::string message =
            update(std::string_view(buffer.data(), static_cast<size_t>(n)), produced);
        if (!message.empty()) return fail(message);
        if (!writeAll(out.get(), produced)) return fail("cannot write " + tmp + ": " + errnoText());
    }
    // finish runs once after end of input, for the last block and the HMAC, or for the final
    // checks when decrypting.
    produced.clear();
    if (std::string message = finish(produced); !message.empty()) return fail(message);
    if (!writeAll(out.get(), produced)) return fail("cannot write " + tmp + ": " + errnoText());
    // The mode last: an owner change may have cleared set-id bits.
    if (::fchmod(out.get(), attributes.mode) != 0)
        return fail("cannot set the mode of " + tmp + ": " + errnoText());
    if (attributes.accessed || attributes.modified) {
        // An absent time becomes UTIME_OMIT, so futimens leaves it as the writes set it. A
        // negative remainder is folded: -1.5 s gives -1500000000 ns, so tv_sec -1 and tv_nsec
        // -500000000, corrected to -2 and 500000000.
        auto spec = [](const std::optional<std::chrono::system_clock::time_point>& t) {
            timespec ts{};
            if (!t) {
                ts.tv_nsec = UTIME_OMIT;
                return ts;
            }
            auto ns =
                std::chrono::duration_cast<std::chrono::nanoseconds>(t->time_since_epoch()).count();
            ts.tv_sec = static_cast<time_t>(ns / 1000000000);
            ts.tv_nsec = static_cast<long>(ns % 1000000000);
            if (ts.tv_nsec < 0) {
                ts.tv_nsec += 1000000000;
                ts.tv_sec -= 1;
            }
            return ts;
        };
        const timespec times[2] = {spec(attributes.accessed), spec(attributes.modified)};
        if (::futimens(out.get(), times) != 0)
            return fail("cannot set the times of " + tmp + ": " + errnoText());
    }
    // release() comes before close so a failing close is reported here and the destructor does not
    // close the descriptor again.
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0)
        return fail("cannot flush " + tmp + ": " + errnoText());
    // rename swaps the target in one step; until here the target is untouched.
    if (::rename(tmp.c_str(), target.c_str()) != 0)
        return fail("cannot replace " + target + ": " + errnoText());
    // Syncing the directory makes the rename itself durable. A failure here is ignored, since the
    // new file is already in place.
    if (int dfd = ::open(parentPath(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

}  // namespace

// Accepts exactly base + ".tmp" + digits + "-" + digits. For base "a.plist", "a.plist.tmp42-7"
// passes, while "a.plist.tmp-7", "a.plist.tmp42" and "a.plist.tmp42-" fail. A second dash fails
// the digit loop.
bool isTemporarySibling(const std::string& name, const std::string& base) {
    const std::string prefix = base + ".tmp";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    size_t dash = name.find('-', prefix.size());
    if (dash == std::string::npos || dash == prefix.size() || dash + 1 == name.size()) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (i != dash && (name[i] < '0' || name[i] > '9')) return false;
    return true;
}

std::string encryptFile(const std::string& source, const std::string& target,
                        std::string_view password, const NewFileAttributes& attributes) {
    RNCryptor::Encryptor encryptor;
    // begun delays begin, which writes the header, until the first slice or, for an empty source,
    // until finish. An empty file therefore still becomes a full message: header, one padding
    // block and HMAC.
    bool begun = false;
    return transformFile(
        source, target, attributes,
        [&](std::string_view slice, std::string& out) -> std::string {
            if (!begun && !(begun = encryptor.begin(password, out))) return "encryption failed";
            return encryptor.update(slice, out) ? "" : "encryption failed";
        },
        [&](std::string& out) -> std::string {
            if (!begun && !(begun = encryptor.begin(password, out))) return "encryption failed";
            return encryptor.finish(out) ? "" : "encryption failed";
        });
}

std::string decryptFile(const std::string& source, const std::string& target,
                        std::string_view password, const NewFileAttributes& attributes,
                        RNCryptor::Error* error) {
    RNCryptor::Decryptor decryptor;
    // The password is stored before any slice arrives. The decryptor keeps its first error, so
    // reason reports the failure that stopped it.
    decryptor.begin(password);
    auto reason = [&] {
        if (error) *error = decryptor.error();
        switch (decryptor.error()) {
            case RNCryptor::Error::authentication:
                return std::string("the passcode does not open it, or it was altered");
            case RNCryptor::Error::notInFormat:
                return std::string("not an encrypted file, or cut short");
            case RNCryptor::Error::padding:
                return std::string("damaged encrypted file");
            default:
                return std::string("decryption failed");
        }
    };
    // Reset first, so *error reads none on success and on failures outside the decryptor, such as
    // an unreadable source.
    if (error) *error = RNCryptor::Error::none;
    return transformFile(
        source, target, attributes,
        [&](std::string_view slice, std::string& out) -> std::string {
            return decryptor.update(slice, out) ? "" : reason();
        },
        [&](std::string& out) -> std::string { return decryptor.finish(out) ? "" : reason(); });
}

}  // namespace clarimond::platform
