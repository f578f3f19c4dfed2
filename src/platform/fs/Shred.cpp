/*
 * Overwrites a regular file in place with a chosen series of fill passes, then renames it to a
 * random name and unlinks it. shredFileNoFollow opens each folder from "/" with O_NOFOLLOW and
 * hands the last folder's descriptor to shredFileAt. shredFileAt checks the name without following
 * links, opens it, confirms the open file is the same inode, and applies the ownership rules. It
 * then runs writePass once per pass, renames the file with renameToRandom and unlinks it. Pass
 * lists are parsed from comma-separated text and written back to it.
 */
#include "platform/fs/Shred.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fs/FileSystemInternal.h"
#include "platform/fs/NoFollowRemove.h"

namespace clarimond::platform {

namespace {

// Upper bound on the write buffer; smaller files get a buffer of their own size.
constexpr size_t kBlock = size_t{1} << 20;
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Owns one descriptor. reset closes the old one first, so walking down the folders holds only one
// folder open at a time.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    void reset(int f) {
        if (fd >= 0) ::close(fd);
        fd = f;
    }
};

// why replaces the strerror text when given. Example: failed("/a", EISDIR) gives the error "/a: Is
// a directory" with code EISDIR.
ShredOutcome failed(const std::string& path, int err, const std::string& why = {}) {
    ShredOutcome out;
    out.code = err;
    out.error = path + ": " + (why.empty() ? std::strerror(err) : why);
    return out;
}

// getrandom may return fewer bytes than asked or be interrupted, so it is called until size bytes
// are filled. On false, errno holds the cause.
bool fillRandom(unsigned char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::getrandom(data, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes one pass over the first size bytes of fd, then flushes it to disk. 0 or the errno.
int writePass(int fd, uint64_t size, ShredFill fill, std::vector<unsigned char>& buffer) {
    // Zeros and ones fill the buffer once per pass, while random bytes are drawn again for every
    // chunk.
    if (fill != ShredFill::Random)
        std::memset(buffer.data(), fill == ShredFill::Zeros ? 0x00 : 0xFF, buffer.size());
    uint64_t done = 0;
    while (done < size) {
        size_t chunk = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - done));
        if (fill == ShredFill::Random && !fillRandom(buffer.data(), chunk)) return errno;
        size_t written = 0;
        while (written < chunk) {
            ssize_t n = ::pwrite(fd, buffer.data() + written, chunk - written,
                                 static_cast<off_t>(done + written));
            if (n < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            // A write of 0 bytes would repeat forever, so it is taken as EIO.
            if (n == 0) return EIO;
            written += static_cast<size_t>(n);
        }
        done += chunk;
    }
    // Each pass is flushed before the next one starts, so every pattern reaches the disk rather
    // than only the page cache.
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Renames name in the folder dirFd to a random name of the same length that names nothing
// yet; the new name, or empty with err set.
std::string renameToRandom(int dirFd, const std::string& name, int& err) {
    // 62 characters. Each random byte picks one by its remainder, and a draw that equals the old
    // name is drawn again.
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 32; ++attempt) {
        std::vector<unsigned char> bytes(name.size());
        if (!fillRandom(bytes.data(), bytes.size())) {
            err = errno;
            return {};
        }
        std::string fresh(name.size(), 'x');
        for (size_t i = 0; i < fresh.size(); ++i) fresh[i] = kAlphabet[bytes[i] % 62];
        if (fresh == name) continue;
        // RENAME_NOREPLACE fails with EEXIST when the new name is taken, and another name is
        // drawn.
        if (::renameat2(dirFd, name.c_str(), dirFd, fresh.c_str(), RENAME_NOREPLACE) == 0)
            return fresh;
        err = errno;
        if (err == EEXIST) continue;
        // EINVAL or ENOSYS means the file system or kernel lacks RENAME_NOREPLACE, and any other
        // error is final.
        if (err != EINVAL && err != ENOSYS) return {};
        // A file system without RENAME_NOREPLACE: look first (the folder is the user's own,
        // and the worst a race can do there is replace an entry of that same folder).
        struct stat st {};
        if (::fstatat(dirFd, fresh.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
        if (::renameat(dirFd, name.c_str(), dirFd, fresh.c_str()) == 0) return fresh;
        err = errno;
        return {};
    }
    // Reached after 32 draws that all collided or matched the old name.
    err = EEXIST;
    return {};
}

}  // namespace

std::vector<ShredFill> defaultShredPasses() { return {ShredFill::Random, ShredFill::Zeros}; }

// Splits at each comma. The <= reads the piece after the last comma too, so an empty text, an
// empty piece ("random,,zeros") or a trailing comma fails as an unknown name, and an empty list is
// never returned.
std::optional<std::vector<ShredFill>> parseShredPasses(const std::string& text) {
    std::vector<ShredFill> out;
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find(',', i);
        if (j == std::string::npos) j = text.size();
        std::string name = text.substr(i, j - i);
        if (name == "random")
            out.push_back(ShredFill::Random);
        else if (name == "zeros")
            out.push_back(ShredFill::Zeros);
        else if (name == "ones")
            out.push_back(ShredFill::Ones);
        else
            return std::nullopt;
        // Fails as soon as the count passes kMaxShredPasses: 36 names fail, 35 pass.
        if (out.size() > kMaxShredPasses) return std::nullopt;
        i = j + 1;
    }
    return out;
}

std::string shredPassesText(const std::vector<ShredFill>& passes) {
    std::string out;
    for (ShredFill f : passes) {
        if (!out.empty()) out += ",";
        // Writes the same names that parseShredPasses accepts, so the text it gives parses back to
        // the same list.
        out += f == ShredFill::Random ? "random" : f == ShredFill::Zeros ? "zeros" : "ones";
    }
    return out;
}

ShredOutcome shredFileNoFollow(const std::string& path, const ShredRules& rules) {
    if (!isConfinedAbsolutePath(path))
        return failed(path, EINVAL, "not an absolute path without \"..\"");
    if (rules.passes.empty()) return failed(path, EINVAL, "no overwrite pass is set");
    auto parts = detail::pathComponents(path);
    if (parts.empty()) return failed(path, EISDIR);

    // Starts from "/" and opens each folder below it in turn, holding one at a time. The last
    // component is left to shredFileAt.
    Fd dir(::open("/", kDirFlags));
    if (dir.fd < 0) return failed(path, errno);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int next = ::openat(dir.fd, parts[i].c_str(), kDirFlags);
        if (next < 0) {
            int err = errno;
            struct stat st {};
            // A component that is a link can fail with ENOTDIR; an lstat-style check then turns
            // that into ELOOP, so the message names the link.
            if (err == ENOTDIR &&
                ::fstatat(dir.fd, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode))
                err = ELOOP;
            return failed(path, err,
                          err == ELOOP ? "a symbolic link on the way; nothing was overwritten"
                                       : std::string());
        }
        dir.reset(next);
    }
    return shredFileAt(dir.fd, parts.back(), path, rules);
}

ShredOutcome shredFileAt(int dirFd, const std::string& name, const std::string& path,
                         const ShredRules& rules) {
    if (rules.passes.empty()) return failed(path, EINVAL, "no overwrite pass is set");
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return failed(path, EINVAL, "not a file name");
    // Checked before any open, so a link, FIFO or device is refused without being opened.
    struct stat before {};
    if (::fstatat(dirFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0)
        return failed(path, errno);
    if (S_ISLNK(before.st_mode))
        return failed(path, ELOOP, "a symbolic link; neither it nor its target was touched");
    if (!S_ISREG(before.st_mode)) return failed(path, EINVAL, "not a regular file");

    // No O_TRUNC, so the file's own blocks are overwritten in place. O_NONBLOCK keeps a FIFO
    // swapped in after the check from blocking the open.
    Fd file(
        ::openat(dirFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (file.fd < 0) return failed(path, errno);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return failed(path, errno);
    // Comparing device and inode with the first check catches a file swapped in between the
    // fstatat and the open.
    if (!S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino)
        return failed(path, ESTALE,
                      "it changed while it was being opened; nothing was overwritten");
    if (rules.ownedBy && st.st_uid != *rules.ownedBy)
        return failed(path, EPERM, "it belongs to another user; nothing was overwritten");
    // A file with one link passes this rule whoever owns it; only a file with several links must
    // belong to the given user.
    if (rules.linkedFilesOwnedBy && st.st_nlink > 1 && st.st_uid != *rules.linkedFilesOwnedBy)
        return failed(path, EPERM,
                      "it has other hard links and belongs to another user; nothing was "
                      "overwritten");

    uint64_t size = static_cast<uint64_t>(st.st_size);
    // At least 1 byte, so the buffer is never empty even for an empty file, which gets no writes
    // but is still flushed. Example: a 300-byte file gets a 300-byte buffer, and a 5 MiB file gets
    // 1 MiB written in five chunks.
    std::vector<unsigned char> buffer(
        static_cast<size_t>(std::min<uint64_t>(kBlock, size ? size : 1)));
    for (ShredFill fill : rules.passes)
        if (int err = writePass(file.fd, size, fill, buffer)) return failed(path, err);
    // Closed before the rename and unlink.
    file.reset(-1);

    int err = 0;
    std::string fresh = renameToRandom(dirFd, name, err);
    if (fresh.empty())
        return failed(
            path, err,
            "overwritten, but it could not be renamed: " + std::string(std::strerror(err)));
    // The random name is removed, not the original name, which no longer exists after the rename.
    if (::unlinkat(dirFd, fresh.c_str(), 0) != 0) {
        err = errno;
        return failed(path, err,
                      "overwritten and renamed to " + fresh +
                          ", but it could not be removed: " + std::strerror(err));
    }
    ::fsync(dirFd);
    ShredOutcome out;
    // The size from the fstat on the open file, which is the length each pass wrote.
    out.size = static_cast<int64_t>(size);
    return out;
}

}  // namespace clarimond::platform
