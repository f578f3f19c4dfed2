// clarimond uninstall list, and clarimond uninstall APP.
#include <cctype>
#include <filesystem>
#include <iostream>
#include <map>

#include "Cli.h"
#include "clean/CleanPlan.h"
#include "helper/XPCUtil.h"
#include "model/Modules.h"
#include "platform/core/Path.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/run/Dispatch.h"
#include "platform/run/Run.h"
#include "platform/system/Layout.h"
#include "uninstall/UninstallerService.h"

namespace clarimond::cli {

namespace {

// runList uses only `json`; the other flags belong to uninstalling APP. `list` gets its own
// instance of this struct.
struct UninstallOptions {
    std::string app;
    bool json = false;
    bool keepApp = false;
    bool yes = false;
    bool dryRun = false;
    bool details = false;
};

nlohmann::json detailJson(const DetailInfo& d) { return recordJson(d); }

nlohmann::json featureJson(const FeatureInfo& f, const UninstallOutcome& out, bool stopped) {
    // Categories are paired with applications by index, stopping at the shorter of the two. A
    // missing identifier is written as "", and only Flatpak entries get "installation".
    nlohmann::json j = cli::featureJson(f, out.total, stopped, detailJson);
    auto& cats = j["categories"];
    for (size_t i = 0; i < cats.size() && i < out.applications.size(); ++i) {
        const auto& a = out.applications[i];
        cats[i]["application"] = {{"name", a.name},
                                  {"kind", kindName(a.kind)},
                                  {"path", a.path},
                                  {"identifier", a.identifier.value_or("")}};
        if (a.kind == ApplicationKind::Flatpak)
            cats[i]["application"]["installation"] = a.systemInstallation ? "system" : "user";
    }
    // Always an array, empty when every place could be read.
    nlohmann::json unreadable = nlohmann::json::array();
    for (const auto& p : out.problems)
        unreadable.push_back({{"path", p.path}, {"reason", p.reason}});
    j["unreadable"] = std::move(unreadable);
    return j;
}

// The Uninstaller feature of the catalog and its module, or null after saying why.
FeatureInfoPtr uninstallerFeature(ModuleInfoPtr& module) {
    FeatureInfoPtr feature;
    // catalogFeature fills both the feature and the caller's module, and reports the failure
    // itself when it returns false.
    return catalogFeature(app::Tool::Uninstaller, feature, module) ? feature : nullptr;
}

// Lists the applications with a progress line; Ctrl-C stops and keeps what was found. The
// places the search could not read are told on standard error unless the output is JSON.
platform::Completion<UninstallOutcome> scanApplications(const FeatureInfoPtr& feature,
                                                        bool asJson) {
    // The handler is installed before the scan so Ctrl-C can stop it; the third runBlocking
    // argument is what polls for it.
    installInterruptHandler();
    ProgressLine line;
    UninstallRequest r;
    r.feature = feature;
    auto done = platform::runBlocking<UninstallOutcome>(
        [&](platform::RunObserver<UninstallOutcome> o) {
            return UninstallerService::start(r, std::move(o));
        },
        [&](const platform::Progress& p) {
            line.update(p.phase + ": " + plural(p.items, "application", "applications") + "  " +
                        escapeForTerminal(p.path));
        },
        [] { return interrupted(); });
    line.clear();
    if (!asJson)
        for (const auto& p : done.results.problems) fail(escapeForTerminal(p.message()));
    return done;
}

int64_t leftoverBytes(const CategoryInfo& c) {
    int64_t n = 0;
    // Index 0 is the application itself (runUninstall labels it "application"), so only later
    // entries are summed; detail sizes {300, 20, 5} give 25.
    for (size_t i = 1; i < c.details.size(); ++i) n += c.details[i]->size;
    return n;
}

int runList(const UninstallOptions& opt) {
    ModuleInfoPtr module;
    FeatureInfoPtr feature = uninstallerFeature(module);
    if (!feature) return kExitFailure;
    auto scanned = scanApplications(feature, opt.json);
    const UninstallOutcome& out = scanned.results;
    if (opt.json) {
        std::cout << jsonText(featureJson(*feature, out, scanned.stopped)) << "\n";
        return kExitOk;
    }
    // The column width is at least 4 and uses the raw byte length of the names.
    size_t width = 4;
    for (const auto& a : out.applications) width = std::max(width, a.name.size());
    for (size_t i = 0; i < out.applications.size(); ++i) {
        const auto& a = out.applications[i];
        // The feature's categories are indexed in step with the scanned applications.
        const auto& c = *feature->categoryInfo[i];
        // The leftover count is one less than the number of details, or 0 when there are none.
        int64_t leftovers = static_cast<int64_t>(c.details.size()) - (c.details.empty() ? 0 : 1);
        std::string name = escapeForTerminal(a.name);
        // With width 10 and a 6-byte name, this pads with 6 spaces. The min keeps the subtraction
        // from going below zero.
        std::cout << name << std::string(width + 2 - std::min(width, a.name.size()), ' ')
                  << formatBytes(c.size) << "  (" << plural(leftovers, "leftover", "leftovers");
        if (leftovers) std::cout << ", " << formatBytes(leftoverBytes(c));
        std::cout << ")  " << escapeForTerminal(a.path);
        if (a.kind == ApplicationKind::Flatpak)
            std::cout << "  [Flatpak, " << (a.systemInstallation ? "system" : "user") << "]";
        std::cout << "\n";
    }
    std::cout << (scanned.stopped ? "Stopped: " : "")
              << plural(static_cast<int64_t>(out.applications.size()), "application",
                        "applications")
              << ", " << formatBytes(out.total) << " with their leftovers.\n";
    return kExitOk;
}

std::string lowerCase(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The applications APP names: a listed path; else a listed name (or a bundle's file name) as
// written; else one that differs from it only in case.
std::vector<size_t> matching(const UninstallOutcome& out, const std::string& app) {
    // A path match wins, then an exact name match, then a case-insensitive one. A path is tried
    // only when APP contains '/' and absolute() succeeded. It is resolved against the working
    // directory, normalised and stripped of trailing slashes: "./Foo/" in /opt becomes "/opt/Foo".
    std::vector<size_t> byName, byCase, byPath;
    std::error_code ec;
    std::string abs = std::filesystem::absolute(app, ec).lexically_normal().string();
    platform::trimTrailingSlashes(abs);
    const std::string lower = lowerCase(app);
    for (size_t i = 0; i < out.applications.size(); ++i) {
        const auto& a = out.applications[i];
        // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the file
        // name.
        std::string file = a.path.substr(a.path.rfind('/') + 1);
        bool bundle = a.kind == ApplicationKind::Bundle;
        // File names are compared only for bundle applications; other kinds match by listed name
        // alone.
        if (a.name == app || (bundle && file == app)) byName.push_back(i);
        if (lowerCase(a.name) == lower || (bundle && lowerCase(file) == lower)) byCase.push_back(i);
        if (app.find('/') != std::string::npos && !ec && a.path == abs) byPath.push_back(i);
    }
    if (!byPath.empty()) return byPath;
    return byName.empty() ? byCase : byName;
}

const char* wayOf(const PlanEntry* e, const InstalledApplication& a, bool bundle, bool keepApp) {
    // `bundle` is true for the application's own entry (index 0). Keeping the application wins,
    // then Flatpak removal, then the plan entry's route. A path missing from the plan is described
    // as removed with another entry.
    if (bundle && keepApp) return "kept";
    if (bundle && a.kind == ApplicationKind::Flatpak)
        return a.systemInstallation ? "flatpak uninstall --system (through the privileged helper)"
                                    : "flatpak uninstall --user";
    if (!e) return "removed with another entry";
    return e->viaHelper ? "through the privileged helper" : "directly";
}

int runUninstall(const UninstallOptions& opt) {
    ModuleInfoPtr module;
    FeatureInfoPtr feature = uninstallerFeature(module);
    if (!feature) return kExitFailure;
    auto scanned = scanApplications(feature, opt.json);
    const UninstallOutcome& out = scanned.results;
    // An interrupted search may have missed applications, so nothing is matched or removed.
    if (scanned.stopped) {
        fail("the search was interrupted; nothing was removed");
        return kExitFailure;
    }
    auto found = matching(out, opt.app);
    if (found.empty()) {
        fail(opt.app +
             ": not a listed application (see clarimond uninstall list); nothing was removed");
        return kExitUsage;
    }
    // An ambiguous name is a usage error that lists every candidate path.
    if (found.size() > 1) {
        std::string paths;
        for (size_t i : found) paths += (paths.empty() ? "" : ", ") + out.applications[i].path;
        fail(opt.app + " names " + std::to_string(found.size()) +
             " applications; give the path of one: " + paths);
        return kExitUsage;
    }
    const InstalledApplication& app = out.applications[found.front()];
    CategoryInfoPtr category = feature->categoryInfo[found.front()];
    // Which other applications share each leftover.
    std::map<std::string, std::vector<std::string>> sharedWith;
    // Each path listed by another application collects that application's name, so shared
    // leftovers can be flagged below.
    for (size_t i = 0; i < feature->categoryInfo.size(); ++i)
        if (i != found.front())
            for (const auto& d : feature->categoryInfo[i]->details)
                sharedWith[d->url.path()].push_back(out.applications[i].name);

    // The plan is built from the chosen application's category alone, with --keep-app passed
    // through.
    CleanPlan plan =
        UninstallerService::removalPlan(*feature, {category->finder}, opt.keepApp, module->finder);
    std::map<std::string, const PlanEntry*> byPath;
    for (const auto& e : plan.entries) byPath[e.path] = &e;
    // A Flatpak application is not counted by the plan here. Its own entry (details[0]) is added
    // to the totals by hand and removed through whole.flatpaks.
    bool removeFlatpak = app.kind == ApplicationKind::Flatpak && !opt.keepApp;
    int64_t bytes = plan.bytes();
    if (removeFlatpak && !category->details.empty()) bytes += category->details.front()->size;
    int64_t count = plan.count() + (removeFlatpak ? 1 : 0);

    std::cout << escapeForTerminal(app.name) << " (" << escapeForTerminal(app.path)
              << "): " << plural(count, "item", "items") << ", " << formatBytes(bytes)
              << " to remove\n";
    for (size_t k = 0; k < category->details.size(); ++k) {
        const auto& d = category->details[k];
        std::string path = d->url.path();
        auto it = byPath.find(path);
        std::cout << "  " << (k == 0 ? "application " : "leftover    ") << formatBytes(d->size)
                  << "\t" << escapeForTerminal(path);
        // CLI11 accepts --details only with --dry-run, so the route shown here is for a plan that
        // will not run.
        if (opt.details)
            std::cout << "  ("
                      << wayOf(it == byPath.end() ? nullptr : it->second, app, k == 0, opt.keepApp)
                      << ")";
        else if (k == 0 && opt.keepApp)
            std::cout << "  (kept)";
        if (auto s = sharedWith.find(path); s != sharedWith.end()) {
            std::cout << "  [also listed for";
            for (const auto& n : s->second) std::cout << " " << escapeForTerminal(n);
            std::cout << "]";
        }
        std::cout << "\n";
    }
    // A dry run ends after the listing, before the empty check and the confirmation.
    if (opt.dryRun) {
        std::cout << "Dry run: nothing was removed.\n";
        return kExitOk;
    }
    if (count == 0) {
        std::cout << "Nothing to remove.\n";
        return kExitOk;
    }
    // Without --yes the user must confirm. A refusal is a failure exit with nothing removed.
    if (!opt.yes && !confirm("Uninstall " + app.name + " and remove " +
                             plural(count, "item", "items") + " (" + formatBytes(bytes) + ")?")) {
        fail("not confirmed (use --yes to remove without asking); nothing was removed");
        return kExitFailure;
    }
    UninstallPlan whole;
    whole.files = plan;
    if (removeFlatpak)
        whole.flatpaks.push_back(
            {app, category->details.empty() ? 0 : category->details.front()->size});
    ProgressLine line;
    auto done = platform::runBlocking<CleanReport>(
        [&](platform::RunObserver<CleanReport> o) {
            return UninstallerService::startUninstall(whole, feature->categoryInfo, std::move(o));
        },
        [&](const platform::Progress& p) {
            // Progress counts against the precomputed total, which includes the Flatpak entry.
            line.update("removing " + std::to_string(p.items) + " of " + std::to_string(count) +
                        "  " + escapeForTerminal(p.path));
        },
        [] { return interrupted(); });
    line.clear();
    // The XPC connection and any helpers started on demand are shut down after the run, whether or
    // not it succeeded.
    XPCUtil::shared().quitXPC();
    platform::stopHelpersStartedOnDemand();
    const CleanReport& report = done.results;
    bool stopped = done.stopped;
    int64_t removed = report.removed, freed = report.freed;
    // An error after some items were removed is reported but still followed by the summary. With
    // nothing removed it ends the command as a failure.
    if (!done.error.empty()) {
        fail(done.error + (removed == 0 ? "; nothing was removed" : ""));
        if (removed == 0) return kExitFailure;
    }
    std::cout << (stopped ? "Stopped: removed " : "Removed ") << plural(removed, "item", "items")
              << ", freed " << formatBytes(freed) << ".\n";
    if (!report.passedToHelper.empty())
        std::cout << plural(static_cast<int64_t>(report.passedToHelper.size()), "item", "items")
                  << " you may not remove went to the privileged helper.\n";
    for (const auto& l : report.leftBehind)
        std::cout << "  left behind: " << escapeForTerminal(l.path) << "  ("
                  << escapeForTerminal(readable(l.reason)) << ")\n";
    // Success requires that nothing was left behind and the run was not stopped. Items passed to
    // the helper do not change the exit code.
    return report.leftBehind.empty() && !stopped ? kExitOk : kExitFailure;
}

}  // namespace

void registerUninstall(CLI::App& app, const Runner& run) {
    auto opt = std::make_shared<UninstallOptions>();
    auto* un = app.add_subcommand(
        "uninstall", "Remove an application with the files it left behind (list: what there is)");
    un->add_option("APP", opt->app, "A name as listed, or the path of a listed application");
    un->add_flag("--keep-app", opt->keepApp, "Remove only the leftovers; keep the application");
    un->add_flag("--yes,-y", opt->yes, "Do not ask for confirmation");
    auto* dry =
        un->add_flag("--dry-run", opt->dryRun, "Show what would be removed; remove nothing");
    un->add_flag("--details", opt->details, "With the list, how each item would be removed")
        ->needs(dry);
    un->callback([opt, run, un] {
        // When `list` was given, this parent callback returns at once so APP handling does not
        // also run.
        if (!un->get_subcommands().empty()) return;
        run([opt] {
            if (opt->app.empty()) {
                fail("uninstall needs APP (a name or path from clarimond uninstall list)");
                // The cast makes both returns of the lambda have type int.
                return static_cast<int>(kExitUsage);
            }
            return runUninstall(*opt);
        });
    });

    setExamples(
        "uninstall",
        {"clarimond uninstall list", "clarimond uninstall Foo --dry-run --details",
         "clarimond uninstall org.example.App --yes", "clarimond uninstall /opt/Foo --keep-app"});
    setExamples("uninstall list", {"clarimond uninstall list", "clarimond uninstall list --json"});
    // The list subcommand has its own options object, so its --json does not mix with the
    // uninstall flags.
    auto lopt = std::make_shared<UninstallOptions>();
    auto* list = un->add_subcommand("list", "List the applications, each with its leftovers' size");
    list->add_flag("--json", lopt->json, "Print one JSON document");
    list->callback([lopt, run] { run([lopt] { return runList(*lopt); }); });
}

CLARIMOND_COMMAND(27, "uninstall", registerUninstall);

}  // namespace clarimond::cli
