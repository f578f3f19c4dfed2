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
    opt.environment = {"CLARIMOND_BUNDLE=" CLARIMOND_SOURCE_DIR "/resources"};
    return platform::runCommand(clarimondPath(), args, opt);
}

}  // namespace clarimond::test
