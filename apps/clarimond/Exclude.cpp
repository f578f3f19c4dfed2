// clarimond exclude [--add PATH]... [--remove PATH]...: the places no tool scans or removes,
// kept for every later run (the window's settings show the same list).
#include <algorithm>
#include <iostream>

#include "Cli.h"
#include "app/Settings.h"
#include "platform/core/Path.h"
#include "platform/fs/Exclusions.h"

namespace clarimond::cli {

namespace {

// Paths as typed for --add and --remove, each repeatable.
struct Options {
    std::vector<std::string> add;
    std::vector<std::string> remove;
    bool json = false;
};

// Loads the stored list, applies every --remove and then every --add, and saves only if either was
// given. It then prints the list: in JSON together with platform::excludedPaths() under "thisRun",
// in text only the stored list.
int run(const Options& o) {
    auto stored = app::storedExclusions();
    if (!o.add.empty() || !o.remove.empty()) {
        // Removals run before additions, so "--remove X --add X" ends with X excluded. An unknown
        // path fails before anything is saved, so an error leaves the stored list unchanged.
        for (const auto& typed : o.remove) {
            // Typed paths are converted before comparing, and the match against stored entries is
            // exact string equality.
            std::string p = platform::commandLinePath(typed);
            auto it = std::find(stored.begin(), stored.end(), p);
            if (it == stored.end()) {
                fail(typed + " is not excluded");
                return kExitUsage;
            }
            stored.erase(it);
        }
        for (const auto& typed : o.add) {
            std::string p = platform::commandLinePath(typed);
            // An empty result means commandLinePath could not produce an absolute path.
            if (p.empty()) {
                fail(typed + ": cannot be made an absolute path");
                return kExitUsage;
            }
            // Adding a path already in the list is silently ignored, so the list never holds
            // duplicates from this command.
            if (std::find(stored.begin(), stored.end(), p) == stored.end()) stored.push_back(p);
        }
        // saveExclusions returns an empty string on success and a reason otherwise.
        if (std::string why = app::saveExclusions(stored); !why.empty()) {
            fail("the list could not be stored: " + why);
            return kExitFailure;
        }
    }
    if (o.json) {
        std::cout << jsonText({{"excluded", stored}, {"thisRun", platform::excludedPaths()}})
                  << "\n";
        return kExitOk;
    }
    // The text output shows only the stored list, not this run's --exclude paths.
    if (stored.empty()) {
        std::cout << "No place is excluded.\n";
        return kExitOk;
    }
    std::cout << "Excluded from every tool:\n";
    for (const auto& p : stored) std::cout << "  " << escapeForTerminal(p) << "\n";
    return kExitOk;
}

}  // namespace

// Binds the options, the examples and the callback for `exclude`. The Runner is passed on to the
// callback, which runs run() with the parsed options.
void registerExclude(CLI::App& app, const Runner& runner) {
    auto o = std::make_shared<Options>();
    auto* sub = app.add_subcommand(
        "exclude", "List, add or remove the places no tool scans or removes, for every later run");
    // expected(1) makes each --add take one path; take_all keeps the values from every repetition.
    sub->add_option("--add", o->add, "Exclude this file or folder (repeatable)")
        ->expected(1)
        ->take_all();
    sub->add_option("--remove", o->remove, "No longer exclude it (repeatable)")
        ->expected(1)
        ->take_all();
    sub->add_flag("--json", o->json, "Print one JSON document");
    // Replaces any examples entry for "exclude". addHelpFooters reads the table when it is called,
    // so this has to happen before it.
    setExamples("exclude", {"clarimond exclude --add ~/Projects", "clarimond exclude --json"});
    sub->callback([o, runner] { runner([o] { return run(*o); }); });
}

CLARIMOND_COMMAND(92, "exclude", registerExclude);

}  // namespace clarimond::cli
