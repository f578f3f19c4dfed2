// Runs the built clarimond program for command-line tests.
#pragma once

#include <string>
#include <vector>

#include "platform/CommandRunner.h"

namespace clarimond::test {

inline std::string clarimondPath() { return CLARIMOND_BINARY_DIR "/apps/clarimond/clarimond"; }

inline platform::CommandResult runClarimond(const std::vector<std::string>& args,
                                            const std::string& input = {}) {
    platform::CommandOptions opt;
    if (!input.empty()) opt.input = input;
    // Messages in English whatever the machine's language settings are.
    opt.environment = {"CLARIMOND_BUNDLE=" CLARIMOND_SOURCE_DIR "/resources",
                       "LANGUAGE=", "LC_ALL=C.UTF-8", "LC_MESSAGES=", "LANG=C.UTF-8"};
    return platform::runCommand(clarimondPath(), args, opt);
}

}  // namespace clarimond::test
