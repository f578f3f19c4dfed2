// Runs the built clarimond program for command-line tests.
#pragma once

#include <string>
#include <vector>

#include "platform/system/CommandRunner.h"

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

// Runs clarimond on a terminal (script(1) gives it one), and when its question "[y/N]"
// appears runs atPrompt (a shell command: what a person or an attacker does meanwhile), then
// answers "y". Output and errors both arrive in output, as a terminal shows them.
inline platform::CommandResult runClarimondAnsweringYes(const std::vector<std::string>& args,
                                                        const std::string& atPrompt,
                                                        const std::string& scratchDir) {
    auto quote = [](const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    std::string command = "env CLARIMOND_BUNDLE=" CLARIMOND_SOURCE_DIR
                          "/resources LANGUAGE= LC_ALL=C.UTF-8 LC_MESSAGES= LANG=C.UTF-8 " +
                          quote(clarimondPath());
    for (const auto& a : args) command += " " + quote(a);
    std::string log = scratchDir + "/typescript";
    std::string script = "log=" + quote(log) +
                         "; : > \"$log\"; ( i=0; until grep -q '\\[y/N\\]' \"$log\"; do "
                         "i=$((i+1)); [ $i -gt 1200 ] && exit 1; sleep 0.05; done; " +
                         atPrompt + "; echo y ) | script -qefc " + quote(command) + " \"$log\"";
    return platform::runCommand("/bin/sh", {"-c", script});
}

}  // namespace clarimond::test
