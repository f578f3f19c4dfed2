// clarimond: the command-line front end.
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Cli.h"
#include "app/AppDelegate.h"
#include "app/LocalizationServices.h"
#include "app/Services.h"
#include "platform/core/Path.h"
#include "platform/system/Bundle.h"
#include "platform/system/Layout.h"

using namespace clarimond;

namespace clarimond::cli {

namespace {
std::vector<CommandEntry>& registry() {
    static std::vector<CommandEntry> entries;
    return entries;
}
}  // namespace

CommandRegistration::CommandRegistration(int order, const char* name, Registrar registrar) {
    registry().push_back({order, name, registrar});
}

std::vector<CommandEntry> commandTable() {
    auto entries = registry();
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const CommandEntry& a, const CommandEntry& b) { return a.order < b.order; });
    return entries;
}

namespace {
app::AppDelegate* gShell = nullptr;
}  // namespace

app::AppDelegate* applicationShell() { return gShell; }

}  // namespace clarimond::cli

namespace {

// Says what is wrong with the global options before any command runs: a typo in --root or
// --user must not look like a clean system.
int applyGlobals(const cli::GlobalOptions& g, bool rootGiven) {
    platform::Layout layout;
    if (g.layout.empty()) {
        layout = platform::Layout::systemDefault(g.root, g.user);
    } else if (g.layout == "macos") {
        layout = platform::Layout::macOS(g.root, g.user);
    } else if (g.layout == "linux") {
        layout = platform::Layout::linux(g.root, g.user);
    } else {
        cli::fail("--layout must be macos or linux, not '" + g.layout + "'");
        return cli::kExitUsage;
    }
    if (rootGiven) {
        std::error_code ec;
        if (!std::filesystem::exists(g.root, ec)) {
            cli::fail("--root " + g.root + ": no such folder");
            return cli::kExitUsage;
        }
        if (!std::filesystem::is_directory(g.root, ec)) {
            cli::fail("--root " + g.root + ": not a folder");
            return cli::kExitUsage;
        }
    }
    std::error_code ec;
    if (!g.user.empty() && !std::filesystem::is_directory(layout.home(), ec)) {
        cli::fail("--user " + g.user + ": no home folder at " + layout.home());
        return cli::kExitUsage;
    }
    platform::Layout::setCurrent(layout);

    if (!g.bundle.empty()) {
        if (std::string why = platform::Bundle::problemWith(g.bundle); !why.empty()) {
            cli::fail("--bundle: " + why);
            return cli::kExitUsage;
        }
        platform::Bundle::setMain(g.bundle);
        return cli::kExitOk;
    }
    if (const char* env = std::getenv("CLARIMOND_BUNDLE"); env && *env) {
        if (std::string why = platform::Bundle::problemWith(env); !why.empty()) {
            cli::fail("CLARIMOND_BUNDLE: " + why);
            return cli::kExitUsage;
        }
        return cli::kExitOk;
    }
    const std::string& found = platform::Bundle::main().resourcePath();
    if (std::string why = platform::Bundle::problemWith(found); !why.empty()) {
        cli::fail("cannot find the resources (looked for ../share/clarimond beside the program): " +
                  why + "; pass --bundle DIR or set CLARIMOND_BUNDLE");
        return cli::kExitFailure;
    }
    return cli::kExitOk;
}

}  // namespace

namespace {

// CLI11 hands what follows "--" back to the parent command once the command's operands are
// satisfied ("rar create a -- -psecret"), and the parent refuses it as an unexpected argument.
// Parses what comes before "--" and gives the rest to the innermost command's operands. False
// when that command takes no more operands (the original error stands).
bool parseOperandsAfterDoubleDash(CLI::App& app, const std::vector<std::string>& args) {
    auto mark = std::find(args.begin(), args.end(), "--");
    if (mark == args.end()) return false;
    std::vector<std::string> before(args.begin(), mark), after(mark + 1, args.end());
    app.clear();
    std::vector<std::string> reversed(before.rbegin(), before.rend());
    app.parse(reversed);
    CLI::App* at = &app;
    for (auto subs = at->get_subcommands(); !subs.empty(); subs = at->get_subcommands())
        at = subs.back();
    for (CLI::Option* o : at->get_options()) {
        if (!o->get_positional() || o->get_items_expected_max() <= 1) continue;
        for (const auto& operand : after) o->add_result(operand);
        o->run_callback();
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Blocks of 128 KiB and more (a scan's candidate lists and digests, megabytes each) go back
    // to the system when freed. By default the C library raises this bound after the first
    // such block is freed, and later ones stay in the heap as holes that the records made next
    // only partly fill: about a tenth more peak memory on a large duplicate scan.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    CLI::App app{"Clarimond: finds and removes disk clutter, duplicates and traces.", "clarimond"};
    app.require_subcommand(1);
    app.fallthrough();  // global options may follow the subcommand too
    app.set_version_flag("--version", std::string("clarimond ") + CLARIMOND_VERSION,
                         "Print the version and exit");
    cli::GlobalOptions globals;
    std::function<int()> action;
    cli::Runner run = [&](std::function<int()> a) { action = std::move(a); };
    for (const auto& entry : cli::commandTable()) entry.registrar(app, run);
    cli::addGlobalOptions(app, globals);
    cli::addHelpFooters(app);

    std::vector<std::string> args(argv + 1, argv + argc);
    // The build writes the manual page with this (not a command a person uses).
    if (args.size() == 2 && args[0] == "--write-manual-page") {
        std::ifstream in(args[1]);
        std::stringstream page;
        page << in.rdbuf();
        if (!in) {
            cli::fail(args[1] + ": cannot be read");
            return cli::kExitFailure;
        }
        std::cout << cli::manPage(app, page.str());
        return cli::kExitOk;
    }
    if (std::string problem = cli::commandLineProblem(app, args); !problem.empty()) {
        cli::fail(problem);
        return cli::kExitUsage;
    }
    try {
        try {
            app.parse(argc, argv);
        } catch (const CLI::ExtrasError&) {
            if (!parseOperandsAfterDoubleDash(app, args)) throw;
        }
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        cli::fail(cli::parseErrorText(e) + " (see 'clarimond " + cli::commandPath(args, app) +
                  "--help')");
        return cli::kExitUsage;
    }
    bool rootGiven = std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a == "--root" || a.rfind("--root=", 0) == 0;
    });
    if (int rc = applyGlobals(globals, rootGiven); rc != cli::kExitOk) return rc;
    app::registerServices();
    if (!action) return cli::kExitUsage;

    app::LaunchOptions launch;
    launch.storeLanguage = false;  // each run follows its environment unless a code was chosen
    launch.watchTrash = false;     // `clarimond watch` starts the watcher itself
    for (const auto& typed : globals.exclude) {
        std::string path = platform::commandLinePath(typed);
        if (path.empty()) {
            cli::fail("--exclude " + typed + ": cannot be made an absolute path");
            return cli::kExitUsage;
        }
        launch.exclude.push_back(path);
    }
    if (!globals.language.empty()) {
        auto code = app::canonicalLanguageCode(globals.language);
        if (!code) {
            std::string known;
            for (const auto& l : app::languages()) known += std::string(" ") + l.code;
            cli::fail("unknown language '" + globals.language + "'; languages:" + known);
            return cli::kExitUsage;
        }
        launch.language = *code;
    }
    app::AppDelegate shell;
    cli::gShell = &shell;
    shell.applicationDidFinishLaunching(launch);
    int rc = action();
    shell.applicationShouldTerminate();
    cli::gShell = nullptr;
    // Ctrl-C ends a command early; say so the way shells do.
    return cli::interrupted() ? cli::kExitInterrupted : rc;
}
