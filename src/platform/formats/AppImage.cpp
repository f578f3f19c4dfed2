/*
 * Recognizes AppImages by file name or by header bytes. Either way the path must first open as a
 * regular file.
 */
#include "platform/formats/AppImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace clarimond::platform {

bool hasAppImageName(const std::string& name) {
    static const std::string suffix = ".appimage";
    // A name must hold more than the suffix, so ".AppImage" alone is refused. Each name character
    // is lowered before it is compared with the lowercase suffix.
    if (name.size() <= suffix.size()) return false;
    return std::equal(suffix.rbegin(), suffix.rend(), name.rbegin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
    });
}

bool isAppImage(const std::string& path) {
    // O_NONBLOCK: a fifo planted under an AppImage-like name must not hang the caller.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st {};
    // fstat on the open descriptor checks the same file that is then read.
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    unsigned char head[11] = {};
    // A short read leaves n below 11, which fails the header test but not the name test.
    ssize_t n = regular ? ::pread(fd, head, sizeof head, 0) : 0;
    ::close(fd);
    if (!regular) return false;
    auto slash = path.rfind('/');
    if (hasAppImageName(slash == std::string::npos ? path : path.substr(slash + 1))) return true;
    return n == static_cast<ssize_t>(sizeof head) && head[0] == 0x7F && head[1] == 'E' &&
           head[2] == 'L' && head[3] == 'F' && head[8] == 'A' && head[9] == 'I' &&
           (head[10] == 1 || head[10] == 2);
}

}  // namespace clarimond::platform
