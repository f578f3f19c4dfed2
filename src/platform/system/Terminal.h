// The user's terminal: reading a secret without showing it.
#pragma once

#include <optional>
#include <string>

namespace clarimond::platform {

// Writes prompt to the controlling terminal and reads one line from it with echo turned off
// (the line end is not part of the answer). The terminal's settings are restored afterwards,
// also when the read is interrupted by Ctrl-C. nullopt when the process has no terminal or the
// input ends before a line.
std::optional<std::string> readSecretFromTerminal(const std::string& prompt);

// Whether standard input is a terminal.
bool standardInputIsTerminal();

}  // namespace clarimond::platform
