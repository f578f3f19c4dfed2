/*
 * Small blocking file helpers built on raw POSIX descriptors, covering reads, folder listing, an
 * atomic write and recursive folder creation. Reads come whole or as a bounded prefix (retried on
 * EINTR), plus trimmed text and number reads for pseudo-files and sorted folder listings. The
 * write replaces a file by rename. Failures show as nullopt for reads, a non-empty message for the
 * write and false for the folder make.
 */
#include "platform/fs/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <random>

#include "platform/core/FileURL.h"

namespace clarimond::platform {

std::optional<std::string> readWholeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string out;
    struct stat st {};
    // Space is reserved only for regular files, which report a size; other kinds grow as they are
    // read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

namespace {

std::optional<std::string> readPrefix(const std::string& path, size_t size, bool followLinks) {
    int fd =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out(size, '\0');
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, out.data() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        // End of file before size bytes is normal; the result is shrunk to what was read.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    out.resize(got);
    return out;
}

}  // namespace

std::optional<std::string> readFilePrefix(const std::string& path, size_t size) {
    return readPrefix(path, size, false);
}

std::optional<std::string> readSmallFile(const std::string& path, size_t cap) {
    // /proc and /sys use links of their own (/proc/self), so links are followed; what they
    // lead to must still be a regular file.
    return readPrefix(path, cap, true);
}

std::string trimmedText(std::string s) {
    auto notSpace = [](unsigned char c) {
        // NUL is stripped as well as blanks and line ends.
        return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\0';
    };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

std::optional<std::string> readTrimmedFile(const std::string& path) {
    auto text = readSmallFile(path, kSmallFileCap);
    if (!text) return std::nullopt;
    return trimmedText(std::move(*text));
}

std::optional<int64_t> readNumberFile(const std::string& path) {
    auto text = readTrimmedFile(path);
    if (!text || text->empty()) return std::nullopt;
    int64_t v = 0;
    // Only the leading digits are parsed and the rest is not checked, so "42 kB" gives 42 while
    // "kB" fails.
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc()) return std::nullopt;
    return v;
}

std::vector<std::string> directoryEntryNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    // An unopenable folder gives an empty list, the same as an empty folder.
    if (!dir) return names;
    while (const dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
    std::string dir = parentPath(path);
    std::random_device rd;
    // The temporary file sits beside path, so the rename stays within one file system. The pid
    // plus a random number make a name clash unlikely, and O_EXCL turns a clash into an error
    // rather than a shared file.
    std::string tmp =
        path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(rd() % 100000);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return "cannot create " + tmp + ": " + std::strerror(errno);
    ::fchmod(fd, mode);  // the umask must not widen or narrow what the caller asked for
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::string msg = "cannot write " + tmp + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(tmp.c_str());
            return msg;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // Data is flushed before the rename, so path never names a file whose content has not reached
    // the disk.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::string msg = "cannot flush " + tmp + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return msg;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string msg = "cannot replace " + path + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return msg;
    }
    // Syncing the folder makes the rename itself durable; a failure here is ignored, since the new
    // content is already in place.
    if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

bool makeDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    struct stat st {};
    // An existing entry ends the walk: it succeeds only when it is a folder, and because stat
    // follows links, a link to a folder counts.
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    auto slash = path.find_last_of('/');
    // Parents are made first and their result is ignored; the mkdir below fails anyway when one is
    // still missing.
    if (slash != std::string::npos && slash > 0) makeDirectories(path.substr(0, slash), mode);
    if (::mkdir(path.c_str(), mode) == 0) return true;
    // mkdir may fail because another process made the folder in the meantime; that still counts as
    // success when a folder now stands there.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace clarimond::platform
