/*
 * Turns errno values into portable codes and builds Error values and their messages. errorCodeFor
 * folds several errno values into one code. fromErrno, other and because each fill in an Error.
 * message then picks its text from the service's reason first, then strerror of the kept errno,
 * then describe of the code.
 */
#include "platform/core/Error.h"

#include <cerrno>
#include <cstring>

namespace clarimond::platform {

// Several errno values share a code: EBUSY, ETXTBSY and EROFS all give Busy. Any value not listed,
// such as EIO or EINVAL, gives Other.
ErrorCode errorCodeFor(int err) {
    switch (err) {
        case 0:
            return ErrorCode::None;
        case ENOENT:
            return ErrorCode::NotFound;
        case EACCES:
        case EPERM:
            return ErrorCode::PermissionDenied;
        case ELOOP:
            return ErrorCode::Loop;
        case EMFILE:
        case ENFILE:
            return ErrorCode::TooManyFiles;
        case ENOTDIR:
            return ErrorCode::NotADirectory;
        case EBUSY:
        case ETXTBSY:
        case EROFS:
            return ErrorCode::Busy;
        default:
            return ErrorCode::Other;
    }
}

const char* describe(ErrorCode code) {
    switch (code) {
        case ErrorCode::None:
            return "success";
        case ErrorCode::NotFound:
            return "not found";
        case ErrorCode::PermissionDenied:
            return "permission denied";
        case ErrorCode::Loop:
            return "symbolic link not followed";
        case ErrorCode::TooManyFiles:
            return "too many open files";
        case ErrorCode::NotADirectory:
            return "not a folder";
        case ErrorCode::Busy:
            return "busy or read-only";
        case ErrorCode::Other:
            // Other breaks out to the final "failed", as would any value outside the enum.
            break;
    }
    return "failed";
}

Error Error::fromErrno(int err, std::string path) {
    Error e;
    e.code = errorCodeFor(err);
    e.sysErrno = err;
    // The path is kept only for a real failure, so errno 0 gives an Error equal to a default-made
    // one.
    if (err != 0) e.path = std::move(path);
    return e;
}

Error Error::other(std::string path) {
    Error e;
    e.code = ErrorCode::Other;
    e.path = std::move(path);
    return e;
}

Error Error::because(std::string reason, ErrorCode code, std::string path) {
    Error e;
    // None is turned into Other, so because always yields a failure, even with an empty reason.
    e.code = code == ErrorCode::None ? ErrorCode::Other : code;
    e.path = std::move(path);
    e.reason = std::move(reason);
    return e;
}

std::string Error::message() const {
    if (ok()) return {};
    // Example: with no reason, sysErrno ENOENT and path "/a", the result is "/a: " followed by
    // strerror's text. Error::other with an empty path has neither reason nor errno, so it gives
    // "failed".
    std::string why = !reason.empty() ? reason
                      : sysErrno != 0 ? std::strerror(sysErrno)
                                      : describe(code);
    return path.empty() ? why : path + ": " + why;
}

}  // namespace clarimond::platform
