// clarimond junk scan, and the one-click clarimond scan.
#include <algorithm>
#include <iostream>

#include "Cli.h"
#include "app/JunkScan.h"
#include "app/Names.h"
#include "clean/CleanPlan.h"
#include "clean/CleanServices.h"
#include "helper/XPCUtil.h"
#include "model/CategorySizes.h"
#include "model/Modules.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/run/Dispatch.h"
#include "scan/JunkScanners.h"

namespace clarimond::cli {

namespace {

// Settings shared by `junk scan` and the one-click `scan`. `feature` is resolved later by
// matchFeature and may be a number, short name, alias or title. `order` is limited to "size" or
// "catalog" by the check in addOutputOptions. `all` lifts the caps of ten details per category and
// five children per detail.
struct ScanOptions {
    std::string feature = "system";
    bool json = false;
    bool all = false;
    std::string order = "size";
};

// Settings for `junk clean`. Category names are resolved against the chosen feature before any
// scan runs, so a mistyped name costs no scan time. `noHelper` strips helper work from the plan
// with withoutHelper.
struct CleanOptions {
    std::string feature = "system";
    std::vector<std::string> categories;  // as typed; empty: all
    bool yes = false;
    bool dryRun = false;
    bool details = false;
    bool json = false;
    bool noHelper = false;
};

// Adds "measured": false only to records whose size is unknown, so measured records keep exactly
// the shape recordJson gives them.
nlohmann::json detailJson(const DetailInfo& d) {
    return recordJson(d, [](const DetailInfo& r, nlohmann::json& j) {
        // A stop came before it was sized: its size is unknown, not 0.
        if (!r.measured) j["measured"] = false;
    });
}

// Binds this file's detailJson into the shared feature writer. Scan output, the clean report and
// the one-click scan therefore all mark unmeasured records the same way.
nlohmann::json featureJson(const FeatureInfo& f, int64_t total, bool stopped) {
    return cli::featureJson(f, total, stopped, detailJson);
}

// Copies the vector of pointers and leaves the records themselves shared. The sort is stable and
// descending by size, so ties keep catalog order: sizes 5a, 9, 5b become 9, 5a, 5b. With bySize
// false the copy comes back in catalog order.
template <class T>
std::vector<std::shared_ptr<T>> ordered(const std::vector<std::shared_ptr<T>>& list, bool bySize) {
    auto out = list;
    if (bySize)
        std::stable_sort(out.begin(), out.end(),
                         [](const auto& a, const auto& b) { return a->size > b->size; });
    return out;
}

// Counts only the top-level details of every category; children of a detail are not included in
// the header's item count.
size_t countDetails(const FeatureInfo& f) {
    size_t n = 0;
    for (const auto& c : f.categoryInfo) n += c->details.size();
    return n;
}

// Prints a header with the total and detail count, then each category with its size and item
// count. Details appear in the chosen order, each followed by its own children. A category with 13
// details shows 10 and then "... and 3 more", unless --all is given.
void printFeature(const FeatureInfo& f, int64_t total, const ScanOptions& opt) {
    bool bySize = opt.order == "size";
    std::cout << readable(f.title) << ": " << formatBytes(total) << " in " << countDetails(f)
              << " items\n";
    for (const auto& c : ordered(f.categoryInfo, bySize)) {
        std::cout << "  " << readable(c->title) << "  " << formatBytes(c->size);
        if (c->details.empty()) {
            std::cout << "  (nothing found)\n";
            continue;
        }
        std::cout << "  (" << c->details.size() << (c->details.size() == 1 ? " item" : " items")
                  << ")\n";
        auto details = ordered(c->details, bySize);
        size_t shown = opt.all ? details.size() : std::min<size_t>(details.size(), 10);
        for (size_t i = 0; i < shown; ++i) {
            const auto& d = details[i];
            // A detail a stop reached before sizing shows "not measured" rather than a misleading
            // size of zero.
            std::cout << "    " << (d->measured ? formatBytes(d->size) : "not measured") << "\t"
                      << escapeForTerminal(d->url.path()) << "\n";
            auto children = ordered(d->children, bySize);
            size_t cshown = opt.all ? children.size() : std::min<size_t>(children.size(), 5);
            for (size_t k = 0; k < cshown; ++k)
                std::cout << "      " << formatBytes(children[k]->size) << "\t"
                          << escapeForTerminal(children[k]->title) << "\n";
            // The children line carries no --all hint; the hint is printed only once per category,
            // for the details.
            if (cshown < children.size())
                std::cout << "      ... and " << children.size() - cshown << " more\n";
        }
        if (shown < details.size())
            std::cout << "    ... and " << details.size() - shown << " more (--all lists them)\n";
    }
}

// Loads the catalog or says why it cannot.
const std::vector<ModuleInfoPtr>* catalogOrError() {
    const auto& catalog = Modules::shared();
    // A non-empty error string from the shared catalog means its modules cannot be used. Null
    // tells the caller to exit with kExitFailure.
    if (!catalog.error.empty()) {
        fail("the feature catalog is malformed: " + catalog.error);
        return nullptr;
    }
    return &catalog.modules;
}

// Runs one feature's scan on top of the shared junk scanner with a live progress line. Ctrl-C is
// polled through shouldStop, so a stopped scan still returns what it found. The progress line is
// cleared before returning so later output does not land on top of it.
app::JunkScanOutcome scanWithProgress(const std::vector<ModuleInfoPtr>& modules, int64_t finder,
                                      const std::string& label) {
    ProgressLine line;
    app::JunkScanObserver obs;
    obs.progress = [&](const platform::Progress& p) {
        char pct[16];
        // The fraction is clamped below at zero and truncated: 0.456 prints as " 45%", padded to
        // three columns by %3d.
        std::snprintf(pct, sizeof pct, "%3d%%", static_cast<int>(std::max(0.0, p.fraction) * 100));
        line.update(std::string(pct) + " " + label + " " + formatBytes(p.bytes) + "  " + p.path);
    };
    obs.shouldStop = [] { return interrupted(); };
    auto out = app::runJunkScan(modules, finder, obs);
    line.clear();
    return out;
}

// The junk feature that name names (number, short name, alias or title), or null after
// saying which features exist.
FeatureInfoPtr junkFeatureOrError(const std::vector<ModuleInfoPtr>& modules,
                                  const std::string& name, ModuleInfoPtr* moduleOut = nullptr) {
    // Junk features exist only under the cleaning module, so without one no name can match.
    ModuleInfoPtr module = cleaningModule(modules);
    if (!module) {
        fail("the catalog has no cleaning module");
        return nullptr;
    }
    auto match = app::matchFeature(app::junkFeatures(*module), name);
    if (match.error) {
        fail("--feature: " + match.error.message());
        return nullptr;
    }
    // The module is handed back only on success; the clean command needs it for the plan's finder.
    if (moduleOut) *moduleOut = module;
    return Modules::featureWithFinder(*module, match.finder);
}

// Exit codes: a catalog error gives kExitFailure, an unknown feature kExitUsage, and a scanner
// error kExitFailure. A scan stopped by Ctrl-C still prints its partial result and exits with
// kExitOk, with "Stopped: " before the total in text mode.
int runJunkScanCommand(const ScanOptions& opt) {
    const auto* modules = catalogOrError();
    if (!modules) return kExitFailure;
    // The handler is installed before the scan starts, so Ctrl-C reaches shouldStop instead of
    // killing the process.
    installInterruptHandler();
    FeatureInfoPtr feature = junkFeatureOrError(*modules, opt.feature);
    if (!feature) return kExitUsage;
    auto out = scanWithProgress(*modules, feature->finder, readable(feature->title));
    if (!out.error.empty()) {
        fail(out.error);
        return kExitFailure;
    }
    if (opt.json) {
        std::cout << jsonText(featureJson(*out.results.feature, out.results.total, out.stopped))
                  << "\n";
    } else {
        printFeature(*out.results.feature, out.results.total, opt);
        std::cout << (out.stopped ? "Stopped: " : "") << formatBytes(out.results.total)
                  << " could be cleaned. Nothing was deleted.\n";
    }
    return kExitOk;
}

// The steps run in a fixed order: resolve feature and categories, scan, refuse if stopped, tick
// the chosen categories, build the plan, show it, confirm, clean, then report. Categories are
// checked before the scan so bad input fails fast. A stopped scan never cleans, because its sizes
// and lists are incomplete.
int runJunkCleanCommand(const CleanOptions& opt) {
    const auto* modules = catalogOrError();
    if (!modules) return kExitFailure;
    installInterruptHandler();
    ModuleInfoPtr module;
    FeatureInfoPtr feature = junkFeatureOrError(*modules, opt.feature, &module);
    if (!feature) return kExitUsage;
    // Holds the finders of the categories named by --category, in the order they were typed.
    std::vector<int64_t> chosen;
    for (const auto& name : opt.categories) {
        auto match = app::matchCategory(*feature, name);
        if (match.error) {
            fail("--category: " + match.error.message());
            return kExitUsage;
        }
        chosen.push_back(match.finder);
    }
    auto scan = scanWithProgress(*modules, feature->finder, readable(feature->title));
    if (!scan.error.empty()) {
        fail(scan.error);
        return kExitFailure;
    }
    if (scan.stopped) {
        fail("the scan was interrupted; nothing was deleted");
        return kExitFailure;
    }
    // Marks the chosen categories for removal; CleanPlan::fromTicked then builds the plan from
    // that ticking.
    tickCategories(*feature, chosen);
    CleanPlan plan = CleanPlan::fromTicked(feature->categoryInfo, module->finder);
    if (opt.noHelper) plan.withoutHelper();
    // Count, bytes and helper count are read from the plan before cleaning; the confirmation
    // prompt and the empty-plan check use them.
    int64_t planned = plan.count(), plannedBytes = plan.bytes(), viaHelper = plan.viaHelperCount();
    // The plan is not printed with --json, so standard output holds one JSON document.
    if (!opt.json) printPlan(plan, feature->title, opt.details);
    // Sums category sizes at the moment of the call. After a clean they have been replaced with
    // the report's categories, so the sum is what is left; in a dry run or with an empty plan it
    // is the size as scanned.
    auto report = [&](int64_t removed, int64_t freed, const std::vector<LeftBehind>& left,
                      const std::vector<std::string>& passed) {
        int64_t remaining = 0;
        for (const auto& c : feature->categoryInfo) remaining += c->size;
        nlohmann::json j = cleanJson(plan, removed, freed, left, opt.dryRun,
                                     featureJson(*feature, remaining, false));
        j["passedToHelper"] = passed;
        std::cout << jsonText(j) << "\n";
    };
    // A dry run or an empty plan ends here, before any prompt; with --json it still prints a
    // report with zero removed and freed.
    if (opt.dryRun || planned == 0) {
        if (opt.json)
            report(0, 0, {}, {});
        else
            std::cout << (planned == 0 ? "Nothing to clean." : "Dry run: nothing was deleted.")
                      << "\n";
        return kExitOk;
    }
    // Declining the prompt deletes nothing and exits with kExitFailure, so a script can tell the
    // clean did not happen.
    if (!opt.yes && !confirm("Permanently remove " + std::to_string(planned) + " items (" +
                             formatBytes(plannedBytes) + ")?")) {
        fail("not confirmed (use --yes to clean without asking); nothing was deleted");
        return kExitFailure;
    }
    if (viaHelper && !opt.json)
        std::cout << "Some items need the privileged helper; you may be asked for an administrator "
                     "password.\n";
    ProgressLine line;
    // runBlocking waits for startClean to finish while feeding the progress line; the percentage
    // is formatted as in scanWithProgress.
    auto done = platform::runBlocking<CleanReport>(
        [&](platform::RunObserver<CleanReport> o) {
            return startClean(plan, feature->categoryInfo, std::move(o));
        },
        [&](const platform::Progress& p) {
            char pct[16];
            std::snprintf(pct, sizeof pct, "%3d%%",
                          static_cast<int>(std::max(0.0, p.fraction) * 100));
            line.update(std::string(pct) + " removing " + p.path);
        });
    line.clear();
    const CleanReport& result = done.results;
    // Replaces the scanned categories with the report's and recomputes their sizes, so the JSON
    // feature and its remaining total describe what is left on disk.
    feature->categoryInfo = result.categories;
    sumCategorySizes(feature->categoryInfo);
    // Let a helper this run started go again.
    XPCUtil::shared().quitXPC();
    // Also stops helpers the platform layer started on demand during this run.
    platform::stopHelpersStartedOnDemand();
    if (opt.json) {
        report(result.removed, result.freed, result.leftBehind, result.passedToHelper);
    } else {
        std::cout << "Removed " << result.removed << (result.removed == 1 ? " item" : " items")
                  << ", freed " << formatBytes(result.freed) << ".\n";
        if (!result.passedToHelper.empty())
            std::cout << result.passedToHelper.size()
                      << (result.passedToHelper.size() == 1 ? " item" : " items")
                      << " you may not remove went to the privileged helper.\n";
        if (!result.leftBehind.empty()) {
            std::cout << "Left behind:\n";
            for (const auto& l : result.leftBehind)
                std::cout << "  " << formatBytes(l.size) << "\t" << escapeForTerminal(l.path)
                          << "  (" << escapeForTerminal(readable(l.reason)) << ")\n";
        }
    }
    // Anything left behind makes the run exit with kExitFailure, even though the rest was removed
    // and reported.
    return result.leftBehind.empty() ? kExitOk : kExitFailure;
}

// Scans every junk feature of the cleaning module in turn. Each feature is printed as it finishes
// in text mode, or collected into one JSON document. Once Ctrl-C is seen, the remaining features
// are skipped. A scanner error in any feature ends the whole run with kExitFailure, and text
// already printed for earlier features stays on the screen.
int runOneClickScan(const ScanOptions& opt) {
    const auto* modules = catalogOrError();
    if (!modules) return kExitFailure;
    installInterruptHandler();
    ModuleInfoPtr module = cleaningModule(*modules);
    if (!module) {
        fail("the catalog has no cleaning module");
        return kExitFailure;
    }
    nlohmann::json features = nlohmann::json::array();
    int64_t grand = 0;
    bool stopped = false;
    for (const auto& feature : app::junkFeatures(*module)) {
        if (interrupted()) {
            // Not reached: still listed, so that a script can tell "not scanned" from
            // "nothing found".
            if (opt.json)
                features.push_back({{"finder", feature->finder},
                                    {"title", feature->title},
                                    {"categories", nlohmann::json::array()},
                                    {"total", 0},
                                    {"stopped", true}});
            continue;
        }
        auto out = scanWithProgress(*modules, feature->finder, readable(feature->title));
        if (!out.error.empty()) {
            fail(out.error);
            return kExitFailure;
        }
        // The grand total adds each feature's total, partial ones included when a feature was
        // stopped.
        grand += out.results.total;
        stopped = stopped || out.stopped;
        if (opt.json) {
            features.push_back(featureJson(*out.results.feature, out.results.total, out.stopped));
        } else {
            printFeature(*out.results.feature, out.results.total, opt);
            std::cout << "\n";
        }
    }
    // An interrupt that arrives after the last feature finished still marks the whole run as
    // stopped.
    stopped = stopped || interrupted();
    if (opt.json) {
        // The shape of every scan: one object with its total and whether it was stopped.
        std::cout << jsonText({{"features", std::move(features)},
                               {"total", grand},
                               {"stopped", stopped}})
                  << "\n";
    } else {
        std::cout << (stopped ? "Stopped: " : "") << "Total: " << formatBytes(grand)
                  << " could be cleaned. Nothing was deleted.\n";
    }
    return kExitOk;
}

// Collects the paths of every categoryURL entry whose finder matches the category, in catalog
// order. A category with no entry gives an empty list.
std::vector<std::string> locationsOf(const FeatureInfo& f, int64_t category) {
    std::vector<std::string> out;
    for (const auto& cu : f.categoryURL)
        if (cu.finder == category)
            for (const auto& u : cu.url) out.push_back(u.url.path());
    return out;
}

// Lists the catalog only and runs no scan, so it installs no interrupt handler. JSON is gathered
// into one array and printed at the end. Text prints each feature line with its alias in
// parentheses when there is one, then each category and its indented locations.
int runJunkList(bool json) {
    const auto* modules = catalogOrError();
    if (!modules) return kExitFailure;
    ModuleInfoPtr module = cleaningModule(*modules);
    if (!module) {
        fail("the catalog has no cleaning module");
        return kExitFailure;
    }
    nlohmann::json all = nlohmann::json::array();
    for (const auto& f : app::junkFeatures(*module)) {
        std::string alias = app::featureAlias(f->title);
        if (json) {
            nlohmann::json cats = nlohmann::json::array();
            for (const auto& c : f->categoryInfo)
                cats.push_back({{"finder", c->finder},
                                {"name", app::shortName(c->title)},
                                {"title", c->title},
                                {"locations", locationsOf(*f, c->finder)}});
            nlohmann::json j = {{"finder", f->finder},
                                {"name", app::shortName(f->title)},
                                {"title", f->title},
                                {"categories", std::move(cats)}};
            // The "alias" key appears only for features that have one, so its absence means the
            // feature has no alias.
            if (!alias.empty()) j["alias"] = alias;
            all.push_back(std::move(j));
            continue;
        }
        std::cout << f->finder << "  " << app::shortName(f->title)
                  << (alias.empty() ? "" : " (" + alias + ")") << "  " << readable(f->title)
                  << "\n";
        for (const auto& c : f->categoryInfo) {
            std::cout << "   " << c->finder << "  " << app::shortName(c->title) << "  "
                      << readable(c->title) << "\n";
            for (const auto& path : locationsOf(*f, c->finder))
                std::cout << "        " << path << "\n";
        }
    }
    if (json) std::cout << jsonText(all) << "\n";
    return kExitOk;
}

// Shared by `junk scan` and the one-click `scan`. The IsMember check rejects any --order other
// than "size" or "catalog" at parse time, so printFeature only ever sees one of those two values.
void addOutputOptions(CLI::App* sub, ScanOptions& opt) {
    sub->add_flag("--json", opt.json, "Print one JSON document");
    sub->add_flag("--all", opt.all, "List every item, not the ten largest per category");
    sub->add_option("--order", opt.order, "size (largest first) or catalog")
        ->check(CLI::IsMember({"size", "catalog"}))
        ->capture_default_str();
}

}  // namespace

// The option objects are held in shared_ptrs because the callbacks run after parsing and after
// this function returns. CLI11 writes parsed values through the references bound here, and the
// lambdas keep the objects alive.
void registerJunk(CLI::App& app, const Runner& run) {
    auto* junk = app.add_subcommand("junk", "Junk scan and clean");
    // Exactly one of list, scan or clean must follow `junk`.
    junk->require_subcommand(1);
    auto listJson = std::make_shared<bool>(false);
    auto* list = junk->add_subcommand(
        "list", "The junk features and their categories: numbers, names and locations");
    list->add_flag("--json", *listJson, "Print one JSON document");
    list->callback([listJson, run] { run([listJson] { return runJunkList(*listJson); }); });

    auto opt = std::make_shared<ScanOptions>();
    auto* scan =
        junk->add_subcommand("scan", "Scan one junk feature and show what would be cleaned");
    scan->add_option("--feature", opt->feature,
                     "The junk feature: number, name, alias or title (see `junk list`)")
        ->capture_default_str();
    addOutputOptions(scan, *opt);
    scan->callback([opt, run] { run([opt] { return runJunkScanCommand(*opt); }); });

    auto copt = std::make_shared<CleanOptions>();
    auto* clean = junk->add_subcommand(
        "clean", "Scan one junk feature and remove what it found, permanently");
    clean
        ->add_option("--feature", copt->feature,
                     "The junk feature: number, name, alias or title (see `junk list`)")
        ->capture_default_str();
    clean
        ->add_option("--category", copt->categories,
                     "Clean only this category (number, name or title; repeat for more); "
                     "default: all")
        ->allow_extra_args(false);
    clean->add_flag("--yes,-y", copt->yes, "Do not ask for confirmation");
    clean->add_flag("--dry-run", copt->dryRun, "Show what would be removed; remove nothing");
    clean->add_flag("--details", copt->details, "List every file and folder of the plan");
    clean->add_flag("--json", copt->json, "Print one JSON document");
    clean->add_flag("--no-helper", copt->noHelper,
                    "Never use the privileged helper: what you may not remove stays, with why");
    clean->callback([copt, run] { run([copt] { return runJunkCleanCommand(*copt); }); });
}

void registerScan(CLI::App& app, const Runner& run) {
    auto opt = std::make_shared<ScanOptions>();
    auto* scan = app.add_subcommand("scan", "One-click scan: every junk feature, one tree");
    addOutputOptions(scan, *opt);
    scan->callback([opt, run] { run([opt] { return runOneClickScan(*opt); }); });
}

CLARIMOND_COMMAND(10, "scan", registerScan);
CLARIMOND_COMMAND(20, "junk", registerJunk);

}  // namespace clarimond::cli
