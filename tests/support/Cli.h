// Runs the built clarimond program for command-line tests.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/system/CommandRunner.h"

namespace clarimond::test {

inline std::string clarimondPath() { return CLARIMOND_BINARY_DIR "/apps/clarimond/clarimond"; }

// The global options that point clarimond at a made-up machine, then rest.
inline std::vector<std::string> onMachine(const std::string& layout, const std::string& root,
                                          std::vector<std::string> rest,
                                          const std::string& user = "alice") {
    std::vector<std::string> a = {"--layout", layout, "--root", root, "--user", user};
    a.insert(a.end(), rest.begin(), rest.end());
    return a;
}

// After a clean, each remaining category's size is what its remaining entries add up to.
inline void expectCategorySizesAddUp(const nlohmann::json& remaining) {
    ASSERT_TRUE(remaining.contains("categories")) << remaining.dump();
    for (const auto& c : remaining["categories"]) {
        int64_t sum = 0;
        for (const auto& d : c["details"]) sum += d["size"].get<int64_t>();
        EXPECT_EQ(c["size"].get<int64_t>(), sum) << c["title"];
    }
}

// Runs program (a build of clarimond) as runClarimond does.
inline platform::CommandResult runClarimondBuild(const std::string& program,
                                                 const std::vector<std::string>& args,
                                                 const std::string& input = {},
                                                 const std::vector<std::string>& environment = {}) {
    platform::CommandOptions opt;
    if (!input.empty()) opt.input = input;
    // Messages in English whatever the machine's language settings are.
    opt.environment = {"CLARIMOND_BUNDLE=" CLARIMOND_SOURCE_DIR "/resources",
                       "LANGUAGE=", "LC_ALL=C.UTF-8", "LC_MESSAGES=", "LANG=C.UTF-8"};
    opt.environment.insert(opt.environment.end(), environment.begin(), environment.end());
    return platform::runCommand(program, args, opt);
}

// environment: NAME=VALUE entries added to the run's.
inline platform::CommandResult runClarimond(const std::vector<std::string>& args,
                                            const std::string& input = {},
                                            const std::vector<std::string>& environment = {}) {
    return runClarimondBuild(clarimondPath(), args, input, environment);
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
