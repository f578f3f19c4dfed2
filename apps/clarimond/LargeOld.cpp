// clarimond large-old [PATH], and clarimond large-old clean.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>

#include "Cli.h"
#include "JsonStream.h"
#include "clean/CleanPlan.h"
#include "clean/MultipleCleanService.h"
#include "finders/LargeAndOldFileService.h"
#include "helper/XPCUtil.h"
#include "model/Modules.h"
#include "platform/fs/FileSystem.h"
#include "platform/ipc/XPCConnection.h"
#include "platform/run/Dispatch.h"
#include "platform/run/Run.h"
#include "scan/ScanningFramework.h"

namespace clarimond::cli {

namespace {

// Shared by `large-old` and `large-old clean`, each with its own instance. `all` is registered
// only on the scan command; categories, paths, yes, dryRun and details only on clean.
struct LargeOldOptions {
    std::string path;
    bool regular = false;
    bool json = false;
    bool all = false;
    // clean
    std::vector<std::string> categories;
    std::vector<std::string> paths;
    bool yes = false;
    bool dryRun = false;
    bool details = false;
};

// The per-category cap on listed files in text mode, unless --all is given.
constexpr size_t kShown = 20;

// Large-and-old records carry their ids, so a script can match JSON output across runs.
nlohmann::json detailJson(const DetailInfo& d) { return recordJson(d, addRecordIds); }

nlohmann::json featureJson(const FeatureInfo& f, int64_t total, bool stopped) {
    return cli::featureJson(f, total, stopped, detailJson);
}

std::string lower(std::string s) {
    // Casting each byte to unsigned char keeps std::tolower defined for bytes above 127. Only
    // single bytes are folded.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

struct Scanned {
    FeatureInfoPtr feature;
    ModuleInfoPtr module;
    LargeAndOldOutcome outcome;
    bool stopped = false;
};

// Scans with a progress line; Ctrl-C stops the scan, which still delivers what it found.
// Returns the exit code on failure, or -1.
int scan(const LargeOldOptions& opt, Scanned& out) {
    if (!catalogFeature(app::Tool::LargeOld, out.feature, out.module)) return kExitFailure;
    LargeAndOldRequest r;
    r.feature = out.feature;
    r.variant = opt.regular ? LargeAndOldVariant::Regular : LargeAndOldVariant::Pro;
    if (!opt.path.empty()) {
        std::error_code ec;
        std::string abs = std::filesystem::absolute(opt.path, ec).lexically_normal().string();
        if (abs.size() > 1 && abs.back() == '/') abs.pop_back();
        if (ec || !platform::fileExists(abs)) {
            fail(escapeForTerminal(opt.path) + ": no such file or folder");
            return kExitUsage;
        }
        r.root = abs;
    }
    ProgressLine line;
    installInterruptHandler();
    auto done = platform::runBlocking<LargeAndOldOutcome>(
        [&](platform::RunObserver<LargeAndOldOutcome> o) {
            return LargeAndOldFileService::start(r, std::move(o));
        },
        [&](const platform::Progress& p) {
            line.update("Scanning: " + std::to_string(p.items) + " items, " + formatBytes(p.bytes) +
                        " found  " + escapeForTerminal(p.path));
        },
        [] { return interrupted(); });
    line.clear();
    out.outcome = std::move(done.results);
    out.stopped = done.stopped;
    if (!opt.json)
        for (const auto& p : out.outcome.problems) fail(escapeForTerminal(p.message()));
    return -1;
}

// Each file line shows the first ten characters of isoDate, its date part. The closing line takes
// candidates and total from the scan outcome rather than summing the categories.
void printCategories(const FeatureInfo& f, const LargeAndOldOutcome& out, bool stopped, bool all) {
    for (const auto& c : f.categoryInfo) {
        std::cout << escapeForTerminal(readable(c->title)) << ": ";
        if (c->details.empty()) {
            std::cout << "nothing found\n";
            continue;
        }
        std::cout << plural(static_cast<int64_t>(c->details.size()), "file", "files") << ", "
                  << formatBytes(c->size) << "\n";
        size_t shown = all ? c->details.size() : std::min(c->details.size(), kShown);
        for (size_t i = 0; i < shown; ++i) {
            const auto& d = c->details[i];
            std::cout << "  " << formatBytes(d->size) << "\t" << isoDate(d->date).substr(0, 10)
                      << "  " << escapeForTerminal(d->url.path()) << "\n";
        }
        if (shown < c->details.size())
            std::cout << "  ... and " << c->details.size() - shown << " more (--all lists them)\n";
    }
    std::cout << (stopped ? "Stopped: " : "") << plural(out.candidates, "file", "files") << ", "
              << formatBytes(out.total) << " in all.\n";
}

int runLargeOld(const LargeOldOptions& opt) {
    Scanned s;
    // scan returns -1 to mean go on; any value of zero or more is an exit code to return at once.
    if (int rc = scan(opt, s); rc >= 0) return rc;
    if (opt.json) {
        // The JSON is streamed with record ids included, so a large result is never built as a
        // whole document.
        printFeatureJson(*s.feature, s.outcome.total, s.stopped, true);
    } else {
        printCategories(*s.feature, s.outcome, s.stopped, opt.all);
    }
    return kExitOk;
}

// The category a --category names: its title (any case), its type, or its finder.
CategoryInfoPtr categoryNamed(const FeatureInfo& f, const std::string& name) {
    for (const auto& c : f.categoryInfo)
        if (lower(c->title) == lower(name) || lower(readable(c->title)) == lower(name) ||
            lower(kindName(c->type)) == lower(name) || std::to_string(c->finder) == name)
            return c;
    return nullptr;
}

// Ticks what the options name. Returns the exit code on failure, or -1.
int tickChosen(const LargeOldOptions& opt, FeatureInfo& f) {
    std::vector<size_t> categories;
    for (const auto& name : opt.categories) {
        CategoryInfoPtr c = categoryNamed(f, name);
        if (!c) {
            std::string known;
            for (const auto& k : f.categoryInfo)
                known += " \"" + escapeForTerminal(readable(k->title)) + "\"";
            fail("no category " + escapeForTerminal(name) + "; one of:" + known);
            return kExitUsage;
        }
        categories.push_back(static_cast<size_t>(
            std::find(f.categoryInfo.begin(), f.categoryInfo.end(), c) - f.categoryInfo.begin()));
    }
    std::vector<std::string> paths;
    for (const auto& p : opt.paths) {
        std::error_code ec;
        paths.push_back(std::filesystem::absolute(p, ec).lexically_normal().string());
    }
    if (auto missing = app::tickLargeOld(f, categories, paths)) {
        const auto& p = opt.paths[static_cast<size_t>(
            std::find(paths.begin(), paths.end(), *missing) - paths.begin())];
        fail(escapeForTerminal(p) + ": not listed as a large or old file; nothing was deleted");
        return kExitFailure;
    }
    return -1;
}

// Nothing is removed by default: at least one --category or --path is required. The command scans
// again, refuses if the scan was stopped, ticks the choice, builds the plan, and hands
// confirmation, cleaning and reporting to finishFinderClean.
int runLargeOldClean(const LargeOldOptions& opt) {
    if (opt.categories.empty() && opt.paths.empty()) {
        fail(
            "say what to remove with --category NAME or --path P; nothing is removed by "
            "default");
        return kExitUsage;
    }
    Scanned s;
    if (int rc = scan(opt, s); rc >= 0) return rc;
    if (s.stopped) {
        fail("the scan was interrupted; nothing was deleted");
        return kExitFailure;
    }
    FeatureInfo& f = *s.feature;
    if (int rc = tickChosen(opt, f); rc >= 0) return rc;
    CleanPlan plan = MultipleCleanService::plan(f.categoryInfo, s.module->finder,
                                                MultipleCleanService::Entry::LargeAndOldFiles);
    // Small plans are shown whole; a long one per category unless --details.
    if (!opt.json) printPlan(plan, f.title, opt.details || plan.count() <= 20);
    return finishFinderClean(
        plan, f, {plan.count(), plan.bytes(), "file", "files", opt.dryRun, opt.yes, opt.json},
        [&](const CleanReport& r) {
            // Counts each remaining file once by its findex, so a 10 MB file listed in two
            // categories adds 10 MB, not 20.
            int64_t remaining = 0;
            std::set<int64_t> seen;
            for (const auto& c : f.categoryInfo)
                for (const auto& d : c->details)
                    if (seen.insert(d->findex).second) remaining += d->size;
            std::cout << jsonText(cleanJson(plan, r.removed, r.freed, r.leftBehind, opt.dryRun,
                                            featureJson(f, remaining, false)))
                      << "\n";
        });
}

}  // namespace

void registerLargeOld(CLI::App& app, const Runner& run) {
    auto opt = std::make_shared<LargeOldOptions>();
    auto* cmd = app.add_subcommand(
        "large-old",
        "Find files above 5 MB, and files of 64 KB or more unchanged for 30 days (a PATH named "
        "clean: ./clean)");
    auto addScanOptions = [](CLI::App* sub, LargeOldOptions& o) {
        sub->add_option("PATH", o.path, "Folder or file to search (default: the home folder)");
        sub->add_flag("--regular", o.regular, "Only files you may delete");
        sub->add_flag("--json", o.json, "Print one JSON document");
    };
    addScanOptions(cmd, *opt);
    cmd->add_flag("--all", opt->all, "List every file, not twenty per category");
    // Runs the scan only when no subcommand was given, so `large-old clean` does not also scan and
    // print. That is also why a folder called clean must be given as ./clean.
    cmd->callback([opt, run, cmd] {
        if (cmd->get_subcommands().empty()) run([opt] { return runLargeOld(*opt); });
    });

    auto copt = std::make_shared<LargeOldOptions>();
    auto* clean = cmd->add_subcommand(
        "clean", "Scan again and remove the files chosen, permanently (each file once)");
    addScanOptions(clean, *copt);
    clean->add_option("--category", copt->categories,
                      "Remove every file of this category (its title, type or number)");
    clean->add_option("--path", copt->paths, "Remove this listed file");
    clean->add_flag("--yes,-y", copt->yes, "Do not ask for confirmation");
    clean->add_flag("--dry-run", copt->dryRun, "Show what would be removed; remove nothing");
    clean->add_flag("--details", copt->details, "List every file of the plan");
    clean->callback([copt, run] { run([copt] { return runLargeOldClean(*copt); }); });
}

CLARIMOND_COMMAND(27, "large-old", registerLargeOld);

}  // namespace clarimond::cli
