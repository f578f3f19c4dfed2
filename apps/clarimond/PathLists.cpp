// The kept lists of places, edited the same way:
//   clarimond exclude [--add PATH]... [--remove PATH]...: the places no tool scans or removes;
//   clarimond custom [--add PATH]... [--remove PATH]...: the folders and files the junk clean
//   always offers (a folder's contents go, the folder stays).
// Both serve every later run, and the window's settings show the same lists.
#include <algorithm>
#include <iostream>

#include "Cli.h"
#include "app/LocalizationServices.h"
#include "app/Settings.h"
#include "platform/core/Path.h"
#include "platform/fs/Exclusions.h"

namespace clarimond::cli {

namespace {

// The parsed command line; `add` and `remove` keep every value in the order typed, and `json`
// picks the output form.
struct Options {
    std::vector<std::string> add;
    std::vector<std::string> remove;
    bool json = false;
};

// What sets one list apart from the other.
struct PathList {
    // `stored` reads the list as it stands now; `save` returns an empty string on success,
    // otherwise the message shown after "the list could not be stored: ".
    std::function<std::vector<std::string>()> stored;
    std::function<std::string(const std::vector<std::string>&)> save;
    // Why a path may not join the list (a string-table key), or empty.
    std::function<std::string(const std::string&)> refusal;
    // Appended straight after the text as typed, so `--remove ~/x` on the exclude list prints "~/x
    // is not excluded".
    const char* notListed;  // after the typed path
    const char* none;
    const char* heading;
    // The JSON document beside the stored list.
    std::function<nlohmann::json(const std::vector<std::string>&)> json;
};

// Edits go to a local copy: all removals first, then all additions. The copy is saved only once
// every requested path has been accepted, so one bad path ends the run with the stored list
// untouched. The list is then printed, whether or not it was edited.
int run(const Options& o, const PathList& list) {
    auto stored = list.stored();
    if (!o.add.empty() || !o.remove.empty()) {
        // Each typed path is turned into the same absolute form the list stores, so `~/Projects`
        // can match its stored entry; a path that is not listed stops the whole run as a usage
        // error.
        for (const auto& typed : o.remove) {
            std::string p = platform::commandLinePath(typed);
            auto it = std::find(stored.begin(), stored.end(), p);
            if (it == stored.end()) {
                fail(typed + list.notListed);
                return kExitUsage;
            }
            // Only the first match is erased; the add step below never stores a path twice, so one
            // erase removes it fully.
            stored.erase(it);
        }
        for (const auto& typed : o.add) {
            std::string p = platform::commandLinePath(typed);
            // An empty result means the typed text could not be resolved; storing it would add an
            // empty entry.
            if (p.empty()) {
                fail(typed + ": cannot be made an absolute path");
                return kExitUsage;
            }
            // The refusal check is optional (the exclude list passes none); its key is shown
            // through the localized string table.
            if (std::string why = list.refusal ? list.refusal(p) : std::string(); !why.empty()) {
                fail(typed + ": " + app::localized(why));
                return kExitUsage;
            }
            // A path already listed is skipped silently. Because removals ran first, `--remove X
            // --add X` leaves X listed, now at the end.
            if (std::find(stored.begin(), stored.end(), p) == stored.end()) stored.push_back(p);
        }
        // Reached only when an edit was asked for, so a plain listing never writes the list.
        if (std::string why = list.save(stored); !why.empty()) {
            fail("the list could not be stored: " + why);
            return kExitFailure;
        }
    }
    // After an edit, the JSON shows the list as just saved.
    if (o.json) {
        std::cout << jsonText(list.json(stored)) << "\n";
        return kExitOk;
    }
    if (stored.empty()) {
        std::cout << list.none << "\n";
        return kExitOk;
    }
    std::cout << list.heading << "\n";
    // Entries are escaped because a stored path may hold characters that would act on the
    // terminal.
    for (const auto& p : stored) std::cout << "  " << escapeForTerminal(p) << "\n";
    return kExitOk;
}

CLI::App* addListOptions(CLI::App& app, const std::shared_ptr<Options>& o, const char* name,
                         const char* about, const char* add, const char* remove) {
    auto* sub = app.add_subcommand(name, about);
    // `expected(1)` gives each `--add` one path; `take_all()` keeps the values of every repeated
    // occurrence, not just the last.
    sub->add_option("--add", o->add, add)->expected(1)->take_all();
    sub->add_option("--remove", o->remove, remove)->expected(1)->take_all();
    sub->add_flag("--json", o->json, "Print one JSON document");
    return sub;
}

}  // namespace

void registerExclude(CLI::App& app, const Runner& runner) {
    // The parse result is shared with the callback, which runs after this function has returned,
    // so it lives in a `shared_ptr`.
    auto o = std::make_shared<Options>();
    auto* sub = addListOptions(
        app, o, "exclude",
        "List, add or remove the places no tool scans or removes, for every later run",
        "Exclude this file or folder (repeatable)", "No longer exclude it (repeatable)");
    setExamples("exclude", {"clarimond exclude --add ~/Projects", "clarimond exclude --json"});
    sub->callback([o, runner] {
        runner([o] {
            // The list is built inside the runner so the stored paths are read when the command
            // runs, not when it is registered.
            PathList list{[] { return app::storedExclusions(); },
                          [](const auto& paths) { return app::saveExclusions(paths); },
                          {},
                          " is not excluded",
                          "No place is excluded.",
                          "Excluded from every tool:",
                          [](const std::vector<std::string>& stored) {
                              // The JSON shows the stored list beside `platform::excludedPaths()`
                              // under "thisRun".
                              return nlohmann::json{{"excluded", stored},
                                                    {"thisRun", platform::excludedPaths()}};
                          }};
            return run(*o, list);
        });
    });
}

void registerCustom(CLI::App& app, const Runner& runner) {
    auto o = std::make_shared<Options>();
    auto* sub = addListOptions(
        app, o, "custom",
        "List, add or remove the folders and files the junk clean always offers (a folder's "
        "contents go, the folder stays)",
        "Clean this folder's contents, or this file (repeatable)",
        "No longer clean it (repeatable)");
    setExamples("custom",
                {"clarimond custom --add ~/Downloads/tmp",
                 "clarimond junk clean --feature custom --dry-run", "clarimond custom --json"});
    sub->callback([o, runner] {
        runner([o] {
            PathList list{[] { return app::storedCustomFolders(); },
                          [](const auto& paths) { return app::saveCustomFolders(paths); },
                          [](const std::string& p) { return app::customFolderRefusal(p); },
                          " is not in the list",
                          "No custom folder or file is cleaned.",
                          "Cleaned with the junk:",
                          [](const std::vector<std::string>& stored) {
                              // Only the stored list; unlike exclude there is no "thisRun" entry.
                              return nlohmann::json{{"custom", stored}};
                          }};
            return run(*o, list);
        });
    });
}

CLARIMOND_COMMAND(92, "exclude", registerExclude);
CLARIMOND_COMMAND(93, "custom", registerCustom);

}  // namespace clarimond::cli
