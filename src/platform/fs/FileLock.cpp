/*
 * Takes an exclusive flock on a lock file by retrying a non-blocking attempt every 50 ms until a
 * deadline, and wraps the open descriptor in a move-only FileLock whose destruction closes it and
 * so releases the lock. acquire reports failure through *busy when the deadline passed while
 * another holder kept the lock, or through *error with an errno-derived code. Moves hand the
 * descriptor over and leave -1 behind, so only one object ever closes it.
 */
#include "platform/fs/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace clarimond::platform {

std::optional<FileLock> FileLock::acquire(const std::string& path, std::chrono::milliseconds wait,
                                          bool* busy, Error* error) {
    if (busy) *busy = false;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        const int err = errno;
        if (error)
            *error = Error::because("cannot open " + path + ": " + std::strerror(err),
                                    errorCodeFor(err));
        return std::nullopt;
    }
    // A wait of zero still makes one attempt and then reports busy; a wait of 200 ms gives about
    // five attempts.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return FileLock(fd);
        // A signal interrupted the call, so it retries at once without checking the deadline.
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            const int err = errno;
            if (error)
                *error = Error::because("cannot lock " + path + ": " + std::strerror(err),
                                        errorCodeFor(err));
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            if (busy) *busy = true;
            if (error)
                *error = Error::because(path + " is locked by another process", ErrorCode::Busy);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fd);
    return std::nullopt;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock this object already holds is released before it takes over the other's
        // descriptor.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the last descriptor releases the lock
}

}  // namespace clarimond::platform
