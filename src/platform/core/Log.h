// The one place where code above the platform layer may emit diagnostics: messages that a
// component sends to standard error. Tests may capture them.
#pragma once

#include <functional>
#include <string_view>

namespace clarimond::platform {

// Writes text to standard error as it is (no line end added), or to the capture when set.
void logToStandardError(std::string_view text);
// Routes messages to sink instead of standard error (null: back to standard error).
void setLogCapture(std::function<void(std::string_view)> sink);

}  // namespace clarimond::platform
