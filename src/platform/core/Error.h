// A failure as a portable code, so that callers above the platform layer can tell "already
// gone" from "permission denied" without seeing errno. The errno is kept for messages only.
#pragma once

#include <string>

namespace clarimond::platform {

enum class ErrorCode {
    None,              // success
    NotFound,          // the item (or a folder on its path) does not exist
    PermissionDenied,  // not allowed to read, open or change it
    Loop,              // a symbolic link was met where none may be followed
    TooManyFiles,      // out of file descriptors (process or system)
    NotADirectory,     // a folder was expected
    Busy,              // in use, or the file system is read-only
    Other,
};

// Code, errno and the path the failure concerns. A default-made Error means success.
struct Error {
    ErrorCode code = ErrorCode::None;
    int sysErrno = 0;    // the OS's number, for messages; 0 when none applies
    std::string path;    // may be empty
    std::string reason;  // the failure in the service's own words; empty when errno or code say it

    // The error for an errno value (0 gives success).
    static Error fromErrno(int err, std::string path = {});
    static Error other(std::string path = {});
    // A failure a service words itself (a screen's message, a tool's complaint). An empty
    // reason still makes a failure, read as the code's name.
    static Error because(std::string reason, ErrorCode code = ErrorCode::Other,
                         std::string path = {});

    bool ok() const { return code == ErrorCode::None; }
    explicit operator bool() const { return !ok(); }  // true when it is a failure
    // "path: reason" (the reason alone without a path); empty on success. The reason is the
    // service's words when given, else errno's text, else the code's name.
    std::string message() const;
};

// The portable code for an errno value.
ErrorCode errorCodeFor(int err);
// A short English name of a code ("not found", "permission denied", ...).
const char* describe(ErrorCode code);

}  // namespace clarimond::platform
