// An exclusive advisory lock on a file (flock), held for the life of the object. Processes
// that share a store take it around every operation on the store, so that two of them never
// read, change and write it at the same time.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/core/Error.h"

namespace clarimond::platform {

class FileLock {
  public:
    // Opens (creating, owner-only) the lock file at path and takes the lock, waiting up to
    // wait while another process holds it. nullopt when it is still held then (*busy = true)
    // or the file cannot be opened (*error says why).
    static std::optional<FileLock> acquire(const std::string& path, std::chrono::milliseconds wait,
                                           bool* busy = nullptr, Error* error = nullptr);
    FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

  private:
    explicit FileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace clarimond::platform
