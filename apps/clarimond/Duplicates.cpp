// clarimond duplicates [PATH...], and clarimond duplicates clean.
#include <chrono>
#include <filesystem>
#include <iostream>

#include "Cli.h"
#include "JsonStream.h"
#include "clean/CleanPlan.h"
#include "clean/MultipleCleanService.h"
#include "finders/DuplicateService.h"
#include "helper/XPCUtil.h"
#include "model/Modules.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/run/Dispatch.h"
#include "platform/run/Run.h"
#include "platform/system/Layout.h"
#include "platform/system/UserDefaults.h"
#include "scan/ScanningFramework.h"

namespace clarimond::cli {

namespace {

// Options for one invocation of `duplicates` or `duplicates clean`; each subcommand gets its own
// instance. minSize is -1 when --min-size was not given, and scan turns that into nullopt so the
// default size applies. keep, yes, dryRun and details are bound only on the clean subcommand.
struct DuplicateOptions {
    std::vector<std::string> paths;
    bool regular = false;
    int64_t minSize = -1;
    bool json = false;
    bool all = false;
    // clean
    std::string keep;
    bool yes = false;
    bool dryRun = false;
    bool details = false;
};

// Adapts recordJson to the per-member callback that cli::featureJson expects, so each copy in a
// group is written as a record.
nlohmann::json memberJson(const DetailInfo& d) { return recordJson(d); }

// Lets the report callback in runDuplicatesClean build the feature's JSON with memberJson supplied
// for every member.
nlohmann::json featureJson(const FeatureInfo& f, int64_t total, bool stopped) {
    return cli::featureJson(f, total, stopped, memberJson);
}

// Filled by scan: feature and module come from catalogFeature, and outcome and stopped come from
// the blocking run. Both the listing and the clean read the groups through feature's categories.
struct Scanned {
    FeatureInfoPtr feature;
    ModuleInfoPtr module;
    DuplicateOutcome outcome;
    bool stopped = false;
};

// Scans with a progress line; Ctrl-C stops the scan, which still delivers the groups complete
// by then. Returns the exit code on failure, or -1.
int scan(const DuplicateOptions& opt, Scanned& out) {
    // Nothing is scanned unless the Duplicates tool is found in the catalog.
    if (!catalogFeature(app::Tool::Duplicates, out.feature, out.module)) return kExitFailure;
    DuplicateRequest r;
    r.feature = out.feature;
    // Without --regular the Pro variant is used.
    r.variant = opt.regular ? DuplicateVariant::Regular : DuplicateVariant::Pro;
    r.layoutRoot = platform::Layout::current().root();
    // A negative minSize (the -1 default) becomes nullopt, so app::duplicateMinimumSize chooses
    // the size. An explicit --min-size 0 is passed on as 0.
    r.minSize =
        app::duplicateMinimumSize(opt.minSize >= 0 ? std::optional(opt.minSize) : std::nullopt);
    for (const auto& p : opt.paths) {
        std::error_code ec;
        // Roots are made absolute and normalised before use. From /home/u, "docs/../Music/"
        // becomes "/home/u/Music/", and the next line trims it to "/home/u/Music". The size check
        // keeps "/" as it is.
        std::string abs = std::filesystem::absolute(p, ec).lexically_normal().string();
        if (abs.size() > 1 && abs.back() == '/') abs.pop_back();
        // The first bad PATH stops everything with a usage error naming the path as typed. No scan
        // starts, and roots gathered so far are dropped.
        if (ec || !platform::fileExists(abs)) {
            fail(p + ": no such file or folder");
            return kExitUsage;
        }
        r.roots.push_back(abs);
    }
    ProgressLine line;
    // Installed before the run so that the stop predicate passed to runBlocking can poll
    // interrupted().
    installInterruptHandler();
    // runBlocking takes three callables: one starts DuplicateService with the request, one
    // receives progress, and one is polled to ask whether to stop. When stopped, done.results
    // still holds the groups finished so far.
    auto done = platform::runBlocking<DuplicateOutcome>(
        [&](platform::RunObserver<DuplicateOutcome> o) {
            return DuplicateService::start(r, std::move(o));
        },
        [&](const platform::Progress& p) {
            std::string text = p.phase + ": ";
            // A non-negative fraction means the hashing phase, shown with files, bytes and a
            // percentage. For example, fraction 0.456 prints "45%", because the cast truncates.
            // Otherwise only the item count is known.
            if (p.fraction >= 0)
                text += std::to_string(p.items) + " files, " + formatBytes(p.bytes) + " hashed (" +
                        std::to_string(static_cast<int>(p.fraction * 100)) + "%)";
            else
                text += std::to_string(p.items) + " items";
            line.update(text + "  " + escapeForTerminal(p.path));
        },
        [] { return interrupted(); });
    // The progress line is erased before anything else is printed, so results and errors do not
    // end up on the same terminal line.
    line.clear();
    out.outcome = std::move(done.results);
    out.stopped = done.stopped;
    // -1 means success; callers treat any rc >= 0 as an exit code to return at once.
    return -1;
}

// Prints each non-empty category with its groups, then one total line. Only the first 20 groups of
// each category are listed unless --all is given.
void printGroups(const FeatureInfo& f, const DuplicateOutcome& out, bool stopped, bool all) {
    // The type categories and "Folder" hold each group once; "All" and "File" repeat them.
    for (const auto& c : f.categoryInfo) {
        if (c->title == kDuplicateAllTitle || c->title == "File" || c->details.empty()) continue;
        std::cout << escapeForTerminal(c->title) << ": "
                  << plural(static_cast<int64_t>(c->details.size()), "group", "groups") << ", "
                  << formatBytes(c->size) << "\n";
        size_t shown = all ? c->details.size() : std::min<size_t>(c->details.size(), 20);
        for (size_t i = 0; i < shown; ++i) {
            const auto& g = c->details[i];
            // Size of one copy, taken from the first member; a group with no members shows 0.
            int64_t each = g->children.empty() ? 0 : g->children.front()->size;
            std::cout << "  " << g->children.size() << " copies of " << formatBytes(each)
                      << ", removing all but one frees "
                      << formatBytes(DuplicateService::freeableKeepingOne({g})) << "\n";
            for (const auto& m : g->children)
                std::cout << "    " << escapeForTerminal(m->url.path()) << "\n";
        }
        if (shown < c->details.size())
            std::cout << "  ... and " << c->details.size() - shown << " more (--all lists them)\n";
    }
    // The total is taken from the "All" category, which holds every group once. If there is no
    // such category, the total stays 0.
    int64_t freeable = 0;
    CategoryInfoPtr allCat;
    for (const auto& c : f.categoryInfo)
        if (c->title == kDuplicateAllTitle) allCat = c;
    if (allCat) freeable = DuplicateService::freeableKeepingOne(allCat->details);
    // The group count comes from the outcome. "Stopped: " marks a partial result after Ctrl-C.
    std::cout << (stopped ? "Stopped: " : "") << plural(out.groups, "group", "groups")
              << " of duplicates; removing all but one copy of each would free "
              << formatBytes(freeable) << ".\n";
}

// Lists duplicate groups as text or as one JSON document. Exit code is kExitOk even when the scan
// was interrupted.
int runDuplicates(const DuplicateOptions& opt) {
    Scanned s;
    if (int rc = scan(opt, s); rc >= 0) return rc;
    // Per-path problems from the scan are reported on stderr only in text mode; the JSON path does
    // not report them here.
    if (!opt.json)
        for (const auto& p : s.outcome.problems) fail(p.message());
    if (opt.json) {
        printFeatureJson(*s.feature, s.outcome.total, s.stopped, false);
    } else {
        printGroups(*s.feature, s.outcome, s.stopped, opt.all);
    }
    return kExitOk;
}

// Scans, ticks all but one copy of each group by the --keep rule, prints the plan, then hands off
// to finishFinderClean. finishFinderClean handles the dry run, the confirmation and the removal.
int runDuplicatesClean(const DuplicateOptions& opt) {
    Scanned s;
    if (int rc = scan(opt, s); rc >= 0) return rc;
    // A partial scan could leave groups incomplete, so an interrupted scan deletes nothing.
    if (s.stopped) {
        fail("the scan was interrupted; nothing was deleted");
        return kExitFailure;
    }
    // --keep is checked against first, newest and oldest at parse time. The First fallback is
    // therefore reached only by "first".
    KeepRule rule = opt.keep == "newest"   ? KeepRule::Newest
                    : opt.keep == "oldest" ? KeepRule::Oldest
                                           : KeepRule::First;
    FeatureInfo& f = *s.feature;
    // Ticks the copies to remove inside the feature's categories. It returns the count and bytes
    // ticked, the paths kept for safety, and the copies that lie inside a removed folder.
    KeepChoice choice = chooseCopiesToRemove(f, rule);
    // Checked after ticking: if any group would lose every copy, the whole clean is refused and
    // only the first such group is named.
    auto unsafe = groupsWithoutSurvivor(f);
    if (!unsafe.empty()) {
        fail("refusing to clean: no copy would be left of " + unsafe.front() +
             "; nothing was deleted");
        return kExitFailure;
    }
    CategoryInfoPtr all;
    int64_t allIndex = 0;
    // Finds the "All" category and its position for reorganize. If there are several, the last one
    // wins. If there is none, all stays null and allIndex stays 0.
    for (size_t i = 0; i < f.categoryInfo.size(); ++i)
        if (f.categoryInfo[i]->title == kDuplicateAllTitle) {
            all = f.categoryInfo[i];
            allIndex = static_cast<int64_t>(i);
        }
    // The plan is built only after chooseCopiesToRemove, so it reflects the ticked state.
    CleanPlan plan = MultipleCleanService::plan(f.categoryInfo, s.module->finder,
                                                MultipleCleanService::Entry::Duplicates);
    if (!opt.json) {
        std::cout << "Duplicates: " << plural(choice.ticked, "item", "items") << ", "
                  << formatBytes(choice.bytes) << " to remove, keeping the " << opt.keep
                  << " copy of each group\n";
        // --details lists every member of every group in "All", with its tick state decided above.
        if (opt.details && all)
            for (const auto& g : all->details) {
                for (const auto& m : g->children)
                    std::cout << (m->state == TickState::ticked ? "  remove  " : "  keep    ")
                              << escapeForTerminal(m->url.path()) << "\n";
            }
        for (const auto& p : choice.keptForSafety)
            std::cout << "  kept so that a copy of its content remains: " << escapeForTerminal(p)
                      << "\n";
        if (!choice.insideRemovedFolder.empty())
            std::cout << "  "
                      << plural(static_cast<int64_t>(choice.insideRemovedFolder.size()),
                                "copy goes", "copies go")
                      << " with a removed folder\n";
    }
    // Computed before the clean. Categories are reorganised only when something was ticked and
    // this is not a dry run.
    const bool cleaning = !opt.dryRun && choice.ticked > 0;
    return finishFinderClean(
        plan, f, {choice.ticked, choice.bytes, "item", "items", opt.dryRun, opt.yes, opt.json},
        [&](const CleanReport& r) {
            if (cleaning) DuplicateService::reorganize(f.categoryInfo, allIndex);
            nlohmann::json j = cleanJson(plan, r.removed, r.freed, r.leftBehind, opt.dryRun,
                                         featureJson(f, all ? all->size : 0, false));
            j["keptForSafety"] = choice.keptForSafety;
            std::cout << jsonText(j) << "\n";
        });
}

}  // namespace

// Registers `duplicates` and its `clean` child, each with separate option storage. Both use
// shared_ptr because the callbacks run after this function returns.
void registerDuplicates(CLI::App& app, const Runner& run) {
    auto opt = std::make_shared<DuplicateOptions>();
    auto* dup = app.add_subcommand(
        "duplicates",
        "Find files and folders that exist more than once (a PATH named clean: ./clean)");
    // The PATH, --regular, --min-size and --json options are defined the same way on both
    // subcommands.
    auto addScanOptions = [](CLI::App* sub, DuplicateOptions& o) {
        sub->add_option("PATH", o.paths, "Folders or files to search (default: the home folder)");
        sub->add_flag("--regular", o.regular,
                      "Only what you may delete (and, without PATH, only the documents folder)");
        sub->add_option("--min-size", o.minSize,
                        "Smallest size in bytes (default 524288, or DuplicateLitmitSize KB)");
        sub->add_flag("--json", o.json, "Print one JSON document");
    };
    addScanOptions(dup, *opt);
    dup->add_flag("--all", opt->all, "List every group, not twenty per category");
    // CLI11 also runs this parent callback when `clean` was chosen. Checking for parsed
    // subcommands keeps the listing from running in that case.
    dup->callback([opt, run, dup] {
        if (dup->get_subcommands().empty()) run([opt] { return runDuplicates(*opt); });
    });

    auto copt = std::make_shared<DuplicateOptions>();
    auto* clean =
        dup->add_subcommand("clean", "Remove every copy but one of each group, permanently");
    addScanOptions(clean, *copt);
    // Required, and limited to three values at parse time. runDuplicatesClean relies on this.
    clean->add_option("--keep", copt->keep, "Which copy stays: first (path order), newest, oldest")
        ->required()
        ->check(CLI::IsMember({"first", "newest", "oldest"}));
    clean->add_flag("--yes,-y", copt->yes, "Do not ask for confirmation");
    clean->add_flag("--dry-run", copt->dryRun, "Show what would be removed; remove nothing");
    clean->add_flag("--details", copt->details, "With the plan, list every copy kept or removed");
    clean->callback([copt, run] { run([copt] { return runDuplicatesClean(*copt); }); });
}

CLARIMOND_COMMAND(25, "duplicates", registerDuplicates);

}  // namespace clarimond::cli
