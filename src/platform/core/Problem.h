// Something a scan met but could not read or use, and why. Every scan result keeps one list
// of these, so that a front end reports them all the same way.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace clarimond::platform {

struct Problem {
    enum class Kind {
        unreadable,  // a folder, a file or a store could not be read
        notDecoded,  // it was read, but its content did not decode, so it was left out
    };
    std::string path;  // empty when the problem is not one item's
    std::string reason;
    Kind kind = Kind::unreadable;

    // "path: reason" (the reason alone without a path).
    std::string message() const { return path.empty() ? reason : path + ": " + reason; }
    bool operator==(const Problem&) const = default;
};

// The problems of a walk's failures. An item that was gone by the time it was read is no
// problem: the scan simply no longer sees it.
inline void appendProblems(std::vector<Problem>& out, const std::vector<Error>& errors) {
    for (const auto& e : errors) {
        if (e.ok() || e.code == ErrorCode::NotFound) continue;
        std::string message = e.message();
        std::string reason = e.path.empty() ? message : message.substr(e.path.size() + 2);
        out.push_back({e.path, std::move(reason), Problem::Kind::unreadable});
    }
}

}  // namespace clarimond::platform
