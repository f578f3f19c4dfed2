// The manual page and the bash completion say what --help says: every command and option
// of every command's help is in the page, and the completion offers each of them.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "support/Cli.h"

using namespace clarimond::test;

namespace {

// One node of the help tree: the words after clarimond (empty for the top) and what its help
// lists.
struct Command {
    std::string path;  // "junk clean"
    std::vector<std::string> subcommands;
    std::vector<std::string> options;  // long names, "--dry-run"
};

// Every command reachable from the top's help, with what its help lists.
std::vector<Command> commandsOfHelp() {
    // Walks the help tree depth-first, with pending as a stack. Each path is split on spaces into
    // arguments and run with --help, and each subcommand found is pushed as a longer path. The top
    // command is visited first.
    std::vector<Command> out;
    std::vector<std::string> pending = {""};
    while (!pending.empty()) {
        std::string path = pending.back();
        pending.pop_back();
        std::vector<std::string> args;
        std::istringstream words(path);
        for (std::string w; words >> w;) args.push_back(w);
        args.push_back("--help");
        auto help = runClarimond(args);
        EXPECT_EQ(help.exitCode, 0) << path;
        Command c{path, {}, {}};
        bool inSubcommands = false;
        std::istringstream lines(help.output);
        // option matches an indented long option, optionally after a one-letter short form; for
        // example, "  -n, --dry-run" yields --dry-run. sub matches a name indented by exactly two
        // spaces.
        static const std::regex option(R"(^\s+(?:-\w, )?(--[a-z][a-z0-9-]*))");
        static const std::regex sub(R"(^  ([a-z][a-z0-9-]*)\s)");
        for (std::string line; std::getline(lines, line);) {
            // A "Subcommands:" heading starts the list and a blank line ends it. Options are read
            // only outside the list, and --help is left out.
            if (line.rfind("Subcommands:", 0) == 0) {
                inSubcommands = true;
                continue;
            }
            if (line.empty()) inSubcommands = false;
            std::smatch m;
            if (inSubcommands && std::regex_search(line, m, sub)) {
                c.subcommands.push_back(m[1]);
                pending.push_back(path.empty() ? m[1].str() : path + " " + m[1].str());
            } else if (!inSubcommands && std::regex_search(line, m, option) && m[1] != "--help") {
                c.options.push_back(m[1]);
            }
        }
        out.push_back(c);
    }
    return out;
}

std::string manualPage() {
    // Reads the page the build wrote; a missing file gives an empty string, which the test
    // rejects.
    std::ifstream in(CLARIMOND_BINARY_DIR "/apps/clarimond/clarimond.1");
    std::stringstream s;
    s << in.rdbuf();
    std::string page = s.str();
    // roff's escaped hyphens read as hyphens.
    std::string plain;
    // Drops each backslash that precedes a hyphen, so "\-\-dry\-run" in the page reads as
    // "--dry-run".
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\\' && i + 1 < page.size() && page[i + 1] == '-') continue;
        plain += page[i];
    }
    return plain;
}

// What the completion offers after "clarimond PATH CUR".
std::set<std::string> completions(const std::string& path, const std::string& cur) {
    // Runs the completion function in bash with COMP_WORDS set to clarimond, the path's words and
    // the quoted current word, with COMP_CWORD on that last word. COMPREPLY is then printed one
    // entry per line. For example, path "junk" and cur "--" complete "clarimond junk --". The
    // build's binary directory leads PATH, so any clarimond the script calls is the one built.
    std::string words = "clarimond";
    if (!path.empty()) words += " " + path;
    std::string script = "source " CLARIMOND_SOURCE_DIR
                         "/apps/clarimond/clarimond.bash-completion; "
                         "export CLARIMOND_BUNDLE=" CLARIMOND_SOURCE_DIR
                         "/resources; "
                         "PATH=" CLARIMOND_BINARY_DIR
                         "/apps/clarimond:$PATH; "
                         "COMP_WORDS=(" +
                         words + " '" + cur + "'); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); " +
                         "_clarimond; printf '%s\\n' \"${COMPREPLY[@]}\"";
    auto r = clarimond::platform::runCommand("/bin/bash", {"-c", script});
    std::set<std::string> out;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.insert(line);
    return out;
}

}  // namespace

TEST(ManualPageCli, EveryCommandAndOptionOfTheHelpIsInThePageAndTheCompletion) {
    std::string page = manualPage();
    ASSERT_FALSE(page.empty()) << "the build wrote no manual page";
    auto commands = commandsOfHelp();
    // More than 20 commands shows the walk went past the top; a help format the regexes stop
    // matching would end it early.
    ASSERT_GT(commands.size(), 20u);
    for (const auto& c : commands) {
        SCOPED_TRACE("clarimond " + c.path);
        if (!c.path.empty()) {
            // Each command below the top needs its own ".B clarimond <path>" line in the page.
            EXPECT_NE(page.find(".B clarimond " + c.path + "\n"), std::string::npos);
        }
        for (const auto& o : c.options) EXPECT_NE(page.find(o), std::string::npos) << o;
        if (!c.subcommands.empty()) {
            // An empty current word must offer every subcommand, and "--" must offer every long
            // option.
            auto offered = completions(c.path, "");
            for (const auto& s : c.subcommands) EXPECT_TRUE(offered.count(s)) << s;
        }
        if (!c.options.empty()) {
            auto offered = completions(c.path, "--");
            for (const auto& o : c.options) EXPECT_TRUE(offered.count(o)) << o;
        }
    }
}
