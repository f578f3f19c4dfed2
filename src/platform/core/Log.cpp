/*
 * Sends diagnostic text either to a capture sink or to standard error, one message at a time under
 * a single mutex. The mutex and the sink are function-local statics.
 */
#include "platform/core/Log.h"

#include <cstdio>
#include <mutex>

namespace clarimond::platform {

namespace {
std::mutex& logMutex() {
    static std::mutex m;
    return m;
}
std::function<void(std::string_view)>& capture() {
    static std::function<void(std::string_view)> sink;
    return sink;
}
}  // namespace

void logToStandardError(std::string_view text) {
    std::lock_guard lock(logMutex());
    // The sink runs while the lock is held. It must not call logToStandardError or setLogCapture,
    // because std::mutex is not recursive.
    if (capture()) {
        capture()(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void setLogCapture(std::function<void(std::string_view)> sink) {
    std::lock_guard lock(logMutex());
    capture() = std::move(sink);
}

}  // namespace clarimond::platform
