// clarimond: the command-line front end.
#include <algorithm>
#include <iostream>

#include "Cli.h"
#include "app/AppDelegate.h"
#include "app/LocalizationServices.h"
#include "app/Services.h"
#include "platform/Bundle.h"
#include "platform/Layout.h"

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

int applyGlobals(const cli::GlobalOptions& g) {
    platform::Layout layout;
    if (g.layout.empty()) {
        layout = platform::Layout::systemDefault(g.root, g.user);
    } else if (g.layout == "macos") {
        layout = platform::Layout::macOS(g.root, g.user);
    } else if (g.layout == "linux") {
        layout = platform::Layout::linux(g.root, g.user);
    } else {
        std::cerr << "clarimond: --layout must be macos or linux, not \"" << g.layout << "\"\n";
        return cli::kExitUsage;
    }
    platform::Layout::setCurrent(layout);
    if (!g.bundle.empty()) platform::Bundle::setMain(g.bundle);
    return cli::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Clarimond: finds and removes disk clutter, duplicates and traces."};
    app.require_subcommand(1);
    app.fallthrough();  // global options may follow the subcommand too
    cli::GlobalOptions globals;
    app.add_option("--layout", globals.layout, "Path layout: macos or linux (default: this OS)");
    app.add_option("--root", globals.root, "Root prefix of the layout's paths")
        ->capture_default_str();
    app.add_option("--user", globals.user, "Login name (default: the current user)");
    app.add_option("--bundle", globals.bundle, "Resources folder (default: the bundled one)");
    std::string language;
    app.add_option("--lang", language,
                   "Language of the messages for this run (en, ja, fr, es, de, zh-Hant, it, ko, "
                   "nl, pl, ru)");

    std::function<int()> action;
    cli::Runner run = [&](std::function<int()> a) { action = std::move(a); };
    for (const auto& entry : cli::commandTable()) entry.registrar(app, run);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? cli::kExitOk : cli::kExitUsage;
    }
    if (int rc = applyGlobals(globals); rc != cli::kExitOk) return rc;
    app::registerServices();
    if (!action) return cli::kExitUsage;

    app::LaunchOptions launch;
    launch.storeLanguage = false;  // each run follows its environment unless a code was chosen
    launch.watchTrash = false;     // `clarimond watch` starts the watcher itself
    if (!language.empty()) {
        auto code = app::canonicalLanguageCode(language);
        if (!code) {
            std::cerr << "clarimond: unknown language '" << language << "'; languages:";
            for (const auto& l : app::languages()) std::cerr << " " << l.code;
            std::cerr << "\n";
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
    return rc;
}
