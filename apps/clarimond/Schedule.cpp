// clarimond schedule: a junk clean of chosen features that the user's systemd runs daily,
// weekly or monthly, without the privileged helper; its output goes to the journal.
#include <algorithm>
#include <iostream>
#include <sstream>

#include "Cli.h"
#include "app/JunkScan.h"
#include "app/Names.h"
#include "app/UserUnits.h"
#include "model/Modules.h"
#include "platform/ipc/XPCConnection.h"
#include "scan/JunkScanners.h"

namespace clarimond::cli {

namespace {

struct Options {
    // Holds the raw --feature strings; featureNames resolves them to short names only when a clean
    // is being scheduled.
    std::string period;  // daily, weekly, monthly, off; empty: show
    std::vector<std::string> features;
    bool json = false;
};

// Short names of the junk features named (numbers, names, aliases, titles; comma lists too).
bool featureNames(const std::vector<std::string>& typed, std::vector<std::string>& out) {
    // Features are looked up only in the catalog's cleaning module; without one, no name can be
    // resolved.
    const auto& catalog = Modules::shared();
    ModuleInfoPtr module = cleaningModule(catalog.modules);
    if (!module) {
        fail("the catalog has no cleaning module");
        return false;
    }
    auto features = app::junkFeatures(*module);
    for (const auto& item : typed) {
        std::istringstream in(item);
        // Each typed item is split on commas, and empty pieces are skipped: "1,,trash" yields "1"
        // and "trash".
        for (std::string name; std::getline(in, name, ',');) {
            if (name.empty()) continue;
            auto match = app::matchFeature(features, name);
            // The first name that does not match stops resolution with false; the caller treats
            // this as a usage error and does not use the partial out list.
            if (match.error) {
                fail("--feature: " + match.error.message());
                return false;
            }
            std::string s =
                app::shortName(Modules::featureWithFinder(*module, match.finder)->title);
            // Duplicates are dropped and the order of first appearance kept: "--feature 1,1
            // --feature 2" gives two names.
            if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
        }
    }
    return true;
}

}  // namespace

// Prints what a change to the user's units did. Shared with `watch --enable/--disable`.
int reportUnitChange(const app::UserUnitChange& change, bool json, const std::string& done) {
    // An error is reported before anything else, so neither the JSON nor the written or removed
    // paths are printed.
    if (change.error) {
        fail(change.error.message());
        return kExitFailure;
    }
    if (json) {
        nlohmann::json j = {{"written", change.written}, {"removed", change.removed}};
        // registered is true exactly when there is no activation message; the message itself
        // appears only under notRegistered.
        j["registered"] = change.activation.empty();
        if (!change.activation.empty()) j["notRegistered"] = change.activation;
        std::cout << jsonText(j) << "\n";
        return kExitOk;
    }
    for (const auto& p : change.written) std::cout << "wrote " << escapeForTerminal(p) << "\n";
    for (const auto& p : change.removed) std::cout << "removed " << escapeForTerminal(p) << "\n";
    std::cout << done << "\n";
    // A non-empty activation message means the unit files were changed but systemd --user did not
    // load them now.
    if (!change.activation.empty())
        std::cout << "systemd --user did not take it now (" << escapeForTerminal(change.activation)
                  << "); it takes effect at your next login.\n";
    return kExitOk;
}

namespace {

int run(const Options& o) {
    // With no PERIOD the command only reads the current unit state and changes nothing.
    if (o.period.empty()) {
        auto state = app::userUnitState();
        if (o.json) {
            nlohmann::json j = {{"watch", state.watch}, {"features", state.features}};
            // In JSON a missing schedule is a null period rather than an absent key.
            j["period"] = state.period ? nlohmann::json(*state.period) : nlohmann::json(nullptr);
            std::cout << jsonText(j) << "\n";
            return kExitOk;
        }
        std::cout << "Trash watcher: " << (state.watch ? "on" : "off") << "\n";
        if (state.period) {
            std::string names;
            for (const auto& f : state.features) names += (names.empty() ? "" : ", ") + f;
            std::cout << "Scheduled clean: " << *state.period << " (" << names << ")\n";
        } else {
            std::cout << "Scheduled clean: off\n";
        }
        return kExitOk;
    }
    // "off" removes the scheduled clean; naming features with it is a usage error rather than
    // being ignored.
    if (o.period == "off") {
        if (!o.features.empty()) {
            fail("schedule off takes no --feature");
            return kExitUsage;
        }
        return reportUnitChange(app::unscheduleClean(), o.json, "The scheduled clean is off.");
    }
    std::vector<std::string> features;
    if (!featureNames(o.features, features)) return kExitUsage;
    // A clean needs at least one feature, so "--feature ," (which resolves to nothing) ends here.
    if (features.empty()) {
        fail("name the features to clean with --feature (see `clarimond junk list`)");
        return kExitUsage;
    }
    // The path of the running executable is handed to scheduleClean along with the period and
    // features.
    std::string program = platform::currentExecutablePath();
    return reportUnitChange(app::scheduleClean(program, o.period, features), o.json,
                            "A " + o.period + " clean is scheduled.");
}

}  // namespace

void registerSchedule(CLI::App& app, const Runner& runner) {
    auto o = std::make_shared<Options>();
    auto* sub = app.add_subcommand(
        "schedule",
        "A junk clean your own systemd runs daily, weekly or monthly (never with the helper)");
    // IsMember limits PERIOD to the four words; leaving it out keeps period empty, which means
    // show.
    sub->add_option("PERIOD", o->period, "daily, weekly, monthly, or off; none: show the schedule")
        ->check(CLI::IsMember({"daily", "weekly", "monthly", "off"}));
    sub->add_option("--feature", o->features,
                    "Junk features to clean (names or numbers, comma-separated or repeated)");
    sub->add_flag("--json", o->json, "Print one JSON document");
    sub->callback([o, runner] { runner([o] { return run(*o); }); });
}

CLARIMOND_COMMAND(82, "schedule", registerSchedule);

}  // namespace clarimond::cli
