// An open file descriptor owned by one object: closed when the object goes.
#pragma once

#include <unistd.h>

#include <utility>

namespace clarimond::platform {

// Sole owner of one descriptor; -1 means none held.
class OwnedFd {
  public:
    OwnedFd() = default;
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() { reset(); }
    // The moved-from object is left holding -1, so its destructor closes nothing.
    OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OwnedFd& operator=(OwnedFd&& other) noexcept {
        // Without this check, a self-move would close the descriptor it is about to keep.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Setting -1 after close makes a second reset, or the destructor that follows, do nothing.
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

}  // namespace clarimond::platform
